// The module loader: the music file's image made playable in place (loadModule), and the kit's
// loadModuleImage and freeModuleImage on top of it.
//
// The image is outside input, so the whole of it is checked before a byte is decoded or an
// instrument uploaded: every part must lie inside the buffer, and the pattern data, the order
// list and the instruments must keep the rules the players rely on. A damaged image is refused
// through kitError with the code of the part that is wrong:
//   15 "Invalid module file"             header, order list, used flags
//   16 "Invalid instrument in module"    records, samples, loop points, instrument numbers
//   17 "Invalid pattern data in module"  pattern blocks, their encoding and channel numbers

#include "sound/module_loader.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "sound/devices/emulated_card.h"
#include "sound/kit.h"
#include "sound/kit_state.h"
#include "sound/module.h"
#include "sound/module_image.h"

namespace sound {

namespace {

namespace at = image_layout;

constexpr std::uint16_t maxPatterns = 16383;  // the pattern table, 4 bytes an entry, fits 16 bits
constexpr std::uint8_t usedFlagUploaded = 1;
constexpr int mtmTrackBytes = rowsPerPattern * 3;
constexpr int maxFinetune = 15;

// An S3M-type block of no bytes holds an empty pattern. The players see it as 64 rows that end
// at once, so they never meet a pattern shorter than its rows.
constexpr std::array<std::uint8_t, rowsPerPattern> emptyS3mPattern{};

void write16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value & 0xFF);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

// The image's header, and the player type its mpID names.
struct Header : ImageHeader {
    ModuleType type = ModuleType::S3m;
};

// Where the walk found each part, as offsets into the image.
struct Layout {
    std::size_t orders = 0;
    std::size_t records = 0;
    std::vector<std::span<const std::uint8_t>> patterns;
    std::vector<std::uint32_t> blockOffsets;  // of each block's length word
    std::size_t usedFlags = 0;
    std::vector<ImageRecord> instruments;    // the records' fields, in record order
    std::vector<std::size_t> sampleOffsets;  // per instrument; meaningful when uploaded
    std::vector<bool> uploaded;              // used flag 1 and a sample of one byte or more
};

// The walk reads through the reader, and every read goes through fits() first.
KitError readHeader(const ModuleImageReader& walk, Header& header) {
    const std::optional<ImageHeader> read = walk.header();
    if (!read) return kiterr::invalidModule;
    static_cast<ImageHeader&>(header) = *read;
    const std::optional<ModuleType> type = moduleTypeOf(header.mpID);
    if (!type) return kiterr::invalidModule;
    header.type = *type;
    if (header.numChannels < 1 || header.numChannels > maxChannels) return kiterr::invalidModule;
    if (header.numPatterns > maxPatterns) return kiterr::invalidModule;
    // An empty song would leave the players looking for a position forever.
    if (header.songLength == 0) return kiterr::invalidModule;
    return kiterr::ok;
}

KitError checkInstrument(const ImageRecord& record, ModuleType type) {
    if (record.looping != 0 &&
        (record.loopStart > record.loopEnd || record.loopEnd > record.length))
        return kiterr::invalidInstrument;
    // The finetune picks a row of the period tables, which have 16.
    if (type != ModuleType::S3m && record.finetune > maxFinetune) return kiterr::invalidInstrument;
    return kiterr::ok;
}

KitError walkImage(const ModuleImageReader& walk, const Header& header, Layout& layout) {
    std::size_t c = ModuleImageReader::ordersOffset();
    layout.orders = c;
    if (!walk.fits(c, header.songLength)) return kiterr::invalidModule;
    c += header.songLength;

    layout.records = c;
    if (!walk.fits(c, std::size_t{at::recordSize} * header.numInstruments))
        return kiterr::invalidInstrument;
    for (int j = 0; j < header.numInstruments; ++j)
        layout.instruments.push_back(*walk.record(c + at::recordSize * j));
    c += at::recordSize * header.numInstruments;

    for (int i = 0; i < header.numPatterns; ++i) {
        if (!walk.fits(c, 2)) return kiterr::invalidPatterns;
        const std::uint16_t length = walk.u16(c);
        layout.blockOffsets.push_back(static_cast<std::uint32_t>(c));
        if (!walk.fits(c + 2, length)) return kiterr::invalidPatterns;
        if (length == 0 && header.type == ModuleType::S3m)
            layout.patterns.emplace_back(emptyS3mPattern);
        else
            layout.patterns.emplace_back(walk.at(c + 2), length);
        c += 2u + length;
    }

    layout.usedFlags = c;
    if (!walk.fits(c, header.numInstruments)) return kiterr::invalidModule;
    c += header.numInstruments;

    for (int j = 0; j < header.numInstruments; ++j) {
        const ImageRecord& record = layout.instruments[j];
        const bool uploaded =
            walk.u8(layout.usedFlags + j) == usedFlagUploaded && record.length != 0;
        layout.uploaded.push_back(uploaded);
        layout.sampleOffsets.push_back(c);
        if (!uploaded) continue;
        if (!walk.fits(c, record.length)) return kiterr::invalidInstrument;
        if (const KitError err = checkInstrument(record, header.type)) return err;
        c += record.length;
    }
    return kiterr::ok;
}

KitError checkOrders(const ModuleImageReader& walk, const Header& header, const Layout& layout) {
    const std::uint8_t* orders = walk.at(layout.orders);
    bool playable = false;
    for (int i = 0; i < header.songLength; ++i) {
        const unsigned p = orders[i];
        switch (header.type) {
            case ModuleType::S3m:
                // 254 is skipped and 255 ends the song; some other entry must come before the
                // first end, or the player would skip round the song forever.
                if (p == s3mEndOrder) return playable ? kiterr::ok : kiterr::invalidModule;
                playable = playable || p != s3mSkipOrder;
                break;
            case ModuleType::Mod:
                if (p >= header.numPatterns) return kiterr::invalidModule;
                break;
            case ModuleType::Mtm:
                if ((p + 1) * header.numChannels > header.numPatterns) return kiterr::invalidModule;
                break;
        }
    }
    return header.type != ModuleType::S3m || playable ? kiterr::ok : kiterr::invalidModule;
}

// Instrument numbers in pattern data count from 1 and must name an uploaded instrument.
bool namesUploaded(unsigned instrument, const Layout& layout) {
    return instrument >= 1 && instrument <= layout.uploaded.size() &&
           layout.uploaded[instrument - 1];
}

KitError checkS3mPattern(std::span<const std::uint8_t> data, const Header& header,
                         const Layout& layout) {
    std::size_t p = 0;
    for (int row = 0; row < rowsPerPattern; ++row) {
        while (true) {
            if (p >= data.size()) return kiterr::invalidPatterns;
            const std::uint8_t flag = data[p++];
            if (flag == 0) break;
            if ((flag & eventChannelMask) >= header.numChannels) return kiterr::invalidPatterns;
            const std::size_t bytes = (flag & s3mHasNote ? 2 : 0) + (flag & s3mHasVolume ? 1 : 0) +
                                      (flag & s3mHasCommand ? 2 : 0);
            if (bytes > data.size() - p) return kiterr::invalidPatterns;
            if (flag & s3mHasNote) {
                const std::uint8_t note = data[p];
                const std::uint8_t instrument = data[p + 1];
                if (note < s3mNoteCut && (note & 15) > 11) return kiterr::invalidPatterns;
                // 0, 128 and up, and numbers past the last instrument keep the channel's own.
                const bool changes =
                    instrument >= 1 && instrument < 128 && instrument <= header.numInstruments;
                if (changes && !namesUploaded(instrument, layout)) return kiterr::invalidInstrument;
            }
            p += bytes;
        }
    }
    return p == data.size() ? kiterr::ok : kiterr::invalidPatterns;
}

KitError checkModNoteEvent(std::uint8_t first, std::uint8_t second, const Layout& layout) {
    const unsigned note = first >> 1;
    const unsigned instrument = (first & 1u) << 4 | second >> 4;
    if (note != 0 && ((note & 15) > 11 || note >> 4 > 5)) return kiterr::invalidPatterns;
    if (instrument != 0 && !namesUploaded(instrument, layout)) return kiterr::invalidInstrument;
    return kiterr::ok;
}

KitError checkModPattern(std::span<const std::uint8_t> data, const Header& header,
                         const Layout& layout) {
    std::size_t p = 0;
    for (int row = 0; row < rowsPerPattern; ++row) {
        std::uint32_t channelsSeen = 0;
        // A row with an event on every channel has no closing 0.
        for (int events = 0; events < header.numChannels; ++events) {
            if (p >= data.size()) return kiterr::invalidPatterns;
            const std::uint8_t flag = data[p++];
            if (flag == 0) break;
            const int channel = flag & eventChannelMask;
            const bool hasNote = flag & modHasNote, hasCommand = flag & modHasCommand;
            const bool unknownPart = flag & ~(eventChannelMask | modHasNote | modHasCommand);
            if (unknownPart || channel >= header.numChannels || !(hasNote || hasCommand))
                return kiterr::invalidPatterns;
            if (channelsSeen & (1u << channel)) return kiterr::invalidPatterns;
            channelsSeen |= 1u << channel;
            const std::size_t bytes = hasNote ? (hasCommand ? 3 : 2) : 2;
            if (bytes > data.size() - p) return kiterr::invalidPatterns;
            if (hasNote) {
                if (const KitError err = checkModNoteEvent(data[p], data[p + 1], layout))
                    return err;
            } else if (data[p] > 15) {
                return kiterr::invalidPatterns;
            }
            p += bytes;
        }
    }
    return p == data.size() ? kiterr::ok : kiterr::invalidPatterns;
}

KitError checkMtmTrack(std::span<const std::uint8_t> data, const Layout& layout) {
    if (data.size() != mtmTrackBytes) return kiterr::invalidPatterns;
    for (std::size_t p = 0; p < data.size(); p += 3) {
        const unsigned instrument = (data[p] & 3u) << 4 | data[p + 1] >> 4;
        if (instrument != 0 && !namesUploaded(instrument, layout)) return kiterr::invalidInstrument;
    }
    return kiterr::ok;
}

KitError checkPatterns(const Header& header, const Layout& layout) {
    for (const auto& block : layout.patterns) {
        KitError err = kiterr::ok;
        switch (header.type) {
            case ModuleType::S3m:
                err = checkS3mPattern(block, header, layout);
                break;
            case ModuleType::Mod:
                err = checkModPattern(block, header, layout);
                break;
            case ModuleType::Mtm:
                err = checkMtmTrack(block, layout);
                break;
        }
        if (err) return err;
    }
    return kiterr::ok;
}

KitError checkImage(const ModuleImageReader& walk, const Header& header, Layout& layout) {
    if (const KitError err = walkImage(walk, header, layout)) return err;
    if (const KitError err = checkOrders(walk, header, layout)) return err;
    return checkPatterns(header, layout);
}

// Running sum modulo 256 from 0, written back over the stored differences.
void decodeSample(std::uint8_t* bytes, std::size_t length) {
    std::uint8_t value = 0;
    for (std::size_t k = 0; k < length; ++k) {
        value = static_cast<std::uint8_t>(value + bytes[k]);
        bytes[k] = value;
    }
}

std::unique_ptr<Module> makeModule(std::uint8_t* image, std::size_t size, ModulePlayer* player,
                                   const Header& header, const Layout& layout, void* table) {
    auto module = std::make_unique<Module>();
    module->image = image;
    module->size = size;
    module->player = player;
    module->type = header.type;
    module->numChannels = header.numChannels;
    module->flags = header.flags;
    module->initialSpeed = header.initialSpeed;
    module->initialTempo = header.initialTempo;
    module->masterMultiplier = header.masterMultiplier;
    module->channelPanning = header.channelPanning;
    module->orders = {image + layout.orders, header.songLength};
    module->patterns = layout.patterns;
    module->patternTable = table;
    // The kit's table holds where each block starts in the image.
    auto* entries = static_cast<std::uint8_t*>(table);
    for (std::size_t i = 0; i < layout.blockOffsets.size(); ++i)
        std::memcpy(entries + 4 * i, &layout.blockOffsets[i], 4);
    for (const ImageRecord& record : layout.instruments) {
        InstrumentView view;
        view.length = record.length;
        view.loopStart = record.loopStart;
        view.loopEnd = record.loopEnd;
        view.looping = record.looping != 0;
        view.volume = record.volume;
        view.c2Rate = record.c2Rate;
        view.finetune = record.finetune;
        module->instruments.push_back(view);
    }
    return module;
}

// Decodes each uploaded instrument's sample in place and hands it to the device as it is.
KitError uploadInstruments(Module& module, const Layout& layout, SoundDevice& device) {
    for (std::size_t j = 0; j < module.instruments.size(); ++j) {
        InstrumentView& view = module.instruments[j];
        std::uint8_t* record = module.image + layout.records + at::recordSize * j;
        write16(record + at::recordHandle, 0);
        if (!layout.uploaded[j]) continue;
        std::uint8_t* sample = module.image + layout.sampleOffsets[j];
        decodeSample(sample, view.length);
        view.sample = sample;
        const KitError err = device.addInstrument(sample, sampleType8BitUnsigned, view.length,
                                                  view.loopStart, view.loopEnd, view.volume,
                                                  layout.instruments[j].looping, 0, &view.handle);
        if (err) {
            view.handle = 0;
            return err;
        }
        write16(record + at::recordHandle, view.handle);
    }
    return kiterr::ok;
}

// After a failed upload: the instruments already on the device go again. The upload's error is
// the one the caller hears; a device that cannot take back what it just gave has nothing to add.
void removeUploaded(const Module& module, SoundDevice& device) {
    for (const InstrumentView& instrument : module.instruments)
        if (instrument.handle != 0) device.removeInstrument(instrument.handle);
}

}  // namespace

