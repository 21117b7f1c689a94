#pragma once
// The program on a pseudo-terminal, as a user's terminal would run it: its output read back, keys
// typed, signals sent, the terminal resized, and its settings compared after the program is gone.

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
#include <utility>
#include <vector>

namespace ntcarn_test {

inline constexpr std::string_view kAlternateScreen = "\x1b[?1049h";
inline constexpr std::string_view kMainScreen = "\x1b[?1049l";
inline constexpr std::string_view kCursorShown = "\x1b[?25h";

// The program on a pseudo-terminal of 80 x 25 cells. The test keeps the terminal's own end open
// too, so its settings can be read after the program is gone.
// What the program is started with; by default the part three scene on an xterm of 80 x 25
// cells.
struct Start {
    std::vector<std::string> args = {"--tty", "--scene", "part3"};
    std::vector<std::pair<std::string, std::string>> environment = {{"TERM", "xterm-256color"}};
    int columns = 80, rows = 25;
    bool stdinRedirected = false;  // standard input from an empty file instead of the terminal
};

class ProgramOnTerminal {
  public:
    explicit ProgramOnTerminal(const Start& start = {}) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(start.columns);
        size.ws_row = static_cast<unsigned short>(start.rows);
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
            if (start.stdinRedirected) {
                const int empty = open("/dev/null", O_RDONLY);
                dup2(empty, 0);
            } else {
                dup2(slave_, 0);
            }
            dup2(slave_, 1);
            dup2(slave_, 2);
            if (chdir(folder_.c_str()) != 0) _exit(126);
            setenv("SDL_AUDIODRIVER", "dummy", 1);  // no host audio: "No Sound", quickly
            // SDL's audio subsystem keeps an allocation of its own past its shutdown; a leak
            // report would replace the exit code this test reads.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            unsetenv("COLORTERM");
            for (const auto& [name, value] : start.environment)
                setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> argv = {const_cast<char*>("ntcarn")};
            for (const std::string& arg : start.args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(binary.c_str(), argv.data());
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
        // A program that does not end in 30 s is a failure, not a test that hangs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                exited_ = true;
                return -1;
            }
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

}  // namespace ntcarn_test
