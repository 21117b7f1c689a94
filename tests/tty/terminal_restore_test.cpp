// The terminal is given back as it was however the run ends: the program runs on a
// pseudo-terminal, is sent a signal or a control key, and the terminal's bytes and settings are
// read back.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

namespace {

constexpr std::string_view kAlternateScreen = "\x1b[?1049h";
constexpr std::string_view kMainScreen = "\x1b[?1049l";
constexpr std::string_view kCursorShown = "\x1b[?25h";

// The program on a pseudo-terminal of 80 x 25 cells. The test keeps the terminal's own end open
// too, so its settings can be read after the program is gone.
class ProgramOnTerminal {
  public:
    ProgramOnTerminal() {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 25;
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
        tcgetattr(slave_, &before_);
        const std::string binary = std::string(NTCARN_BINARY_DIR) + "/ntcarn";
        // An empty folder: no music.dat, so the scene runs silent.
        folder_ =
            std::filesystem::temp_directory_path() / ("ntcarn-tty-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            dup2(slave_, 0);
            dup2(slave_, 1);
            dup2(slave_, 2);
            if (chdir(folder_.c_str()) != 0) _exit(126);
            setenv("SDL_AUDIODRIVER", "dummy", 1);  // no host audio: "No Sound", quickly
            // SDL's audio subsystem keeps an allocation of its own past its shutdown; a leak
            // report would replace the exit code this test reads.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            execl(binary.c_str(), "ntcarn", "--tty", "--scene", "part3", nullptr);
            _exit(127);
        }
        fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~ProgramOnTerminal() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {master_, slave_})
            if (fd >= 0) close(fd);
        std::filesystem::remove_all(folder_);
    }

    // Reads what the program writes until `text` shows up after `from`; false after 20 s.
    bool waitFor(std::string_view text, std::size_t from = 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (output_.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd wanted{master_, POLLIN, 0};
            if (poll(&wanted, 1, 100) > 0) drain();
        }
        return true;
    }
    int exitCode() {
        // The terminal is read meanwhile: a program blocked writing to a full terminal never
        // ends.
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            pollfd wanted{master_, POLLIN, 0};
            if (poll(&wanted, 1, 10) > 0) drain();
        }
        exited_ = true;
        drain();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
    void type(std::string_view bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // The terminal's new size; its foreground group gets SIGWINCH.
    void resize(int columns, int rows) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ioctl(slave_, TIOCSWINSZ, &size);
    }
    pid_t pid() const { return pid_; }
    const std::string& output() const { return output_; }
    // Whether the settings the terminal had before the program are back.
    bool settingsRestored() const {
        termios now{};
        tcgetattr(slave_, &now);
        return now.c_lflag == before_.c_lflag && now.c_iflag == before_.c_iflag &&
               now.c_oflag == before_.c_oflag;
    }
    // Whether the last thing the program did to the screen was to give it back.
    bool screenGivenBack() const {
        const std::size_t left = output_.rfind(kMainScreen);
        return left != std::string::npos && left > output_.rfind(kAlternateScreen) &&
               output_.find(kCursorShown, output_.rfind(kAlternateScreen)) != std::string::npos;
    }

  private:
    void drain() {
        char bytes[65536];
        for (ssize_t got; (got = read(master_, bytes, sizeof bytes)) > 0;)
            output_.append(bytes, static_cast<std::size_t>(got));
    }

    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    termios before_{};
    std::filesystem::path folder_;
    std::string output_;
};

// The picture is up: the alternate screen and then a frame with half blocks.
bool pictureUp(ProgramOnTerminal& program) {
    return program.waitFor(kAlternateScreen) && program.waitFor("▀");
}

TEST(TerminalRestore, EveryWayOutGivesTheTerminalBack) {
    struct Case {
        const char* what;
        int signal;         // sent to the program, or 0
        const char* typed;  // typed on the terminal, or nullptr
        int exitCode;
    } cases[] = {
        {"SIGTERM", SIGTERM, nullptr, 128 + SIGTERM}, {"Ctrl+C", 0, "\x03", 130},
        {"a hang-up", SIGHUP, nullptr, 128 + SIGHUP}, {"SIGQUIT", SIGQUIT, nullptr, 128 + SIGQUIT},
        {"Ctrl+\\", 0, "\x1c", 128 + SIGQUIT},        {"Esc, the show's own way out", 0, "\x1b", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramOnTerminal program;
        ASSERT_TRUE(pictureUp(program)) << program.output();
        ASSERT_FALSE(program.settingsRestored());  // raw mode while the picture is up
        if (c.signal) kill(program.pid(), c.signal);
        if (c.typed) program.type(c.typed);
        EXPECT_EQ(program.exitCode(), c.exitCode);
        EXPECT_TRUE(program.screenGivenBack());
        EXPECT_TRUE(program.settingsRestored());
    }
}

TEST(TerminalRestore, CtrlZGivesTheTerminalBackAndFgRedrawsTheWholePicture) {
    ProgramOnTerminal program;
    ASSERT_TRUE(pictureUp(program));
    // This program's group has no shell to stop it for (it is orphaned), so the kernel lets it
    // go on at once: exactly what fg does after a real stop.
    program.type("\x1a");
    ASSERT_TRUE(program.waitFor(kMainScreen));
    const std::size_t back = program.output().find(kMainScreen);
    ASSERT_TRUE(program.waitFor(kAlternateScreen, back));
    const std::size_t again = program.output().find(kAlternateScreen, back);
    // The whole picture again: the top-left cell is written, and so is the bottom-right.
    EXPECT_TRUE(program.waitFor("\x1b[1;1H", again));
    EXPECT_TRUE(program.waitFor("\x1b[25;", again));
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.exitCode(), 128 + SIGTERM);
    EXPECT_TRUE(program.screenGivenBack());
    EXPECT_TRUE(program.settingsRestored());
}

TEST(TerminalRestore, ResizeRedrawsAtTheNewSize) {
    ProgramOnTerminal program;
    ASSERT_TRUE(pictureUp(program));
    const std::size_t before = program.output().size();
    program.resize(100, 30);
    // Row 30 exists only in the new size, and a whole redraw writes it.
    EXPECT_TRUE(program.waitFor("\x1b[30;", before));
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.exitCode(), 128 + SIGTERM);
}

TEST(TerminalRestore, NoTerminalIsAClearError) {
    const std::string command = std::string(NTCARN_BINARY_DIR) +
                                "/ntcarn --tty --scene part3 2>&1 >/dev/null </dev/null; echo $?";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char bytes[256];
    for (std::size_t got; (got = std::fread(bytes, 1, sizeof bytes, pipe)) > 0;)
        output.append(bytes, got);
    pclose(pipe);
    EXPECT_EQ(output, "ntcarn: --tty needs a terminal on standard output\n3\n");
}

}  // namespace
