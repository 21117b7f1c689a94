// The channel core shared by the three module players. Each tick runs in three parts: the
// row's first tick reads the events and applies what acts once; every tick runs the slides,
// vibrato and tremolo (on the first tick only where the type says so) and the effects timed
// within the row; at the end each channel's period and volume go to the device, once, and only
// when they changed.

#include "sound/players/tracker_player.h"

#include <algorithm>
#include <climits>

#include "sound/players/pattern_decode.h"
#include "sound/players/periods.h"

namespace sound {
namespace {

constexpr int rowsPerPattern = 64;
constexpr int maxVolume = 64;
constexpr int defaultSpeed = 6;
constexpr int defaultTempo = 125;
constexpr int lowestTempo = 33;  // lower values in the header or a set-tempo command don't count
constexpr int orderSkip = 254;
constexpr int orderEnd = 255;
// A sample holds at most 65535 bytes, so an offset counter of 256 steps is already past any end.
constexpr int offsetCounterLimit = 256;
constexpr int offsetStep = 256;
constexpr PeriodRange unlimited{INT_MIN / 4, INT_MAX / 4};

// Half a sine wave in 32 steps, amplitude 255; vibrato and tremolo run it over 64 positions,
// the second half negated.
constexpr std::array<int, 32> sineHalf{0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                       224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                       212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

int sine(int position) {
    const int value = sineHalf[position & 31];
    return (position & 32) ? -value : value;
}

// What a retrigger with volume change does to the volume, by the info's high nibble: a step
// down (1-5) or up (9-13), or a scale (6, 7, 14, 15); 0 and 8 leave it.
struct RetriggerVolume {
    int add = 0;
    int multiply = 1;
    int divide = 1;
};
// clang-format off
constexpr std::array<RetriggerVolume, 16> retriggerVolume{{
    {  0, 1, 1},  // 0
    { -1, 1, 1},  // 1
    { -2, 1, 1},  // 2
    { -4, 1, 1},  // 3
    { -8, 1, 1},  // 4
    {-16, 1, 1},  // 5
    {  0, 2, 3},  // 6: two thirds
    {  0, 1, 2},  // 7: half
    {  0, 1, 1},  // 8
    { +1, 1, 1},  // 9
    { +2, 1, 1},  // 10
    { +4, 1, 1},  // 11
    { +8, 1, 1},  // 12
    {+16, 1, 1},  // 13
    {  0, 3, 2},  // 14: one and a half
    {  0, 2, 1},  // 15: double
}};
// clang-format on

bool isTonePorta(Effect effect) {
    return effect == Effect::tonePorta || effect == Effect::tonePortaVolumeSlide;
}

// Effects whose info 0 repeats the channel's last non-zero info where the type shares one memory.
bool usesSharedMemory(Effect effect) {
    switch (effect) {
        case Effect::volumeSlide:
        case Effect::portaUp:
        case Effect::portaDown:
        case Effect::tremor:
        case Effect::arpeggio:
        case Effect::vibratoVolumeSlide:
        case Effect::tonePortaVolumeSlide:
        case Effect::retriggerVolume:
            return true;
        default:
            return false;
    }
}

void setNibbles(int info, int& high, int& low) {
    if (info >> 4) high = info >> 4;
    if (info & 15) low = info & 15;
}

}  // namespace

Conventions Conventions::s3m() {
    Conventions c;
    c.type = ModuleType::S3m;
    c.pitch = Pitch::s3m;
    c.clock = c.clockFourChannels = periods::s3mClock;
    c.periodUnit = 4;
    c.slideLimits = unlimited;
    c.flaggedSlideLimits = {452, 3424};
    c.limitsFlag = s3mAmigaLimits;
    c.limitsHoldNotes = true;
    c.outputLimits = {64, 32767};
    c.fullDepthVibratoFlag = s3mFullDepthVibrato;
    c.fastVolumeSlidesFlag = s3mFastVolumeSlides;
    c.orderMarkers = true;
    c.sharedInfoMemory = true;
    c.fineSlidesInInfo = true;
    c.readsInitialSpeedAndTempo = true;
    return c;
}

Conventions Conventions::mod() {
    Conventions c;
    c.type = ModuleType::Mod;
    c.pitch = Pitch::mod;
    c.clock = periods::modClockOtherChannels;
    c.clockFourChannels = periods::modClockFourChannels;
    c.slideLimits = {113, 856};
    c.flaggedSlideLimits = {28, 1712};
    c.limitsFlag = modExtendedOctaves;
    c.outputLimits = {1, INT_MAX / 4};
    c.deferredInstrumentFlag = modDeferredInstrument;
    c.offsetCounter = true;
    c.offsetCountsTwice = true;
    return c;
}

Conventions Conventions::mtm() {
    Conventions c;
    c.type = ModuleType::Mtm;
    c.pitch = Pitch::mtm;
    c.clock = c.clockFourChannels = periods::mtmClock;
    c.slideLimits = {45, 1712};
    c.outputLimits = {1, INT_MAX / 4};
    c.slidesOnFirstTick = true;
    c.offsetCounter = true;
    return c;
}

KitError TrackerPlayer::init(SoundDevice& device) {
    device_ = &device;
    return kiterr::ok;
}

KitError TrackerPlayer::play(const Module& module, int firstChannel, int firstPosition,
                             int lastPosition) {
    if (device_ == nullptr) return kiterr::invalidArguments;
    module_ = &module;
    firstChannel_ = firstChannel;
    firstPosition_ = firstPosition;
    lastPosition_ = std::min<int>(lastPosition, static_cast<int>(module.orders.size()) - 1);
    const std::uint16_t flags = module.flags;
    const bool flaggedLimits = flags & conventions_.limitsFlag;
    slideLimits_ = flaggedLimits ? conventions_.flaggedSlideLimits : conventions_.slideLimits;
    limitNotes_ = flaggedLimits && conventions_.limitsHoldNotes;
    fullDepthVibrato_ = flags & conventions_.fullDepthVibratoFlag;
    fastVolumeSlides_ = flags & conventions_.fastVolumeSlidesFlag;
    deferredInstrument_ = flags & conventions_.deferredInstrumentFlag;
    const bool fourChannelClock = module.numChannels == 4 || fourChannelClockAlways_;
    clock_ = fourChannelClock ? conventions_.clockFourChannels : conventions_.clock;

    speed_ = defaultSpeed;
    tempo_ = defaultTempo;
    if (conventions_.readsInitialSpeedAndTempo) {
        speed_ = std::max<int>(module.initialSpeed, 1);
        if (module.initialTempo >= lowestTempo) tempo_ = module.initialTempo;
    }
    globalVolume_ = maxVolume;
    tickInRow_ = 0;
    patternDelay_ = 0;
    jump_ = loopBack_ = rowRepeated_ = false;
    breakRow_ = 0;
    error_ = kiterr::ok;
    channels_ = {};
    for (int c = 0; c < module.numChannels; ++c) {
        channels_[c].panning = module.channelPanning[c];
        channels_[c].sentPanning = channels_[c].panning;
        fail(device_->setPanning(firstChannel_ + c, channels_[c].panning));
    }
    enterPosition(firstPosition, 0);
    playing_ = true;
    return error_;
}

KitError TrackerPlayer::stop() {
    if (playing_ && error_ == kiterr::ok) {
        for (int c = 0; c < module_->numChannels; ++c) fail(device_->stopSound(firstChannel_ + c));
    }
    playing_ = false;
    return kiterr::ok;
}

KitError TrackerPlayer::close() {
    device_ = nullptr;
    return kiterr::ok;
}

void TrackerPlayer::fail(KitError error) {
    if (error_ == kiterr::ok) error_ = error;
}

KitError TrackerPlayer::tick() {
    if (!playing_ || error_ != kiterr::ok) return error_;
    const int numChannels = module_->numChannels;
    if (tickInRow_ == 0) {
        startRow();
    } else {
        const int tick = tickInRow_ % speed_;
        for (int c = 0; c < numChannels; ++c) {
            Channel& ch = channels_[c];
            ch.periodShift = ch.arpeggioNote = ch.volumeShift = 0;
            ch.muted = false;
            slideEffects(ch, false);
            timedEffects(ch, c, tick);
        }
    }
    for (int c = 0; c < numChannels && error_ == kiterr::ok; ++c) sendToDevice(channels_[c], c);
    if (error_ != kiterr::ok) return error_;
    trace();
    if (++tickInRow_ >= speed_ * (1 + patternDelay_)) endRow();
    return error_;
}

// ---- Rows and positions ----

void TrackerPlayer::startRow() {
    patternDelaySet_ = false;
    const int numChannels = module_->numChannels;
    for (int c = 0; c < numChannels; ++c) {
        Channel& ch = channels_[c];
        ch.periodShift = ch.arpeggioNote = ch.volumeShift = 0;
        ch.muted = false;
        ch.cell = cells_[row_ * numChannels + c];
        firstTick(ch, c);
    }
}

void TrackerPlayer::endRow() {
    tickInRow_ = 0;
    patternDelay_ = 0;
    rowRepeated_ = false;
    if (loopBack_) {
        row_ = loopRow_;
        rowRepeated_ = true;
    } else if (jump_) {
        enterPosition(jumpPosition_, breakRow_);
    } else if (++row_ >= rowsPerPattern) {
        enterPosition(position_ + 1, 0);
    }
    loopBack_ = jump_ = false;
    breakRow_ = 0;
}

void TrackerPlayer::enterPosition(int position, int row) {
    position_ = resolvePosition(position);
    row_ = row;
    decodePattern(position_);
}

// The position that actually plays when the song reaches `position`: past the last one the
// song starts again; with order markers, skipped positions are passed and an end marker starts
// the song again. A list with nothing playable settles on its first position (empty rows).
int TrackerPlayer::resolvePosition(int position) const {
    if (position > lastPosition_ || position < firstPosition_) position = firstPosition_;
    if (!conventions_.orderMarkers) return position;
    const auto& orders = module_->orders;
    for (std::size_t step = 0; step <= orders.size(); ++step) {
        if (position > lastPosition_) position = firstPosition_;
        if (position >= static_cast<int>(orders.size())) return position;
        if (orders[position] == orderEnd) {
            position = firstPosition_;
        } else if (orders[position] == orderSkip) {
            ++position;
        } else {
            return position;
        }
    }
    return firstPosition_;
}

void TrackerPlayer::decodePattern(int position) {
    const Module& m = *module_;
    const int numChannels = m.numChannels;
    cells_.assign(rowsPerPattern * numChannels, Cell{});
    if (position < 0 || position >= static_cast<int>(m.orders.size())) return;
    const std::size_t pattern = m.orders[position];
    switch (conventions_.type) {
        case ModuleType::S3m:
            // Pattern numbers past the count (and the order markers) play as empty rows.
            if (pattern < m.patterns.size()) {
                decodeS3mPattern(m.patterns[pattern], numChannels,
                                 static_cast<int>(m.instruments.size()), cells_);
            }
            break;
        case ModuleType::Mod:
            if (pattern < m.patterns.size())
                decodeModPattern(m.patterns[pattern], numChannels, cells_);
            break;
        case ModuleType::Mtm:
            for (int c = 0; c < numChannels; ++c) {
                const std::size_t track = pattern * numChannels + c;
                if (track < m.patterns.size())
                    decodeMtmTrack(m.patterns[track], c, numChannels, cells_);
            }
            break;
    }
}

// ---- The first tick of a row ----

void TrackerPlayer::resolveMemory(Channel& ch) {
    Cell& cell = ch.cell;
    switch (cell.effect) {
        case Effect::sampleOffset:
            if (cell.info) ch.offsetInfo = cell.info;
            cell.info = static_cast<std::uint8_t>(ch.offsetInfo);
            break;
        case Effect::tonePorta:
            if (cell.info) ch.portaSpeed = cell.info;
            break;
        case Effect::vibrato:
        case Effect::fineVibrato:
            setNibbles(cell.info, ch.vibratoSpeed, ch.vibratoDepth);
            break;
        case Effect::tremolo:
            setNibbles(cell.info, ch.tremoloSpeed, ch.tremoloDepth);
            break;
        default:
            if (conventions_.sharedInfoMemory && usesSharedMemory(cell.effect)) {
                if (cell.info) ch.lastInfo = cell.info;
                cell.info = static_cast<std::uint8_t>(ch.lastInfo);
            }
            break;
    }
}

// A row's first tick, in the order the row reads: the effect's memory fills in a missing info,
// the event plays (or waits for its note delay), the effect does what it does once a row, and
// then what it does on every tick.
void TrackerPlayer::firstTick(Channel& ch, int index) {
    resolveMemory(ch);
    takeOrDelayEvent(ch, index);
    songFlowEffect(ch);
    channelEffectOnce(ch);
    slideEffects(ch, true);
    timedEffects(ch, index, 0);
}

void TrackerPlayer::takeOrDelayEvent(Channel& ch, int index) {
    if (ch.cell.effect == Effect::noteDelay && ch.cell.info > 0) {
        ch.delayed = ch.cell;
    } else {
        takeEvent(ch, index, ch.cell);
    }
}

// Speed, tempo, jumps, loops and delays: what the row tells the song rather than the channel.
void TrackerPlayer::songFlowEffect(Channel& ch) {
    const int info = ch.cell.info;
    switch (ch.cell.effect) {
        case Effect::setSpeed:
            if (info) speed_ = info;
            break;
        case Effect::setTempo:
            if (info >= lowestTempo) tempo_ = info;
            break;
        case Effect::setSpeedOrTempo:
            if (info >= lowestTempo) {
                tempo_ = info;
            } else if (info > 0) {
                speed_ = info;
            }
            break;
        case Effect::setGlobalVolume:
            globalVolume_ = std::min(info, maxVolume);
            break;
        case Effect::positionJump:
            jump_ = true;
            jumpPosition_ = info;
            break;
        case Effect::patternBreak:
            patternBreak(info);
            break;
        case Effect::patternLoop:
            patternLoop(ch, info);
            break;
        case Effect::patternDelay:
            if (!patternDelaySet_) patternDelay_ = info;  // the first delay in a row counts
            patternDelaySet_ = true;
            break;
        default:
            break;
    }
}

// The row to break to is written in decimal digits; a jump on the same row keeps its position.
void TrackerPlayer::patternBreak(int info) {
    breakRow_ = std::min((info >> 4) * 10 + (info & 15), rowsPerPattern - 1);
    if (!jump_) {
        jump_ = true;
        jumpPosition_ = position_ + 1;
    }
}

// Info 0 marks the loop's start; otherwise the song goes back there until info repeats are done.
void TrackerPlayer::patternLoop(Channel& ch, int info) {
    if (info == 0) {
        ch.loopRow = row_;
        return;
    }
    if (ch.loopCount == 0) {
        ch.loopCount = info;
    } else {
        --ch.loopCount;
    }
    if (ch.loopCount > 0) {
        loopBack_ = true;
        loopRow_ = ch.loopRow;
    }
}

// Volume, panning and the fine slides, which act on the first tick only.
void TrackerPlayer::channelEffectOnce(Channel& ch) {
    const int info = ch.cell.info;
    switch (ch.cell.effect) {
        case Effect::setVolume:
            setVolume(ch, std::min(info, maxVolume));
            break;
        case Effect::setPanning:
            if (info <= 128) {
                ch.panning = info - 64;
            } else if (info == 164) {
                ch.panning = panSurround;
            }
            break;
        case Effect::setPanningNibble:
            ch.panning = nibblePanning[info & 15];
            break;
        case Effect::finePortaUp:
            setPeriodLimited(ch, ch.period - info);
            break;
        case Effect::finePortaDown:
            setPeriodLimited(ch, ch.period + info);
            break;
        case Effect::fineVolumeUp:
            setVolume(ch, ch.volume + info);
            break;
        case Effect::fineVolumeDown:
            setVolume(ch, ch.volume - info);
            break;
        default:
            break;
    }
}

// The row's note, instrument and volume column, at the first tick or when a note delay ends.
void TrackerPlayer::takeEvent(Channel& ch, int index, const Cell& cell) {
    const auto& instruments = module_->instruments;
    if (cell.instrument != 0 && cell.instrument <= instruments.size()) {
        const InstrumentView& instrument = instruments[cell.instrument - 1];
        ch.instrument = cell.instrument;
        ch.volume = std::min<int>(instrument.volume, maxVolume);
        ch.finetune = instrument.finetune & 15;
        ch.offsetCounter = 0;
        if (cell.note == noNote && deferredInstrument_) {
            fail(device_->queueInstrument(firstChannel_ + index, instrument.handle));
        }
    }
    if (cell.effect == Effect::setFinetune) ch.finetune = cell.info;
    if (cell.note == noteOff) {
        ch.period = 0;
        fail(device_->stopSound(firstChannel_ + index));
    } else if (cell.note != noNote) {
        if (isTonePorta(cell.effect) && ch.period != 0) {
            ch.note = cell.note;
            ch.portaTarget = notePeriod(ch, cell.note);
        } else {
            ch.note = cell.note;
            startNote(ch, index, cell);
        }
    }
    if (cell.volume != noVolume) setVolume(ch, cell.volume);
}

void TrackerPlayer::startNote(Channel& ch, int index, const Cell& cell) {
    if (ch.instrument == 0) return;
    const int channel = firstChannel_ + index;
    ch.vibratoPos = ch.tremoloPos = ch.retriggerCount = 0;
    ch.period = notePeriod(ch, ch.note);
    if (ch.period == 0) {  // an S3M-type instrument with c2Rate 0 sounds no notes
        fail(device_->stopSound(channel));
        return;
    }
    if (limitNotes_) ch.period = std::clamp(ch.period, slideLimits_.low, slideLimits_.high);
    fail(device_->setInstrument(channel, module_->instruments[ch.instrument - 1].handle));
    ch.sentRate = rateOf(ch.period);
    fail(device_->playSound(channel, ch.sentRate));
    ch.sentVolume = -1;  // a new sound takes the channel's volume afresh

    std::uint32_t start = 0;
    const bool offset = cell.effect == Effect::sampleOffset;
    if (conventions_.offsetCounter) {
        if (offset) ch.offsetCounter = std::min(ch.offsetCounter + cell.info, offsetCounterLimit);
        start = static_cast<std::uint32_t>(ch.offsetCounter) * offsetStep;
        if (offset && conventions_.offsetCountsTwice) {
            ch.offsetCounter = std::min(ch.offsetCounter + cell.info, offsetCounterLimit);
        }
    } else if (offset) {
        start = static_cast<std::uint32_t>(cell.info) * offsetStep;
    }
    if (start != 0) fail(device_->setPosition(channel, start));
}

// ---- Every tick ----

// Slides, vibrato and tremolo: commands 1 to 7 and 10 of the MOD and MTM types, and their
// S3M-type counterparts with their fine forms, which act on the first tick only.
void TrackerPlayer::slideEffects(Channel& ch, bool firstTick) {
    const bool plainActs = !firstTick || conventions_.slidesOnFirstTick;
    const int vibratoDivisor = 128 / conventions_.periodUnit / (fullDepthVibrato_ ? 2 : 1);
    switch (ch.cell.effect) {
        case Effect::portaUp:
            portamento(ch, -1, firstTick);
            break;
        case Effect::portaDown:
            portamento(ch, +1, firstTick);
            break;
        case Effect::tonePortaVolumeSlide:
            volumeSlide(ch, firstTick);
            [[fallthrough]];
        case Effect::tonePorta:
            if (plainActs) portaToTarget(ch);
            break;
        case Effect::vibratoVolumeSlide:
            volumeSlide(ch, firstTick);
            [[fallthrough]];
        case Effect::vibrato:
            if (plainActs) vibrato(ch, vibratoDivisor);
            break;
        case Effect::fineVibrato:
            if (plainActs) vibrato(ch, vibratoDivisor * 4);
            break;
        case Effect::tremolo:
            if (plainActs) tremolo(ch);
            break;
        case Effect::volumeSlide:
            volumeSlide(ch, firstTick);
            break;
        default:
            break;
    }
}

// Effects timed by the tick within the row (0 is the first).
void TrackerPlayer::timedEffects(Channel& ch, int index, int tick) {
    const int info = ch.cell.info;
    switch (ch.cell.effect) {
        case Effect::arpeggio: {
            const int step = tick % 3;
            ch.arpeggioNote = step == 0 ? 0 : step == 1 ? info >> 4 : info & 15;
            break;
        }
        case Effect::tremor:
            tremor(ch);
            break;
        case Effect::noteCut:
            if (tick == info) setVolume(ch, 0);
            break;
        case Effect::noteDelay:
            if (tickInRow_ == info && info > 0) takeEvent(ch, index, ch.delayed);
            break;
        case Effect::retrigger:
            // A note on the first tick has just started; without one the sample restarts there.
            if (info > 0 && tick % info == 0 && (tick > 0 || ch.cell.note == noNote)) {
                retrigger(ch, index);
            }
            break;
        case Effect::retriggerVolume:
            if (tick == 0 && ch.cell.note != noNote) {
                ch.retriggerCount = 0;
            } else {
                retriggerWithVolume(ch, index);
            }
            break;
        default:
            break;
    }
}

void TrackerPlayer::retrigger(Channel& ch, int index) {
    if (ch.period == 0 || ch.instrument == 0) return;
    ch.sentRate = rateOf(outputPeriod(ch));
    fail(device_->playSound(firstChannel_ + index, ch.sentRate));
    ch.sentVolume = -1;
}

// Qxy: every y ticks the sample restarts and the volume changes by x's rule.
void TrackerPlayer::retriggerWithVolume(Channel& ch, int index) {
    const int interval = ch.cell.info & 15;
    if (interval == 0 || ++ch.retriggerCount < interval) return;
    ch.retriggerCount = 0;
    retrigger(ch, index);
    const RetriggerVolume& rule = retriggerVolume[ch.cell.info >> 4];
    setVolume(ch, (ch.volume + rule.add) * rule.multiply / rule.divide);
}

// Ixy: the sound is on for x + 1 ticks, then off for y + 1, over and over.
void TrackerPlayer::tremor(Channel& ch) {
    const int on = (ch.cell.info >> 4) + 1;
    const int cycle = on + (ch.cell.info & 15) + 1;
    ch.tremorPos %= cycle;
    ch.muted = ch.tremorPos >= on;
    ++ch.tremorPos;
}

// ---- The channel core ----

int TrackerPlayer::notePeriod(const Channel& ch, int note) const {
    constexpr int octaveSemitones = periods::semitones;
    switch (conventions_.pitch) {
        case Conventions::Pitch::s3m: {
            const std::uint32_t c2Rate =
                ch.instrument ? module_->instruments[ch.instrument - 1].c2Rate : 0;
            return periods::s3mPeriod(std::min(note / octaveSemitones, 31), note % octaveSemitones,
                                      c2Rate);
        }
        case Conventions::Pitch::mod:
            return periods::modPeriod(std::min(note / octaveSemitones, 15), note % octaveSemitones,
                                      ch.finetune);
        case Conventions::Pitch::mtm:
            return periods::mtmPeriod(std::clamp(note, 1, periods::mtmNotes), ch.finetune);
    }
    return 0;
}

std::uint32_t TrackerPlayer::rateOf(int period) const {
    const PeriodRange& limits = conventions_.outputLimits;
    return clock_ / static_cast<std::uint32_t>(std::clamp(period, limits.low, limits.high));
}

int TrackerPlayer::outputPeriod(const Channel& ch) const {
    if (ch.period == 0) return 0;
    if (ch.arpeggioNote != 0) return notePeriod(ch, ch.note + ch.arpeggioNote);
    return ch.period + ch.periodShift;
}

int TrackerPlayer::outputVolume(const Channel& ch) const {
    if (ch.muted) return 0;
    return std::clamp(ch.volume + ch.volumeShift, 0, maxVolume) * globalVolume_ / maxVolume;
}

void TrackerPlayer::setPeriodLimited(Channel& ch, int period) {
    if (ch.period == 0) return;  // nothing sounds, nothing to slide
    ch.period = std::clamp(period, slideLimits_.low, slideLimits_.high);
}

void TrackerPlayer::setVolume(Channel& ch, int volume) {
    ch.volume = std::clamp(volume, 0, maxVolume);
}

// direction -1 raises the pitch (smaller period), +1 lowers it.
void TrackerPlayer::portamento(Channel& ch, int direction, bool firstTick) {
    const int info = ch.cell.info;
    if (conventions_.fineSlidesInInfo && info >= 0xE0) {
        // xFy moves y units of four times the extra-fine xEy, on the first tick only.
        const int amount = (info & 15) * (info >= 0xF0 ? conventions_.periodUnit : 1);
        if (firstTick) setPeriodLimited(ch, ch.period + direction * amount);
        return;
    }
    if (firstTick && !conventions_.slidesOnFirstTick) return;
    setPeriodLimited(ch, ch.period + direction * info * conventions_.periodUnit);
}

void TrackerPlayer::portaToTarget(Channel& ch) {
    if (ch.period == 0 || ch.portaTarget == 0) return;
    const int step = ch.portaSpeed * conventions_.periodUnit;
    const int next = ch.period < ch.portaTarget ? std::min(ch.period + step, ch.portaTarget)
                                                : std::max(ch.period - step, ch.portaTarget);
    setPeriodLimited(ch, next);
}

void TrackerPlayer::vibrato(Channel& ch, int divisor) {
    ch.periodShift = sine(ch.vibratoPos) * ch.vibratoDepth / divisor;
    ch.vibratoPos = (ch.vibratoPos + ch.vibratoSpeed) & 63;
}

void TrackerPlayer::tremolo(Channel& ch) {
    ch.volumeShift = sine(ch.tremoloPos) * ch.tremoloDepth / 64;
    ch.tremoloPos = (ch.tremoloPos + ch.tremoloSpeed) & 63;
}

void TrackerPlayer::volumeSlide(Channel& ch, bool firstTick) {
    const int up = ch.cell.info >> 4;
    const int down = ch.cell.info & 15;
    if (conventions_.fineSlidesInInfo) {
        // DxF and DFx slide once, on the first tick; D0F and DF0 are plain slides.
        if (down == 15 && up != 0) {
            if (firstTick) setVolume(ch, ch.volume + up);
            return;
        }
        if (up == 15 && down != 0) {
            if (firstTick) setVolume(ch, ch.volume - down);
            return;
        }
        if (firstTick && !fastVolumeSlides_) return;
        setVolume(ch, down != 0 ? ch.volume - down : ch.volume + up);
        return;
    }
    if (firstTick && !conventions_.slidesOnFirstTick) return;
    setVolume(ch, up != 0 ? ch.volume + up : ch.volume - down);
}

// ---- Output ----

void TrackerPlayer::sendToDevice(Channel& ch, int index) {
    const int channel = firstChannel_ + index;
    if (ch.period != 0) {
        const std::uint32_t rate = rateOf(outputPeriod(ch));
        if (rate != ch.sentRate) {
            fail(device_->setRate(channel, rate));
            ch.sentRate = rate;
        }
    }
    const int volume = outputVolume(ch);
    if (volume != ch.sentVolume) {
        fail(device_->setVolume(channel, volume));
        ch.sentVolume = volume;
    }
    if (ch.panning != ch.sentPanning) {
        fail(device_->setPanning(channel, ch.panning));
        ch.sentPanning = ch.panning;
    }
}

void TrackerPlayer::trace() {
    if (!traceSink_) return;
    TickTrace t;
    t.position = position_;
    t.row = row_;
    t.tick = tickInRow_;
    t.speed = speed_;
    t.tempo = tempo_;
    t.rowRepeated = rowRepeated_;
    for (int c = 0; c < module_->numChannels; ++c) {
        const Channel& ch = channels_[c];
        t.channels[c] = {ch.note, ch.instrument, outputPeriod(ch), outputVolume(ch), ch.panning};
    }
    traceSink_(t);
}

}  // namespace sound
