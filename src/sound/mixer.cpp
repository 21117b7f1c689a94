#include "sound/mixer.h"

#include <algorithm>

#include "sound/device.h"
#include "sound/wide_vectors.h"

namespace sound {

namespace {

constexpr int fixedShift = 32;          // positions and steps: 32.32 fixed point
constexpr int gainShift = 16;           // gains: 16.16 fixed point, so ramps move in small steps
constexpr int rampMicroseconds = 1500;  // long enough to hide a click, short enough to keep attacks
// A channel's run is mixed in pieces of at most this many frames.
constexpr std::size_t pieceFrames = 512;

std::uint64_t toFixed(std::uint32_t bytes) {
    return std::uint64_t{bytes} << fixedShift;
}

// A channel's share of a frame: its sound times the side's volume-and-panning gain (at most
// 64 * 128, so 16 bits too), back from 8.8 to whole units.
NTCARN_INLINE_IN_COPIES std::int32_t scaled(std::int16_t sound, std::int16_t gain) {
    return (std::int32_t{sound} * std::int32_t{gain}) >> 8;
}
// The same for a sample byte read as it is (the nearest reading): its sound is (byte - 128) * 256,
// and the shift takes the 256 back exactly. The byte comes in 16 bits: kept in bytes, the four
// the first pass fetches a turn were merged into one store through shifts, which cost more than
// the loads themselves (the nearest reading then took longer than the straight line).
NTCARN_INLINE_IN_COPIES std::int32_t scaled(std::uint16_t byte, std::int16_t gain) {
    return (std::int32_t{byte} - 128) * std::int32_t{gain};
}

// The Catmull-Rom curve through the four bytes of `bytes` (the first in the lowest byte, as
// sample bytes - 128: p0 to p3) at t (0.16 fixed point) between p1 and p2, in 8.8 fixed point;
// it overshoots on steep edges, so it is held to 16 bits. Horner's rule in 16.16 fixed point,
// each product floored to whole units of the lower half:
//   r = ((((c << 16) * t) >> 16) + (s << 16)) * t >> 16 + (l << 16),
//   value = ((p1 << 16) + ((r * t) >> 17)) >> 8.
// (c << 16) * t >> 16 is c * t exactly, and r * t >> 16 is taken in two 32-bit parts (the high
// half's product is a whole multiple of 2^16, so the floor distributes over the two), so every
// step stays in 32 bits and vector lanes of that width carry it: |c * t + (s << 16)| < 2^28,
// |r| < 2^29.
NTCARN_INLINE_IN_COPIES std::int16_t catmullRom(std::uint32_t bytes, std::uint32_t t) {
    const std::int32_t p0 = static_cast<std::int32_t>(bytes & 0xFF) - 128;
    const std::int32_t p1 = static_cast<std::int32_t>((bytes >> 8) & 0xFF) - 128;
    const std::int32_t p2 = static_cast<std::int32_t>((bytes >> 16) & 0xFF) - 128;
    const std::int32_t p3 = static_cast<std::int32_t>(bytes >> 24) - 128;
    const auto timesT = [t](std::int32_t v) {  // (v * t) >> 16 without leaving 32 bits
        const std::int32_t high = (v >> 16) * static_cast<std::int32_t>(t);
        return high +
               static_cast<std::int32_t>(((static_cast<std::uint32_t>(v) & 0xFFFF) * t) >> 16);
    };
    const std::int32_t cubic = 3 * (p1 - p2) + p3 - p0;
    const std::int32_t square = 2 * p0 - 5 * p1 + 4 * p2 - p3;
    const std::int32_t linear = p2 - p0;
    const std::int32_t r =
        timesT(cubic * static_cast<std::int32_t>(t) + (square << 16)) + (linear << 16);
    const std::int32_t value = ((p1 << 16) + (timesT(r) >> 1)) >> 8;
    return static_cast<std::int16_t>(std::clamp(value, -32768, 32767));
}

}  // namespace

std::optional<Interpolation> interpolationNamed(std::string_view name) {
    for (std::size_t i = 0; i < interpolationNames.size(); ++i)
        if (name == interpolationNames[i]) return static_cast<Interpolation>(i);
    return std::nullopt;
}

Mixer::Mixer(int outputRateHz, bool stereo, MixQuality quality, int handleLimit,
             std::optional<Interpolation> interpolation)
    : outputRateHz_(outputRateHz),
      stereo_(stereo),
      quality_(quality),
      interpolation_(interpolation.value_or(
          quality == MixQuality::Interpolated ? Interpolation::Linear : Interpolation::Nearest)),
      rampFrames_(std::max(1, outputRateHz * rampMicroseconds / 1'000'000)),
      instruments_(static_cast<std::size_t>(handleLimit)),
      left_(stereo ? pieceFrames : 0),
      right_(stereo ? pieceFrames : 0) {}

KitError Mixer::addInstrument(const std::uint8_t* sample, std::uint16_t length,
                              std::uint16_t loopStart, std::uint16_t loopEnd, bool looping,
                              std::uint16_t* handle) {
    if (!sample || length == 0 || (looping && (loopStart > loopEnd || loopEnd > length)))
        return kiterr::invalidArguments;
    const auto free = std::find_if(instruments_.begin(), instruments_.end(),
                                   [](const Instrument& i) { return i.data == nullptr; });
    if (free == instruments_.end()) return kiterr::outOfHandles;
    // A loop of no bytes cannot repeat: the sample then plays once to its end.
    const bool loops = looping && loopEnd > loopStart;
    *free = Instrument{sample, length, loopStart, loopEnd, loops};
    *handle = static_cast<std::uint16_t>(free - instruments_.begin() + 1);
    return kiterr::ok;
}

KitError Mixer::removeInstrument(std::uint16_t handle) {
    if (!instrumentAt(handle)) return kiterr::invalidHandle;
    for (Channel& ch : channels_) {
        if (ch.handle == handle) {
            ch.handle = 0;
            ch.playing = false;
        }
        if (ch.queuedHandle == handle) ch.queuedHandle = 0;
    }
    instruments_[handle - 1u] = Instrument{};
    return kiterr::ok;
}

KitError Mixer::openChannels(int count) {
    if (count < 1 || count > maxChannels) return kiterr::invalidArguments;
    channels_.fill(Channel{});
    channelsOpen_ = count;
    for (int c = 0; c < count; ++c) applyGains(channels_[static_cast<std::size_t>(c)], false);
    return kiterr::ok;
}

KitError Mixer::closeChannels() {
    if (channelsOpen_ == 0) return kiterr::channelsNotOpen;
    channelsOpen_ = 0;
    return kiterr::ok;
}

KitError Mixer::channelAt(int channel, Channel** ch) {
    if (channelsOpen_ == 0) return kiterr::channelsNotOpen;
    if (channel < 0 || channel >= channelsOpen_) return kiterr::invalidChannel;
    *ch = &channels_[static_cast<std::size_t>(channel)];
    return kiterr::ok;
}

const Mixer::Instrument* Mixer::instrumentAt(std::uint16_t handle) const {
    if (handle == 0 || handle > instruments_.size()) return nullptr;
    const Instrument& inst = instruments_[handle - 1u];
    return inst.data ? &inst : nullptr;
}

KitError Mixer::setInstrument(int channel, std::uint16_t handle) {
    Channel* ch = nullptr;
    if (const KitError err = channelAt(channel, &ch)) return err;
    if (!instrumentAt(handle)) return kiterr::invalidHandle;
    ch->handle = handle;
    ch->queuedHandle = 0;
    return kiterr::ok;
}

KitError Mixer::queueInstrument(int channel, std::uint16_t handle) {
    Channel* ch = nullptr;
    if (const KitError err = channelAt(channel, &ch)) return err;
    if (!instrumentAt(handle)) return kiterr::invalidHandle;
    if (ch->playing && !ch->stopping)
        ch->queuedHandle = handle;
    else
        ch->handle = handle;
    return kiterr::ok;
}

KitError Mixer::playSound(int channel, std::uint32_t rateHz) {
    Channel* ch = nullptr;
    if (const KitError err = channelAt(channel, &ch)) return err;
    if (!instrumentAt(ch->handle)) return kiterr::invalidHandle;
    ch->queuedHandle = 0;
    ch->position = 0;
    ch->playing = true;
    ch->stopping = false;
    ch->unheard = true;
    setRate(channel, rateHz);
    applyGains(*ch, false);
    return kiterr::ok;
}

KitError Mixer::setPosition(int channel, std::uint32_t position) {
    Channel* ch = nullptr;
    if (const KitError err = channelAt(channel, &ch)) return err;
    const Instrument* inst = instrumentAt(ch->handle);
    if (!inst) return kiterr::invalidHandle;
    if (position >= inst->end()) {
        // Past the end, a looping sample starts at its loop (as the trackers played a sample
        // offset beyond it, so a lead line keeps its notes); a one-shot sample has nothing
        // left to play.
        if (!inst->looping) {
            ch->playing = false;
            return kiterr::ok;
        }
        position = inst->loopStart;
    }
    ch->position = toFixed(position);
    return kiterr::ok;
}

KitError Mixer::setRate(int channel, std::uint32_t rateHz) {
    Channel* ch = nullptr;
    if (const KitError err = channelAt(channel, &ch)) return err;
    ch->step = toFixed(rateHz) / static_cast<std::uint64_t>(outputRateHz_);
    return kiterr::ok;
}

KitError Mixer::setVolume(int channel, int volume) {
    Channel* ch = nullptr;
    if (const KitError err = channelAt(channel, &ch)) return err;
    ch->volume = std::clamp(volume, 0, 64);
    applyGains(*ch, ch->playing);
    return kiterr::ok;
}

KitError Mixer::setPanning(int channel, int panning) {
    Channel* ch = nullptr;
    if (const KitError err = channelAt(channel, &ch)) return err;
    ch->panning = panning == panSurround ? panSurround : std::clamp(panning, panLeft, panRight);
    applyGains(*ch, ch->playing);
    return kiterr::ok;
}

KitError Mixer::stopSound(int channel) {
    Channel* ch = nullptr;
    if (const KitError err = channelAt(channel, &ch)) return err;
    ch->queuedHandle = 0;
    if (quality_ == MixQuality::Interpolated && ch->playing) {
        // The voice fades out over a ramp instead of cutting off with a click.
        ch->stopping = true;
        ch->targetLeft = ch->targetRight = 0;
        ch->rampFramesLeft = rampFrames_;
    } else {
        ch->playing = false;
    }
    return kiterr::ok;
}

void Mixer::applyGains(Channel& ch, bool ramp) {
    if (ch.stopping) return;
    // A note's own volume and panning, set in the tick that starts it, apply from its first
    // frame: ramping there from the channel's last values would make an audible swell.
    ramp = ramp && !ch.unheard;
    const bool surround = ch.panning == panSurround;
    const int pan = surround ? 0 : ch.panning;
    int left = ch.volume * (64 - pan);
    int right = surround ? -ch.volume * 64 : ch.volume * (64 + pan);
    if (!stereo_) left = ch.volume * 64;
    ch.targetLeft = left << gainShift;
    ch.targetRight = right << gainShift;
    if (ramp && quality_ == MixQuality::Interpolated) {
        ch.rampFramesLeft = rampFrames_;
    } else {
        ch.gainLeft = ch.targetLeft;
        ch.gainRight = ch.targetRight;
        ch.rampFramesLeft = 0;
    }
}

NTCARN_WIDE_VECTORS void Mixer::mix(std::int32_t* out, std::size_t frames) {
    if (!stereo_) {
        std::fill_n(out, frames, 0);
        for (int c = 0; c < channelsOpen_; ++c) {
            Channel& ch = channels_[static_cast<std::size_t>(c)];
            if (ch.playing) mixChannel(ch, out, nullptr, frames);
        }
        return;
    }
    // Stereo sums are gathered side by side, each side in a row of its own, so that adding a
    // channel is two straight runs over its frames; they are interleaved once at the end. Pieces
    // of pieceFrames cut the channels' runs where they were cut anyway: a ramp starts with a
    // call and ends far sooner.
    while (frames > 0) {
        const std::size_t n = std::min(frames, pieceFrames);
        std::fill_n(left_.data(), n, 0);
        std::fill_n(right_.data(), n, 0);
        for (int c = 0; c < channelsOpen_; ++c) {
            Channel& ch = channels_[static_cast<std::size_t>(c)];
            if (ch.playing) mixChannel(ch, left_.data(), right_.data(), n);
        }
        for (std::size_t i = 0; i < n; ++i) {
            out[2 * i] = left_[i];
            out[2 * i + 1] = right_[i];
        }
        out += 2 * n;
        frames -= n;
    }
}

void Mixer::passEnd(Channel& ch) {
    const Instrument& inst = *instrumentAt(ch.handle);
    const std::uint64_t overshoot = ch.position - toFixed(inst.end());
    if (ch.queuedHandle != 0) {
        ch.handle = ch.queuedHandle;
        ch.queuedHandle = 0;
        const Instrument& next = *instrumentAt(ch.handle);
        ch.playing = next.looping;
        ch.position = toFixed(next.loopStart) + overshoot;
        return;
    }
    if (!inst.looping) {
        ch.playing = false;
        return;
    }
    ch.position = toFixed(inst.loopStart) + overshoot % toFixed(inst.loopEnd - inst.loopStart);
}

// Sample bytes - 128 in 8.8 fixed point: -32768 to 32512, 16 bits, so that the gains can be
// applied to many frames at once in 16-bit lanes.
//
// Each reading works in two passes over the run. The first only fetches the bytes around each
// frame's position, packed into one integer (one load where they lie inside the sample); it is
// the one part that cannot run in vector lanes, since every frame reads from its own place. The
// second turns them into the frame's value in plain integer arithmetic the compiler vectorizes,
// taking each frame's fraction from the low 32 bits of its position: those follow from the run's
// first position and the step alone.
template <Interpolation Method, typename Sound>
NTCARN_INLINE_IN_COPIES void Mixer::resample(Channel& ch, const Instrument& inst, Sound* sound,
                                             std::size_t frames) {
    const std::uint8_t* data = inst.data;
    const std::uint32_t end = inst.end();
    const std::uint64_t start = ch.position;
    const std::uint64_t step = ch.step;
    // The low 32 bits of each frame's position, whose bits 16 to 31 are its place between two
    // bytes (0.16 fixed point), run on by the step's low 32 bits alone.
    const auto startLow = static_cast<std::uint32_t>(start);
    const auto stepLow = static_cast<std::uint32_t>(step);
    // Frames from frame `from` (at `position`) on whose position lies before `limit`.
    const auto framesBefore = [&](std::size_t from, std::uint64_t position, std::uint64_t limit) {
        if (position >= limit) return from;
        return from + static_cast<std::size_t>(std::min<std::uint64_t>(
                          frames - from, (limit - position + step - 1) / step));
    };
    // The first pass, four frames a turn, each from its own offset to the turn's position: the
    // loads do not wait on one another, which one running sum would make them do.
    const auto gather = [&](auto* into, std::size_t from, std::size_t to, std::uint64_t position,
                            auto fetch) {
        std::size_t i = from;
        for (; i + 4 <= to; i += 4, position += 4 * step) {
            into[i] = fetch(position);
            into[i + 1] = fetch(position + step);
            into[i + 2] = fetch(position + 2 * step);
            into[i + 3] = fetch(position + 3 * step);
        }
        for (; i < to; ++i, position += step) into[i] = fetch(position);
    };
    if constexpr (Method == Interpolation::Nearest) {
        // The byte itself: the gains are applied to it as it is (scaled).
        gather(sound, 0, frames, start, [&](std::uint64_t p) { return data[p >> fixedShift]; });
    } else if constexpr (Method == Interpolation::Linear) {
        // The byte under the position in the low half, the next one in the high half. Frames
        // whose byte has another after it inside the sample read both without checking for the
        // end; only the last byte's frames take what follows the end.
        std::uint16_t pairs[pieceFrames];
        const std::size_t inside = framesBefore(0, start, toFixed(end - 1));
        gather(pairs, 0, inside, start, [&](std::uint64_t p) {
            const std::uint8_t* at = data + (p >> fixedShift);
            return static_cast<std::uint16_t>(at[0] | at[1] << 8);
        });
        const std::uint8_t afterEnd = inst.looping ? data[inst.loopStart] : data[end - 1];
        gather(pairs, inside, frames, start + inside * step, [&](std::uint64_t p) {
            return static_cast<std::uint16_t>(data[p >> fixedShift] | afterEnd << 8);
        });
        std::uint32_t low = startLow;
        for (std::size_t i = 0; i < frames; ++i, low += stepLow) {
            const std::int32_t value = (pairs[i] & 0xFF) - 128;
            const std::int32_t next = (pairs[i] >> 8) - 128;
            const auto fraction = static_cast<std::int32_t>(low >> 16);
            sound[i] = static_cast<std::int16_t>(value * 256 + (((next - value) * fraction) >> 8));
        }
    } else {
        // The four bytes around the position, the first in the lowest byte. Around the ends the
        // curve reads the sound as it goes on: the first byte before the start, the loop's
        // beginning after its end, the last byte held after a one-shot end.
        const auto byteAt = [&](std::int64_t at) -> std::uint32_t {
            if (at < 0) return data[0];
            if (at >= end) {
                const std::int64_t past = at - end;
                at = inst.looping ? inst.loopStart + past % (end - inst.loopStart) : end - 1;
            }
            return data[at];
        };
        const auto aroundEdge = [&](std::uint64_t p) {
            const auto at = static_cast<std::int64_t>(p >> fixedShift);
            return byteAt(at - 1) | byteAt(at) << 8 | byteAt(at + 1) << 16 | byteAt(at + 2) << 24;
        };
        const auto inside = [&](std::uint64_t p) {
            const std::uint8_t* at = data + (p >> fixedShift) - 1;
            return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
                   std::uint32_t{at[3]} << 24;
        };
        std::uint32_t quads[pieceFrames];
        // Frames on the first byte read before it, those on the last two bytes past the end.
        const std::size_t first = framesBefore(0, start, toFixed(1));
        const std::size_t last =
            end >= 3 ? framesBefore(first, start + first * step, toFixed(end - 2)) : first;
        gather(quads, 0, first, start, aroundEdge);
        gather(quads, first, last, start + first * step, inside);
        gather(quads, last, frames, start + last * step, aroundEdge);
        std::uint32_t low = startLow;
        for (std::size_t i = 0; i < frames; ++i, low += stepLow)
            sound[i] = catmullRom(quads[i], low >> 16);
    }
    ch.position = start + frames * step;
}

template <bool Stereo, typename Sound>
NTCARN_INLINE_IN_COPIES void Mixer::addSteady(const Channel& ch, const Sound* sound,
                                              std::size_t frames, std::int32_t* left,
                                              std::int32_t* right) {
    const auto gainLeft = static_cast<std::int16_t>(ch.gainLeft >> gainShift);
    const auto gainRight = static_cast<std::int16_t>(ch.gainRight >> gainShift);
    for (std::size_t i = 0; i < frames; ++i) left[i] += scaled(sound[i], gainLeft);
    if constexpr (Stereo)
        for (std::size_t i = 0; i < frames; ++i) right[i] += scaled(sound[i], gainRight);
}

template <bool Stereo, typename Sound>
NTCARN_INLINE_IN_COPIES void Mixer::addRamped(Channel& ch, const Sound* sound, std::size_t frames,
                                              std::int32_t* left, std::int32_t* right) {
    std::int32_t gainLeft = ch.gainLeft, gainRight = ch.gainRight;
    const std::int32_t stepLeft = (ch.targetLeft - gainLeft) / ch.rampFramesLeft;
    const std::int32_t stepRight = (ch.targetRight - gainRight) / ch.rampFramesLeft;
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] += scaled(sound[i], static_cast<std::int16_t>(gainLeft >> gainShift));
        if constexpr (Stereo)
            right[i] += scaled(sound[i], static_cast<std::int16_t>(gainRight >> gainShift));
        gainLeft += stepLeft;
        gainRight += stepRight;
    }
    ch.gainLeft = gainLeft;
    ch.gainRight = gainRight;
}

