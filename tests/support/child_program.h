#pragma once
// Runs one of the built programs as a child process, the way a user's shell would, for tests
// that look at what it leaves behind: in a folder of the test's own, with its standard error
// kept in a file there, its standard output caught through a pipe (or thrown away), an optional
// limit on the size of the files it writes, and a watchdog alarm that turns a hang into a
// failed run.
//
// Header-only and shared by the test programs of several folders: each includes it by its
// path from the test's own folder.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct ChildSetup {
    std::filesystem::path folder;                                  // where the program runs
    std::vector<std::pair<std::string, std::string>> environment;  // set in the child only
    std::optional<rlim_t> fileSizeLimit;  // writes past it fail as on a full disk
    bool catchStdout = false;             // otherwise standard output goes nowhere
};

struct ChildRun {
    int exitCode = -1;  // -1 when a signal ended it
    int signal = 0;     // the signal that ended it, or 0
    std::string out, err;
};

class ChildProgram {
  public:
    ChildProgram(const std::string& program, const std::vector<std::string>& args, ChildSetup setup)
        : setup_(std::move(setup)), errors_(setup_.folder / ".child-errors.txt") {
        int pipeEnds[2] = {-1, -1};
        if (setup_.catchStdout && ::pipe(pipeEnds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            for (const auto& [name, value] : setup_.environment)
                ::setenv(name.c_str(), value.c_str(), 1);
            if (setup_.catchStdout) {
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
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;
    ~ChildProgram() {
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }

    pid_t pid() const { return pid_; }

    // Waits for the end; standard output is read meanwhile, so a full pipe never stalls it.
    ChildRun wait() {
        ChildRun run;
        if (out_ >= 0) {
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
        std::ifstream errors(errors_);
        run.err.assign(std::istreambuf_iterator<char>(errors), {});
        std::filesystem::remove(errors_);
        return run;
    }

  private:
    ChildSetup setup_;
    std::filesystem::path errors_;
    pid_t pid_ = -1;
    int out_ = -1;
    bool waited_ = false;
};

// Runs the program to its end.
inline ChildRun runChild(const std::string& program, const std::vector<std::string>& args,
                         ChildSetup setup) {
    return ChildProgram(program, args, std::move(setup)).wait();
}

}  // namespace test_support
