#pragma once
// Runs one of the built programs as a child process, the way a user's shell would, for tests
// that look at what it leaves behind: in a folder of the test's own, with its standard error
// kept in a file there, its standard output caught through a pipe (or thrown away) or a
// pseudo-terminal as its own terminal, an optional limit on the size of the files it writes, and
// a watchdog alarm that turns a hang into a failed run.
//
// Header-only and shared by the test programs of several folders: each includes it by its
// path from the test's own folder.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

struct ChildSetup {
    std::filesystem::path folder;                                  // where the program runs
    std::vector<std::pair<std::string, std::string>> environment;  // set in the child only
    std::optional<rlim_t> fileSizeLimit;  // writes past it fail as on a full disk
    bool catchStdout = false;             // otherwise standard output goes nowhere
    // A pseudo-terminal of 80 x 25 cells as its controlling terminal, standard input and output;
    // what it writes there is kept as its output.
    bool onTerminal = false;
};

struct ChildRun {
    int exitCode = -1;  // -1 when a signal ended it
    int signal = 0;     // the signal that ended it, or 0
    std::string out, err;
    bool terminalRestored = true;  // on a terminal: its settings at the end are those it had
};

class ChildProgram {
  public:
    ChildProgram(const std::string& program, const std::vector<std::string>& args, ChildSetup setup)
        : setup_(std::move(setup)), errors_(setup_.folder / ".child-errors.txt") {
        int pipeEnds[2] = {-1, -1};
        if (setup_.catchStdout && ::pipe(pipeEnds) != 0) return;
        if (setup_.onTerminal) {
            winsize size{};
            size.ws_col = 80;
            size.ws_row = 25;
            if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
            ::tcgetattr(slave_, &before_);
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            for (const auto& [name, value] : setup_.environment)
                ::setenv(name.c_str(), value.c_str(), 1);
            if (setup_.onTerminal) {
                ::setsid();
                ::ioctl(slave_, TIOCSCTTY, 0);
                ::dup2(slave_, STDIN_FILENO);
                ::dup2(slave_, STDOUT_FILENO);
                ::close(master_);
                ::close(slave_);
            } else if (setup_.catchStdout) {
                ::dup2(pipeEnds[1], STDOUT_FILENO);
                ::close(pipeEnds[0]);
                ::close(pipeEnds[1]);
            } else if (!std::freopen("/dev/null", "w", stdout)) {
                ::_exit(120);
            }
            if (!std::freopen(errors_.c_str(), "w", stderr) || ::chdir(setup_.folder.c_str()) != 0)
                ::_exit(120);
            if (setup_.fileSizeLimit) {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{*setup_.fileSizeLimit, *setup_.fileSizeLimit};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(121);
            }
            ::alarm(120);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(122);
        }
        if (setup_.catchStdout) {
            ::close(pipeEnds[1]);
            out_ = pipeEnds[0];
        }
        // The terminal is read all along: a program blocked writing to a full terminal never ends.
        if (setup_.onTerminal)
            reader_ = std::thread([this] {
                while (!stopReading_) drainTerminal(100);
            });
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;
    ~ChildProgram() {
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        for (int fd : {master_, slave_})
            if (fd >= 0) ::close(fd);
    }

    pid_t pid() const { return pid_; }

    // Sends it a signal, unless it has been waited for.
    void stop(int signal) {
        if (pid_ > 0 && !waited_) ::kill(pid_, signal);
    }

    // The next line it writes on standard output (when caught), without its newline; none if
    // standard output ends or the limit passes first.
    std::optional<std::string> readLine(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const std::size_t end = lineRead_.find('\n');
            if (end != std::string::npos) {
                std::string line = lineRead_.substr(0, end);
                lineRead_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (out_ < 0 || left.count() <= 0) return std::nullopt;
            pollfd wanted{out_, POLLIN, 0};
            if (::poll(&wanted, 1, static_cast<int>(left.count())) <= 0) continue;
            char block[256];
            const ssize_t got = ::read(out_, block, sizeof block);
            if (got <= 0) return std::nullopt;
            lineRead_.append(block, static_cast<std::size_t>(got));
        }
    }

    // Waits for the end; standard output is read meanwhile, so a full pipe never stalls it.
    ChildRun wait() {
        ChildRun run;
        if (out_ >= 0) {
            run.out = std::move(lineRead_);
            char block[4096];
            for (ssize_t got; (got = ::read(out_, block, sizeof block)) > 0;)
                run.out.append(block, static_cast<std::size_t>(got));
            ::close(out_);
            out_ = -1;
        }
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) {
            if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
        }
        waited_ = true;
        if (reader_.joinable()) {
            stopReading_ = true;
            reader_.join();
            while (drainTerminal(0)) {
            }
            run.out = terminalOutput_;
            termios after{};
            ::tcgetattr(slave_, &after);
            run.terminalRestored =
                after.c_iflag == before_.c_iflag && after.c_oflag == before_.c_oflag &&
                after.c_cflag == before_.c_cflag && after.c_lflag == before_.c_lflag &&
                std::memcmp(after.c_cc, before_.c_cc, sizeof after.c_cc) == 0;
        }
        std::ifstream errors(errors_);
        run.err.assign(std::istreambuf_iterator<char>(errors), {});
        std::filesystem::remove(errors_);
        return run;
    }

    // Waits until the program has written this text on its terminal; false if it has not within
    // the limit.
    bool waitForTerminal(const std::string& text, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            {
                const std::lock_guard lock(outputMutex_);
                if (terminalOutput_.find(text) != std::string::npos) return true;
            }
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Types on its terminal.
    void type(const std::string& bytes) {
        if (master_ >= 0 && ::write(master_, bytes.data(), bytes.size()) < 0) return;
    }

  private:
    // Whether anything was there to read.
    bool drainTerminal(int waitMs) {
        pollfd wanted{master_, POLLIN, 0};
        if (::poll(&wanted, 1, waitMs) <= 0) return false;
        char block[65536];
        const ssize_t got = ::read(master_, block, sizeof block);
        if (got > 0) {
            const std::lock_guard lock(outputMutex_);
            terminalOutput_.append(block, static_cast<std::size_t>(got));
        }
        return got > 0;
    }

    ChildSetup setup_;
    std::filesystem::path errors_;
    pid_t pid_ = -1;
    int out_ = -1;
    std::string lineRead_;  // read by readLine past the line it returned
    bool waited_ = false;
    int master_ = -1, slave_ = -1;  // the pseudo-terminal's two ends
    termios before_{};
    std::thread reader_;
    std::atomic<bool> stopReading_{false};
    std::mutex outputMutex_;  // the reader appends while a test looks
    std::string terminalOutput_;
};

// Runs the program to its end.
inline ChildRun runChild(const std::string& program, const std::vector<std::string>& args,
                         ChildSetup setup) {
    return ChildProgram(program, args, std::move(setup)).wait();
}

}  // namespace test_support