template <typename Sound>
NTCARN_INLINE_IN_COPIES void Mixer::add(Channel& ch, const Sound* sound, std::size_t frames,
                                        std::int32_t* left, std::int32_t* right, bool ramp) {
    if (ramp) {
        if (right)
            addRamped<true>(ch, sound, frames, left, right);
        else
            addRamped<false>(ch, sound, frames, left, right);
    } else {
        if (right)
            addSteady<true>(ch, sound, frames, left, right);
        else
            addSteady<false>(ch, sound, frames, left, right);
    }
}

NTCARN_INLINE_IN_COPIES void Mixer::mixChannel(Channel& ch, std::int32_t* left, std::int32_t* right,
                                               std::size_t frames) {
    if (frames > 0) ch.unheard = false;
    // The channel's sound at the output rate, before its gains: the sample bytes themselves for
    // the nearest reading, else 8.8 fixed point.
    std::uint16_t bytes[pieceFrames];
    std::int16_t sound[pieceFrames];
    while (frames > 0 && ch.playing) {
        const Instrument* inst = instrumentAt(ch.handle);
        if (!inst || ch.step == 0) return;
        const std::uint64_t endPosition = toFixed(inst->end());
        if (ch.position >= endPosition) {
            passEnd(ch);
            continue;
        }
        const std::uint64_t framesToEnd = (endPosition - ch.position + ch.step - 1) / ch.step;
        std::size_t run = static_cast<std::size_t>(
            std::min<std::uint64_t>(std::min(frames, pieceFrames), framesToEnd));
        const bool ramp = ch.rampFramesLeft > 0;
        if (ramp) run = std::min(run, static_cast<std::size_t>(ch.rampFramesLeft));
        // A voice at volume 0 adds nothing; it only moves on, as songs keep many of them going
        // (faded out, or waiting for a volume command).
        const bool silent = !ramp && (ch.gainLeft >> gainShift) == 0 &&
                            (!right || (ch.gainRight >> gainShift) == 0);
        if (silent) {
            ch.position += run * ch.step;
            left += run;
            if (right) right += run;
            frames -= run;
            continue;
        }

        switch (interpolation_) {
            case Interpolation::Nearest:
                resample<Interpolation::Nearest>(ch, *inst, bytes, run);
                add(ch, bytes, run, left, right, ramp);
                break;
            case Interpolation::Linear:
                resample<Interpolation::Linear>(ch, *inst, sound, run);
                add(ch, sound, run, left, right, ramp);
                break;
            case Interpolation::Cubic:
                resample<Interpolation::Cubic>(ch, *inst, sound, run);
                add(ch, sound, run, left, right, ramp);
                break;
        }
        left += run;
        if (right) right += run;
        frames -= run;

        if (ramp) {
            ch.rampFramesLeft -= static_cast<int>(run);
            if (ch.rampFramesLeft == 0) {
                ch.gainLeft = ch.targetLeft;
                ch.gainRight = ch.targetRight;
                if (ch.stopping) ch.playing = ch.stopping = false;
            }
        }
    }
}

}  // namespace sound
