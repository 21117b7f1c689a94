// Detection on the window's audio output: a card answers only when a device really opens, and a
// machine without one runs the whole show on No Sound without a word from the audio libraries.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "frontend/live/sdl_audio_out.h"
#include "sound/devices/cards.h"
#include "sound/kit_state.h"

namespace {

namespace fs = std::filesystem;

// SDL's file-writing audio driver stands in for the host: it opens when its file can be
// written and fails to open, after starting, when it cannot, as a machine without a sound
// device does.
class DiskAudio : public ::testing::Test {
  protected:
    void useFile(const std::string& path) {
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("SDL_AUDIODRIVER");
        ::unsetenv("SDL_DISKAUDIOFILE");
    }
};

TEST_F(DiskAudio, DetectionFindsACardOnlyWhenTheOutputReallyOpens) {
    const fs::path writable =
        fs::temp_directory_path() / ("ntcarn-disk-" + std::to_string(getpid()));
    const struct {
        const char* what;
        std::string file;
        sound::cards::DeviceId found;
    } cases[] = {
        {"an output that opens", writable.string(), sound::cards::DeviceId::Gus},
        {"an output that starts but never opens", "/nonexistent/ntcarn/out.raw",
         sound::cards::DeviceId::NoSound},
    };
    for (const auto& c : cases) {
        useFile(c.file);
        frontend::SdlAudioOut audio;
        EXPECT_EQ(sound::detectCardType(audio), sound::cards::firstCardOf(c.found)) << c.what;
    }
    fs::remove(writable);
}

// Runs on a scratch copy of the bundled music with standard error caught at its descriptor, so
// that anything the audio libraries print is seen.
TEST_F(DiskAudio, WithoutAnOutputNoSoundIsPreselectedAndTheShowCompletesQuietly) {
    const fs::path dir = fs::temp_directory_path() / ("ntcarn-quiet-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(NTCARN_SOURCE_DIR) / "assets" / "music.dat", dir / "music.dat",
                  fs::copy_options::overwrite_existing);
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    useFile("/nonexistent/ntcarn/out.raw");

    std::fflush(stderr);
    const int savedStderr = ::dup(STDERR_FILENO);
    std::FILE* caught = std::tmpfile();
    ASSERT_NE(caught, nullptr);
    ::dup2(::fileno(caught), STDERR_FILENO);

    machine::Machine m;  // virtual time: the whole show in a moment
    frontend::SdlAudioOut audio;
    m.audio = &audio;
    std::string out;
    std::vector<std::string> events;
    m.onStdout = [&](std::string_view bytes) { out += bytes; };
    m.onTrace = [&](const machine::TraceEvent& e) { events.push_back(e.event); };
    const int exitCode = app::showProgram({}, std::nullopt)(m).exitCode;

    std::fflush(stderr);
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);
    std::string printed(static_cast<std::size_t>(std::ftell(caught)), '\0');
    std::rewind(caught);
    printed.resize(std::fread(printed.data(), 1, printed.size(), caught));
    std::fclose(caught);
    fs::current_path(previous);
    fs::remove_all(dir);

    EXPECT_EQ(exitCode, 0);
    const machine::Bind ranOn(m);  // the run's kit settings are read from its machine
    EXPECT_EQ(sound::kitSettings().cardType,
              sound::cards::firstCardOf(sound::cards::DeviceId::NoSound))
        << "Enter took the preselected card";
    EXPECT_EQ(events.back(), "exit");
    EXPECT_EQ(printed, "") << "nothing on standard error";
}

}  // namespace
