#include "music/music_file.h"

#include <cstring>
#include <utility>

#include "music/convert.h"
#include "music/session.h"
#include "sound/image_builder.h"
#include "sound/module_image.h"

namespace music {

namespace {

bool startsWith(const std::vector<std::uint8_t>& file, std::size_t at, const char* text,
                std::size_t n) {
    return at + n <= file.size() && std::memcmp(file.data() + at, text, n) == 0;
}
bool startsWith(const std::vector<std::uint8_t>& file, std::size_t at, const char* text) {
    return startsWith(file, at, text, std::strlen(text));
}

constexpr const char* kWhatPlays =
    "the show plays S3M, MOD and MTM modules and module images (music.dat)";

}  // namespace

std::string foreignKindOf(const std::vector<std::uint8_t>& file) {
    struct Signature {
        std::size_t at;
        const char* bytes;
        std::size_t size;
        const char* kind;
    };
    // Tracker formats the converter does not read, and the files most often picked by mistake.
    static const Signature signatures[] = {
        {0, "Extended Module: ", 17, "an XM module"},
        {0, "IMPM", 4, "an IT module"},
        {0, "MMD", 3, "an OctaMED module"},
        {0, "\x89PNG\r\n\x1a\n", 8, "a PNG picture"},
        {0, "\xff\xd8\xff", 3, "a JPEG picture"},
        {0, "GIF8", 4, "a GIF picture"},
        {8, "WAVE", 4, "a WAV file"},
        {0, "OggS", 4, "an Ogg file"},
        {0, "fLaC", 4, "a FLAC file"},
        {0, "ID3", 3, "an MP3 file"},
        {0, "MThd", 4, "a MIDI file"},
        {0, "PK\x03\x04", 4, "a ZIP archive"},
        {0, "\x1f\x8b", 2, "a gzip-compressed file"},
        {0,
         "\x7f"
         "ELF",
         4, "a program"},
    };
    for (const Signature& s : signatures)
        if (startsWith(file, s.at, s.bytes, s.size)) return s.kind;
    if (startsWith(file, 0, "RIFF")) return "a RIFF file";
    return {};
}

std::string notAnImageProblem(const std::vector<std::uint8_t>& file, const std::string& name) {
    if (const std::string format = moduleFormatOf(file); !format.empty())
        return name + " is an " + format +
               " module, not a module image: convert it first (ntcarn-music convert " + name +
               " music.dat), or play it with ntcarn --music " + name;
    if (const std::string kind = foreignKindOf(file); !kind.empty())
        return name + " is " + kind +
               ", not a module image; ntcarn-music converts S3M, MOD "
               "and MTM modules into one";
    return {};
}

PlayableMusic playableMusic(const std::vector<std::uint8_t>& file, const std::string& name) {
    if (file.empty()) throw ConvertError(name + " is empty; " + kWhatPlays);
    if (const std::string format = moduleFormatOf(file); !format.empty()) {
        PlayableMusic music;
        try {
            Converted converted = convertModule(file);
            music.kind = converted.format + " module";
            music.image = sound::buildModuleImage(converted.contents);
        } catch (const ConvertError& e) {
            throw ConvertError(name + " is a truncated or damaged " + format + " module (" +
                               e.what() + "); " + kWhatPlays);
        }
        if (const std::string refusal = loaderRefusal(music.image); !refusal.empty())
            throw ConvertError(name + " converts into an image the show refuses (" + refusal + ")");
        return music;
    }
    if (const std::string kind = foreignKindOf(file); !kind.empty())
        throw ConvertError(name + " is " + kind + "; " + kWhatPlays);
    const sound::ModuleImageReader reader(file);
    if (!reader.type() || !reader.header())
        throw ConvertError(name +
                           " is no music the show knows: neither a module image nor an "
                           "S3M, MOD or MTM module");
    if (const std::string refusal = loaderRefusal(file); !refusal.empty())
        throw ConvertError(name + " is a truncated or damaged module image (" + refusal +
                           "); convert its module again with ntcarn-music convert");
    return {file, "module image"};
}

}  // namespace music
