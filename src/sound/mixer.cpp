#include "sound/mixer.h"

#include <algorithm>

#include "sound/device.h"
#include "sound/wide_vectors.h"

namespace sound {

namespace {

constexpr int fixedShift = 32;          // positions and steps: 32.32 fixed point
constexpr int gainShift = 16;           // gains: 16.16 fixed point, so ramps move in small steps
constexpr int rampMicroseconds = 1500;  // long enough to hide a click, short enough to keep attacks

std::uint64_t toFixed(std::uint32_t bytes) {
    return std::uint64_t{bytes} << fixedShift;
}

// A channel's share of a frame: its sound times the side's volume-and-panning gain (at most
// 64 * 128, so 16 bits too), back from 8.8 to whole units.
NTCARN_INLINE_IN_COPIES std::int32_t scaled(std::int16_t sound, std::int16_t gain) {
    return (std::int32_t{sound} * std::int32_t{gain}) >> 8;
}

// The Catmull-Rom curve through p0 to p3 (sample bytes - 128) at t (0.16 fixed point) between
// p1 and p2, in 8.8 fixed point; it overshoots on steep edges, so it is held to 16 bits.
NTCARN_INLINE_IN_COPIES std::int16_t catmullRom(std::int64_t p0, std::int64_t p1, std::int64_t p2,
                                                std::int64_t p3, std::int64_t t) {
    const std::int64_t cubic = (3 * (p1 - p2) + p3 - p0) << 16;
    const std::int64_t square = (2 * p0 - 5 * p1 + 4 * p2 - p3) << 16;
    const std::int64_t linear = (p2 - p0) << 16;
    std::int64_t r = ((cubic * t) >> 16) + square;
    r = ((r * t) >> 16) + linear;
    const std::int64_t value = ((p1 << 16) + ((r * t) >> 17)) >> 8;
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, -32768, 32767));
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
      instruments_(static_cast<std::size_t>(handleLimit)) {}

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

void Mixer::mix(std::int32_t* out, std::size_t frames) {
    std::fill_n(out, frames * (stereo_ ? 2 : 1), 0);
    for (int c = 0; c < channelsOpen_; ++c) {
        Channel& ch = channels_[static_cast<std::size_t>(c)];
        if (ch.playing) mixChannel(ch, out, frames);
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
template <Interpolation Method>
NTCARN_INLINE_IN_COPIES void Mixer::resample(Channel& ch, const Instrument& inst,
                                             std::int16_t* sound, std::size_t frames) {
    const std::uint8_t* data = inst.data;
    const std::uint32_t end = inst.end();
    std::uint64_t position = ch.position;
    const std::uint64_t step = ch.step;
    if constexpr (Method == Interpolation::Nearest) {
        const auto at = [&](std::uint64_t p) {
            return static_cast<std::int16_t>((data[p >> fixedShift] - 128) * 256);
        };
        // Four frames a turn, each from its own offset to the turn's position: the loads do not
        // wait on one another, which one running sum would make them do.
        std::size_t i = 0;
        for (; i + 4 <= frames; i += 4, position += 4 * step) {
            sound[i] = at(position);
            sound[i + 1] = at(position + step);
            sound[i + 2] = at(position + 2 * step);
            sound[i + 3] = at(position + 3 * step);
        }
        for (; i < frames; ++i, position += step) sound[i] = at(position);
    } else if constexpr (Method == Interpolation::Cubic) {
        // Around the ends the curve reads the sound as it goes on: the first byte before the
        // start, the loop's beginning after its end, the last byte held after a one-shot end.
        const auto byteAt = [&](std::int64_t at) -> std::int64_t {
            if (at < 0) return data[0] - 128;
            if (at >= end) {
                const std::int64_t past = at - end;
                at = inst.looping ? inst.loopStart + past % (end - inst.loopStart) : end - 1;
            }
            return data[at] - 128;
        };
        for (std::size_t i = 0; i < frames; ++i, position += step) {
            const auto at = static_cast<std::int64_t>(position >> fixedShift);
            const auto t = static_cast<std::int64_t>((position >> 16) & 0xFFFF);
            if (at >= 1 && at + 2 < end)
                sound[i] = catmullRom(data[at - 1] - 128, data[at] - 128, data[at + 1] - 128,
                                      data[at + 2] - 128, t);
            else
                sound[i] =
                    catmullRom(byteAt(at - 1), byteAt(at), byteAt(at + 1), byteAt(at + 2), t);
        }
    } else {
        const auto between = [&](std::int32_t next) {
            const std::int32_t value = data[position >> fixedShift] - 128;
            const auto fraction = static_cast<std::int32_t>((position >> 16) & 0xFFFF);
            return static_cast<std::int16_t>(value * 256 + (((next - value) * fraction) >> 8));
        };
        // Frames whose byte has another after it inside the sample interpolate without checking
        // for the end; only the last byte's frames take what follows the end.
        const std::uint64_t lastByte = toFixed(end - 1);
        const std::size_t inside = position >= lastByte
                                       ? 0
                                       : static_cast<std::size_t>(std::min<std::uint64_t>(
                                             frames, (lastByte - position + step - 1) / step));
        std::size_t i = 0;
        for (; i < inside; ++i, position += step)
            sound[i] = between(data[(position >> fixedShift) + 1] - 128);
        const std::int32_t afterEnd = (inst.looping ? data[inst.loopStart] : data[end - 1]) - 128;
        for (; i < frames; ++i, position += step) sound[i] = between(afterEnd);
    }
    ch.position = position;
}

template <bool Stereo>
NTCARN_INLINE_IN_COPIES void Mixer::addSteady(const Channel& ch, const std::int16_t* sound,
                                              std::size_t frames, std::int32_t* out) {
    const auto left = static_cast<std::int16_t>(ch.gainLeft >> gainShift);
    const auto right = static_cast<std::int16_t>(ch.gainRight >> gainShift);
    for (std::size_t i = 0; i < frames; ++i) {
        if constexpr (Stereo) {
            out[2 * i] += scaled(sound[i], left);
            out[2 * i + 1] += scaled(sound[i], right);
        } else {
            out[i] += scaled(sound[i], left);
        }
    }
}

template <bool Stereo>
NTCARN_INLINE_IN_COPIES void Mixer::addRamped(Channel& ch, const std::int16_t* sound,
                                              std::size_t frames, std::int32_t* out) {
    std::int32_t gainLeft = ch.gainLeft, gainRight = ch.gainRight;
    const std::int32_t stepLeft = (ch.targetLeft - gainLeft) / ch.rampFramesLeft;
    const std::int32_t stepRight = (ch.targetRight - gainRight) / ch.rampFramesLeft;
    for (std::size_t i = 0; i < frames; ++i) {
        if constexpr (Stereo) {
            out[2 * i] += scaled(sound[i], static_cast<std::int16_t>(gainLeft >> gainShift));
            out[2 * i + 1] += scaled(sound[i], static_cast<std::int16_t>(gainRight >> gainShift));
        } else {
            out[i] += scaled(sound[i], static_cast<std::int16_t>(gainLeft >> gainShift));
        }
        gainLeft += stepLeft;
        gainRight += stepRight;
    }
    ch.gainLeft = gainLeft;
    ch.gainRight = gainRight;
}

NTCARN_WIDE_VECTORS void Mixer::mixChannel(Channel& ch, std::int32_t* out, std::size_t frames) {
    if (frames > 0) ch.unheard = false;
    // The channel's sound at the output rate, before its gains; a run is mixed in pieces of
    // this many frames.
    constexpr std::size_t pieceFrames = 512;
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
                            (!stereo_ || (ch.gainRight >> gainShift) == 0);
        if (silent) {
            ch.position += run * ch.step;
            out += run * (stereo_ ? 2 : 1);
            frames -= run;
            continue;
        }

        switch (interpolation_) {
            case Interpolation::Nearest:
                resample<Interpolation::Nearest>(ch, *inst, sound, run);
                break;
            case Interpolation::Linear:
                resample<Interpolation::Linear>(ch, *inst, sound, run);
                break;
            case Interpolation::Cubic:
                resample<Interpolation::Cubic>(ch, *inst, sound, run);
                break;
        }
        if (ramp) {
            if (stereo_)
                addRamped<true>(ch, sound, run, out);
            else
                addRamped<false>(ch, sound, run, out);
        } else {
            if (stereo_)
                addSteady<true>(ch, sound, run, out);
            else
                addSteady<false>(ch, sound, run, out);
        }
        out += run * (stereo_ ? 2 : 1);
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
