#include "music/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "frontend/files/output_file.h"
#include "sound/image_builder.h"
#include "sound/kit.h"
#include "sound/kit_state.h"
#include "sound/module_image.h"

namespace music {

namespace {

// The player type the image's mpID names; one that names none (or an image too short to hold
// it) ends the run with the error the loader gives a damaged header.
sound::ModuleType imageTypeOrKitError(const std::vector<std::uint8_t>& image) {
    const std::optional<sound::ModuleType> type = sound::ModuleImageReader(image).type();
    if (!type) sound::kitError(sound::kiterr::invalidModule);
    return *type;
}

}  // namespace

// Only a regular file is read: a pipe would block the open (it does not wait here), and a folder
// or a device is no module. The checks are made on what was opened, not on the name.
namespace {

// The file's first keep bytes (all of it when shorter), the refusals as readFile's.
std::vector<std::uint8_t> readFilePrefix(const std::string& path, std::uint64_t maxBytes,
                                         const char* kind, std::uint64_t keep);

}  // namespace

std::vector<std::uint8_t> readFile(const std::string& path, std::uint64_t maxBytes,
                                   const char* kind) {
    return readFilePrefix(path, maxBytes, kind, maxBytes);
}

std::vector<std::uint8_t> readImageFile(const std::string& path) {
    namespace layout = sound::image_layout;
    std::vector<std::uint8_t> image =
        readFilePrefix(path, kLargestImageBytes, "module image", layout::headerSize);
    const std::optional<sound::ImageHeader> header = sound::ModuleImageReader(image).header();
    if (!header) return image;                      // shorter than a header: the loader says so
    constexpr std::uint64_t largestBlock = 0xFFFF;  // a pattern's or a sample's 16-bit length
    const std::uint64_t instruments = header->numInstruments;
    const std::uint64_t largest = layout::headerSize + header->songLength +
                                  instruments * (layout::recordSize + 1 + largestBlock) +
                                  std::uint64_t{header->numPatterns} * (2 + largestBlock);
    return readFilePrefix(path, kLargestImageBytes, "module image", largest);
}

namespace {

std::vector<std::uint8_t> readFilePrefix(const std::string& path, std::uint64_t maxBytes,
                                         const char* kind, std::uint64_t keep) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (!regular || size > maxBytes) {
        ::close(fd);
        if (!regular) throw std::runtime_error(path + " is not a regular file");
        throw std::runtime_error(path + " holds " + std::to_string(size) +
                                 " bytes, more than any " + kind + " (at most " +
                                 std::to_string(maxBytes) + ")");
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(std::min(size, keep)));
    int error = 0;
    std::uint8_t block[65536];
    for (ssize_t got;
         bytes.size() < keep && (got = ::read(fd, block,
                                              static_cast<std::size_t>(std::min<std::uint64_t>(
                                                  sizeof block, keep - bytes.size())))) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        // A file that grows while it is read is held to the same limit.
        if (bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
            error = EFBIG;
            break;
        }
        bytes.insert(bytes.end(), block, block + got);
    }
    ::close(fd);
    if (error) throw std::runtime_error("cannot read " + path + ": " + std::strerror(error));
    return bytes;
}

}  // namespace

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    frontend::OutputFile out(path);
    std::string error;
    if (!out.open(&error) || !out.write(bytes.data(), bytes.size(), &error) || !out.commit(&error))
        throw OutputFailure(error);
}

std::string loaderRefusal(std::vector<std::uint8_t> image) {
    machine::Machine machine;
    std::string errorLine;
    machine.onStdout = [](std::string_view) {};
    machine.onStderr = [&](std::string_view text) { errorLine += text; };
    const machine::Bind bind(machine);
    try {
        sound::soundKitDefaults();
        sound::kitSettings().cardType = sound::cards::firstCardOf(sound::cards::DeviceId::NoSound);
        sound::soundKitInit();
        sound::TrackerPlayer& player = sound::runTrackerPlayer(imageTypeOrKitError(image));
        sound::Module* module = sound::loadModuleImage(image.data(), image.size(), &player);
        sound::freeModuleImage(module);
        sound::soundKitClose();
    } catch (const machine::ProgramExit&) {
        while (!errorLine.empty() && errorLine.back() == '\n') errorLine.pop_back();
        return errorLine.empty() ? "the kit ended the run" : errorLine;
    }
    return {};
}

KitSession::KitSession(machine::AudioOut& audio, const CardChoice& choice,
                       std::vector<std::uint8_t> image,
                       std::function<void(const sound::TickTrace&)> traceSink,
                       OtherPlayersRules otherRules)
    : bind_(machine_), image_(std::move(image)) {
    machine_.audio = &audio;
    sound::soundKitDefaults();
    sound::KitSettings& settings = sound::kitSettings();
    settings.cardType = choice.cardType;
    settings.mixingRateHz = choice.rateHz;
    settings.outputMode = choice.mode;
    sound::chosenInterpolation() = choice.interpolation;
    sound::soundKitInit();
    card().setWholeFrameTicks(otherRules.wholeFrameTicks);
    tracker_ = &sound::runTrackerPlayer(imageTypeOrKitError(image_));
    tracker_->setTraceSink(std::move(traceSink));
    tracker_->setFourChannelClockAlways(otherRules.fourChannelClockAlways);
    try {
        module_ = sound::loadModuleImage(image_.data(), image_.size(), tracker_);
        sound::soundKitPlay(module_, 0);
    } catch (...) {
        forgetPlayer();
        throw;
    }
}

KitSession::~KitSession() {
    sound::soundKitStop(module_);
    sound::freeModuleImage(module_);
    sound::soundKitClose();
    forgetPlayer();
}

// The kit's players outlive the session: leave nothing of this one's in them.
void KitSession::forgetPlayer() {
    tracker_->setTraceSink(nullptr);
    tracker_->setFourChannelClockAlways(false);
}

bool PassWatch::seenAgain(const sound::TickTrace& t) {
    if (t.tick != 0) return false;  // a pattern delay's extra ticks count on from the row's
    const std::size_t first = static_cast<std::size_t>(t.position) * sound::rowsPerPattern;
    const std::size_t key = first + static_cast<std::size_t>(t.row);
    if (key >= seen_.size()) seen_.resize(first + sound::rowsPerPattern, false);
    if (t.rowRepeated) {
        // A pattern loop went back to this row: the rows it repeats belong to this pass, so
        // they become unseen again, however often and however deeply the loops nest.
        std::fill(seen_.begin() + static_cast<std::ptrdiff_t>(key),
                  seen_.begin() + static_cast<std::ptrdiff_t>(first + sound::rowsPerPattern),
                  false);
    }
    if (seen_[key]) return true;
    seen_[key] = true;
    return false;
}

}  // namespace music
