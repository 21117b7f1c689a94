/*
 * Runs the whole show inside the test process, on a machine made for that run, and gathers its
 * output, events and final screen into one Outcome. A test first creates a ScratchFolder, which
 * makes an empty folder the current directory, puts a music image there if the case needs one, and
 * then calls runInHere. The current directory belongs to the whole process, so scratch folders
 * must be destroyed in the reverse order of their creation.
 */
#include "run_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

#include "app/program.h"
#include "sound/image_builder.h"

namespace show_test {

ScratchFolder::ScratchFolder() : previous_(std::filesystem::current_path()) {
    // The process id keeps test programs that run side by side apart; the counter does the same
    // for folders within one process.
    static std::atomic<int> serial{0};
    path_ = std::filesystem::temp_directory_path() /
            ("ntcarn-show-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    std::filesystem::create_directories(path_);
    std::filesystem::current_path(path_);
}

ScratchFolder::~ScratchFolder() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

void ScratchFolder::writeMusic(const std::vector<std::uint8_t>& bytes) const {
    std::ofstream file(path_ / "music.dat", std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

Outcome runInHere(const std::vector<std::string>& dosArgs) {
    machine::Machine m;
    Outcome outcome;
    m.onStdout = [&](std::string_view bytes) { outcome.out += bytes; };
    m.onStderr = [&](std::string_view bytes) { outcome.out += bytes; };
    m.onTrace = [&](const machine::TraceEvent& e) {
        // An event without a name is stored bare, so a test compares with "exit" and not with
        // "exit" and a trailing space.
        outcome.events.push_back(e.name.empty() ? e.event : e.event + " " + e.name);
    };
    const machine::ProgramResult result = app::showProgram(dosArgs, std::nullopt)(m);
    outcome.exitCode = result.exitCode;
    outcome.leftOnTerminal = result.leftOnTerminal;
    outcome.mode = m.mode;
    outcome.text.assign(m.text.begin(), m.text.begin() + machine::textVisibleBytes);
    outcome.cursor = m.cursor;
    return outcome;
}

std::vector<std::uint8_t> tinyModuleImage() {
    sound::ImageContents contents;
    contents.mpID = 0;
    contents.numChannels = 4;
    contents.orders = {0};
    sound::ImageInstrument instrument;
    instrument.sample = std::vector<std::uint8_t>(64, 128);
    contents.instruments = {instrument};
    contents.patterns = {sound::packS3mPattern(
        std::vector<std::array<sound::S3mCell, 32>>(sound::rowsPerPattern), contents.numChannels)};
    return sound::buildModuleImage(contents);
}

}  // namespace show_test
