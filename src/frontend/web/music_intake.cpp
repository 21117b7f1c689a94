#include "frontend/web/music_intake.h"

#include <cstdio>
#include <optional>

#include "machine/pulled_audio_out.h"
#include "music/convert.h"
#include "music/session.h"
#include "sound/devices/cards.h"
#include "sound/image_builder.h"
#include "sound/module_image.h"

namespace frontend::web {

namespace {

// Larger than any module of the three formats in practice (31 to 99 samples of at most a few MB
// each); a page that read a larger file whole could run out of memory before it could refuse it.
constexpr std::uint64_t kLargestFileBytes = 64u << 20;
// A song that has not come round again after this long is announced without a length.
constexpr double kLongestMeasuredSeconds = 30 * 60;
// The silent card at a low rate: the player ticks as at any rate, and the length costs little.
constexpr int kMeasureRateHz = 8000;

constexpr const char* kWhatWorks = "choose an S3M, MOD or MTM module, or a music.dat made from one";

std::string quoted(std::string_view name) {
    return "\u201C" + std::string(name) + "\u201D";
}

// The kit's error line without the kit's name before it: "Invalid module file".
std::string reasonOf(const std::string& errorLine) {
    const std::size_t colon = errorLine.find(": ");
    std::string reason = colon == std::string::npos ? errorLine : errorLine.substr(colon + 2);
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
    return reason;
}

// The module format the file's name gives ("MOD" for song.mod), or empty: a refusal names what
// the visitor took the file for, not what its bytes happened to come nearest.
std::string namedFormat(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string extension(name.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    return extension == "MOD" || extension == "S3M" || extension == "MTM" ? extension : "";
}

MusicVerdict refused(std::string_view name, const std::string& isWhat, const char* works) {
    MusicVerdict verdict;
    verdict.refusal = quoted(name) + " " + isWhat + ": " + works + ".";
    return verdict;
}

// One pass of the song on the silent card: until a row comes round again, as `ntcarn-music
// render` measures it. A song whose player stops (an instrument that is not there) ends there.
double songSeconds(const std::vector<std::uint8_t>& image) {
    machine::PulledAudioOut out;
    std::int64_t frames = 0, lastTickFrame = 0;
    bool passDone = false;
    music::PassWatch pass;
    const music::CardChoice silent{sound::cards::firstCardOf(sound::cards::DeviceId::NoSound),
                                   kMeasureRateHz, std::nullopt};
    music::KitSession session(out, silent, image, [&](const sound::TickTrace& t) {
        lastTickFrame = frames;
        if (pass.seenAgain(t)) passDone = true;
    });
    const int rate = session.card().format().rate;
    const std::size_t frameBytes = session.card().format().bytesPerFrame();
    constexpr std::size_t blockFrames = 64;
    std::vector<std::uint8_t> block(blockFrames * frameBytes);
    const auto limit = static_cast<std::int64_t>(kLongestMeasuredSeconds * rate);
    while (!passDone && frames < limit && frames - lastTickFrame < rate) {
        session.card().render(block.data(), blockFrames);
        frames += blockFrames;
    }
    if (passDone || frames - lastTickFrame >= rate)
        return static_cast<double>(lastTickFrame) / rate;
    return 0;
}

MusicVerdict playable(std::vector<std::uint8_t> image, std::string title, std::string type) {
    MusicVerdict verdict;
    verdict.playable = true;
    verdict.seconds = songSeconds(image);
    verdict.image = std::move(image);
    verdict.title = std::move(title);
    verdict.type = std::move(type);
    return verdict;
}

}  // namespace

MusicVerdict judgeMusic(const std::vector<std::uint8_t>& file, std::uint64_t fileBytes,
                        std::string_view name) {
    if (fileBytes == 0) return refused(name, "is empty", kWhatWorks);
    if (fileBytes > kLargestFileBytes || file.size() != fileBytes) {
        char size[32];
        std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(fileBytes) / (1 << 20));
        return refused(name, std::string("holds ") + size + ", more than any module", kWhatWorks);
    }
    const std::string format = music::moduleFormatOf(file);
    if (!format.empty()) {
        const std::string isModule =
            "is " + std::string(format == "S3M" ? "an " : "a ") + format + " module";
        const char* another = "choose another S3M, MOD or MTM module, or a music.dat";
        try {
            const music::Converted converted = music::convertModule(file);
            std::vector<std::uint8_t> image = sound::buildModuleImage(converted.contents);
            if (const std::string refusal = music::loaderRefusal(image); !refusal.empty())
                return refused(name,
                               isModule + " the show's player refuses (" + reasonOf(refusal) + ")",
                               another);
            return playable(std::move(image),
                            converted.title.empty() ? std::string(name) : converted.title,
                            converted.format + " module");
        } catch (const music::ConvertError& e) {
            return refused(name, isModule + " that cannot be read (" + e.what() + ")", another);
        }
    }
    // Not a tracker module: a module image is taken when its header names a player. A file
    // named as a module that is neither is refused as the module it was taken for.
    const std::string named = namedFormat(name);
    const std::string notNamed = "is not " + std::string(named == "S3M" ? "an " : "a ") + named +
                                 " module (nor a music.dat)";
    const sound::ModuleImageReader reader(file);
    const std::optional<sound::ImageHeader> header = reader.header();
    if (!header || !reader.type())
        return named.empty() ? refused(name, "is neither an S3M, MOD or MTM module nor a music.dat",
                                       "choose one of those")
                             : refused(name, notNamed, kWhatWorks);
    if (const std::string refusal = music::loaderRefusal(file); !refusal.empty())
        return named.empty() ? refused(name, "is a damaged music.dat (" + reasonOf(refusal) + ")",
                                       "choose another music.dat, or an S3M, MOD or MTM module")
                             : refused(name, notNamed, kWhatWorks);
    static const char* const types[] = {"S3M-type", "MOD-type", "MTM-type"};
    return playable(file, std::string(name),
                    std::string("music.dat (") + types[static_cast<int>(*reader.type())] + ")");
}

}  // namespace frontend::web
