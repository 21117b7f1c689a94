#pragma once
// The module players of the three types: one channel core (periods, vibrato and tremolo, slides,
// the sample cursor) driven by each type's pattern decoding and a small set of named
// conventions. The kit reaches the players through modulePlayers; tests and tools may build one
// directly and watch it through its per-tick trace.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "sound/module.h"
#include "sound/player.h"

namespace sound {

// Effects after decoding; each type's command numbers map onto these.
enum class Effect : std::uint8_t {
    none,
    arpeggio,
    portaUp,
    portaDown,
    tonePorta,
    vibrato,
    fineVibrato,
    tonePortaVolumeSlide,
    vibratoVolumeSlide,
    tremolo,
    tremor,
    volumeSlide,
    setVolume,
    setGlobalVolume,
    setPanning,        // info 0-128 or the surround value
    setPanningNibble,  // 4-bit panning
    sampleOffset,
    positionJump,
    patternBreak,
    setSpeed,
    setTempo,
    setSpeedOrTempo,  // info 1-32 ticks per row, above that the tempo
    finePortaUp,
    finePortaDown,
    fineVolumeUp,
    fineVolumeDown,
    setFinetune,
    patternLoop,
    retrigger,
    retriggerVolume,  // with a volume change
    noteCut,
    noteDelay,
    patternDelay,
};

// Panning from a 4-bit value, as module headers and the 4-bit panning command give it; the two
// middle values both mean centre.
inline constexpr std::array<int, 16> nibblePanning{-64, -56, -48, -40, -32, -24, -16, 0,
                                                   0,   16,  24,  32,  40,  48,  56,  64};

inline constexpr int noNote = -1;
inline constexpr int noteOff = -2;  // the S3M-type's note cut
inline constexpr int noVolume = -1;

// One channel's event of a row, decoded. note is the type's note number: 12 * octave + semitone
// for the S3M- and MOD-type, the note 1-63 of the MTM-type.
struct Cell {
    std::int16_t note = noNote;
    std::uint8_t instrument = 0;    // 1-based, 0 leaves the channel's instrument unchanged
    std::int8_t volume = noVolume;  // S3M-type volume column, 0-63
    Effect effect = Effect::none;
    std::uint8_t info = 0;  // for extended commands their low nibble
};

// What distinguishes the three types once their patterns are decoded.
struct PeriodRange {
    int low = 0, high = 0;
};

struct Conventions {
    enum class Pitch : std::uint8_t { s3m, mod, mtm };
    ModuleType type = ModuleType::S3m;    // chooses the pattern decoding
    Pitch pitch = Pitch::s3m;             // how a note becomes a period
    std::uint32_t clock = 0;              // a period p plays at clock / p Hz
    std::uint32_t clockFourChannels = 0;  // the clock for a module of exactly four channels
    int periodUnit = 1;  // slides move in these units: the S3M-type's periods are four times finer
    PeriodRange slideLimits;         // portamento keeps a channel's period within these
    PeriodRange flaggedSlideLimits;  // used instead when the module sets limitsFlag
    std::uint16_t limitsFlag = 0;
    bool limitsHoldNotes = false;  // the flagged limits also hold the periods of new notes
    PeriodRange outputLimits;      // what the device is sent; the channel's period may lie outside
    std::uint16_t fullDepthVibratoFlag = 0;
    std::uint16_t fastVolumeSlidesFlag = 0;  // the plain volume slide acts on the first tick
    std::uint16_t deferredInstrumentFlag = 0;
    bool orderMarkers = false;       // order byte 254 skips a position, 255 ends the song
    bool slidesOnFirstTick = false;  // commands 1-7 and 10 act on the row's first tick as well
    bool sharedInfoMemory = false;   // info 0 repeats the channel's last non-zero info
    bool fineSlidesInInfo = false;   // DxF/DFx, EFx/EEx and FFx/FEx forms
    bool offsetCounter = false;      // the sample offset counter (below) instead of a plain offset
    bool offsetCountsTwice = false;  // the counter grows by info again after the note starts
    bool readsInitialSpeedAndTempo = false;