KitError loadModule(std::uint8_t* image, std::size_t size, ModulePlayer* player,
                    SoundDevice& device, std::unique_ptr<Module>& loaded) {
    const ModuleImageReader walk({image, size});
    Header header;
    if (const KitError err = readHeader(walk, header)) return err;

    void* table = nullptr;
    if (const KitError err =
            kitMemAlloc(static_cast<std::uint16_t>(4 * header.numPatterns), &table))
        return err;

    Layout layout;
    KitError err = checkImage(walk, header, layout);
    std::unique_ptr<Module> module;
    if (!err) {
        module = makeModule(image, size, player, header, layout, table);
        err = uploadInstruments(*module, layout, device);
        if (err) removeUploaded(*module, device);
    }
    if (err) {
        kitMemFree(table);
        return err;
    }
    loaded = std::move(module);
    return kiterr::ok;
}

KitError unloadModule(std::unique_ptr<Module> module, SoundDevice& device) {
    if (!module) return kiterr::invalidArguments;
    if (const KitError err = kitMemFree(module->patternTable)) return err;
    for (const InstrumentView& instrument : module->instruments) {
        if (instrument.handle == 0) continue;
        if (const KitError err = device.removeInstrument(instrument.handle)) return err;
    }
    return kiterr::ok;
}

// The kit's loader works on the kit's device; without one the kit was never initialised.
Module* loadModuleImage(std::uint8_t* image, std::size_t size, ModulePlayer* player) {
    EmulatedCard* device = kitDevice();
    if (!device) kitError(kiterr::undefined);
    std::unique_ptr<Module> module;
    if (const KitError err = loadModule(image, size, player, *device, module)) kitError(err);
    return module.release();
}

void freeModuleImage(Module* module) {
    if (!module) kitError(kiterr::invalidArguments);
    std::unique_ptr<Module> owned(module);
    EmulatedCard* device = kitDevice();
    if (!device) kitError(kiterr::undefined);
    if (const KitError err = unloadModule(std::move(owned), *device)) kitError(err);
}

}  // namespace sound