    static Conventions s3m();
    static Conventions mod();
    static Conventions mtm();
};

// S3M-type flags.
inline constexpr std::uint16_t s3mFullDepthVibrato = 1;
inline constexpr std::uint16_t s3mAmigaLimits = 16;
inline constexpr std::uint16_t s3mFastVolumeSlides = 64;
// MOD-type flags.
inline constexpr std::uint16_t modDeferredInstrument = 256;
inline constexpr std::uint16_t modExtendedOctaves = 512;

struct ChannelTrace {
    int note = noNote;   // the last note played
    int instrument = 0;  // 1-based, 0 none yet
    int period = 0;      // as sent this tick, vibrato and arpeggio included; 0 silent
    int volume = 0;      // as sent this tick: tremolo, tremor and global volume included
    int panning = 0;     // -64 to 64, or panSurround
};

struct TickTrace {
    int position = 0;  // song position (index into the order list)
    int row = 0;
    int tick = 0;  // counts on through a pattern delay
    int speed = 0;
    int tempo = 0;
    bool rowRepeated = false;  // a pattern loop has sent the song back to this row
    std::array<ChannelTrace, maxChannels> channels{};
};

// All of a channel's state; periods in the type's units.
struct Channel {
    int note = noNote;   // last note, type numbering
    int instrument = 0;  // 1-based; 0 none yet
    int finetune = 0;    // 0-15
    int period = 0;      // the channel's own period, 0 when silent
    int volume = 0;      // 0-64
    int panning = 0;     // -64 to 64, or panSurround
    Cell cell;           // this row's event, info resolved through effect memory
    Cell delayed;        // the event a note delay holds back
    // Effect memory.
    int lastInfo = 0;                                        // S3M-type shared memory, 0-255
    int portaTarget = 0;                                     // tone portamento's goal
    int portaSpeed = 0;                                      // 0-255
    int vibratoSpeed = 0, vibratoDepth = 0, vibratoPos = 0;  // 0-15, 0-15, 0-63
    int tremoloSpeed = 0, tremoloDepth = 0, tremoloPos = 0;  // same ranges
    int offsetInfo = 0;      // last non-zero sample offset info, 0-255
    int offsetCounter = 0;   // in 256-byte steps, 0-256
    int tremorPos = 0;       // ticks into the tremor's on-off cycle
    int retriggerCount = 0;  // ticks since the last retrigger
    int loopRow = 0;         // pattern loop start, 0-63
    int loopCount = 0;       // loops left, 0-15
    // This tick's modulation, reset on every tick.
    int periodShift = 0;   // vibrato, in period units
    int arpeggioNote = 0;  // semitones above the note
    int volumeShift = 0;   // tremolo
    bool muted = false;    // tremor's off phase
    // What the device was last told, to send only changes.
    std::uint32_t sentRate = 0;
    int sentVolume = -1;
    int sentPanning = -1000;
};

class TrackerPlayer final : public ModulePlayer {
  public:
    explicit TrackerPlayer(Conventions conventions) : conventions_(conventions) {}

    KitError init(SoundDevice& device) override;
    KitError play(const Module& module, int firstChannel, int firstPosition,
                  int lastPosition) override;
    KitError tick() override;
    int tempo() const override { return tempo_; }
    KitError stop() override;
    KitError close() override;

    // Called at the end of every tick with the state the device was left in.
    void setTraceSink(std::function<void(const TickTrace&)> sink) { traceSink_ = std::move(sink); }
    // The four-channel clock at every channel count, as other players have it for the MOD-type;
    // from the next play on. Tests set this to compare with those players; the show never does.
    void setFourChannelClockAlways(bool on) { fourChannelClockAlways_ = on; }

  private:
    // Rows and ticks.
    void startRow();
    void endRow();
    void enterPosition(int position, int row);
    int resolvePosition(int position) const;
    void decodePattern(int position);
    // Channels.
    void firstTick(Channel& ch, int index);
    void takeOrDelayEvent(Channel& ch, int index);
    void songFlowEffect(Channel& ch);
    void patternBreak(int info);
    void patternLoop(Channel& ch, int info);
    void channelEffectOnce(Channel& ch);
    void slideEffects(Channel& ch, bool firstTick);
    void timedEffects(Channel& ch, int index, int tick);
    void resolveMemory(Channel& ch);
    void takeEvent(Channel& ch, int index, const Cell& cell);
    void startNote(Channel& ch, int index, const Cell& cell);
    void retrigger(Channel& ch, int index);
    void sendToDevice(Channel& ch, int index);
    void trace();
    // The channel core.
    int notePeriod(const Channel& ch, int note) const;
    std::uint32_t rateOf(int period) const;
    void portaToTarget(Channel& ch);
    void vibrato(Channel& ch, int divisor);
    void tremor(Channel& ch);
    void retriggerWithVolume(Channel& ch, int index);
    void tremolo(Channel& ch);
    void volumeSlide(Channel& ch, bool firstTick);
    void portamento(Channel& ch, int direction, bool firstTick);
    void setVolume(Channel& ch, int volume);
    void setPeriodLimited(Channel& ch, int period);
    int outputPeriod(const Channel& ch) const;
    int outputVolume(const Channel& ch) const;
    void fail(KitError error);

    Conventions conventions_;
    SoundDevice* device_ = nullptr;
    std::function<void(const TickTrace&)> traceSink_;
    bool fourChannelClockAlways_ = false;

    // Song.
    const Module* module_ = nullptr;
    int firstChannel_ = 0;
    int firstPosition_ = 0;
    int lastPosition_ = 0;  // last position played before the song repeats
    bool playing_ = false;
    PeriodRange slideLimits_;
    bool limitNotes_ = false;
    bool fullDepthVibrato_ = false;
    bool fastVolumeSlides_ = false;
    bool deferredInstrument_ = false;
    std::uint32_t clock_ = 0;
    KitError error_ = kiterr::ok;  // the first device error stops the music for good
    // Position.
    int position_ = 0;
    int row_ = 0;            // 0-63
    int tickInRow_ = 0;      // 0 to speed * (1 + pattern delay) - 1
    int speed_ = 6;          // ticks per row, 1-255
    int tempo_ = 125;        // beats per minute, 33-255
    int globalVolume_ = 64;  // 0-64
    int patternDelay_ = 0;   // extra repeats of the current row, 0-15
    bool patternDelaySet_ = false;
    // Where the next row comes from.
    bool jump_ = false;
    int jumpPosition_ = 0;
    int breakRow_ = 0;
    bool loopBack_ = false;
    int loopRow_ = 0;
    bool rowRepeated_ = false;
    std::vector<Cell> cells_;  // the current pattern, 64 rows of numChannels cells
    std::array<Channel, maxChannels> channels_{};
};

// The run's own player of a type: the object modulePlayers() hands the kit for that type, seen as
// what it is, so that a tool can set its trace sink and clock rules.
TrackerPlayer& runTrackerPlayer(ModuleType type);

}  // namespace sound
