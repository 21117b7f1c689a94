#include "frontend/files/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "frontend/files/stop_signals.h"

namespace frontend {

namespace {

// New files get the permissions any program's new files get: read and write for everyone the
// umask allows. The umask can only be read by setting it, which is not safe while other threads
// create files, so it is read once here, before main starts any.
const mode_t kNewFileMode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}();

// The temporary files open now, kept where a signal handler can reach them without allocating or
// locking: a slot is filled before it is marked in use, and marked free before it is reused.
struct TemporarySlot {
    std::atomic<bool> inUse{false};
    char path[PATH_MAX + 16] = {};
    char name[PATH_MAX] = {};  // the output's name as the user gave it
};
std::array<TemporarySlot, 32> temporarySlots;

int rememberTemporary(const std::string& path, const std::string& name) {
    if (path.size() >= sizeof temporarySlots[0].path) return -1;
    for (std::size_t i = 0; i < temporarySlots.size(); ++i) {
        TemporarySlot& slot = temporarySlots[i];
        bool expected = false;
        // Claimed with the path still empty, so a handler running meanwhile unlinks nothing.
        if (!slot.inUse.compare_exchange_strong(expected, true)) continue;
        slot.path[0] = '\0';
        std::atomic_signal_fence(std::memory_order_seq_cst);
        const std::size_t nameBytes = std::min(name.size(), sizeof slot.name - 1);
        std::memcpy(slot.name, name.data(), nameBytes);
        slot.name[nameBytes] = '\0';
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        return static_cast<int>(i);
    }
    return -1;  // only the interrupt-time clean-up misses it; the file is still removed normally
}

void forgetTemporary(int index) {
    if (index < 0) return;
    temporarySlots[static_cast<std::size_t>(index)].path[0] = '\0';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    temporarySlots[static_cast<std::size_t>(index)].inUse.store(false);
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string leafOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where a chain of symlinks ends, for a name whose last link points at nothing yet (a dangling
// link is written through, as a shell's redirection writes through it). Links inside the folders
// are left to the system.
std::optional<std::string> followLinks(std::string path, int* error) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
        if (length < 0) {
            *error = errno;
            return std::nullopt;
        }
        target[length] = '\0';
        path = target[0] == '/' ? std::string(target) : folderOf(path) + "/" + target;
    }
    *error = ELOOP;
    return std::nullopt;
}

// Makes a rename in folder durable.
bool syncFolderEntry(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // Some file systems cannot sync a folder (EINVAL); the rename itself is still done.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return synced;
}

// After a stop signal a write to a reader that takes nothing gives up this long after the signal
// was first seen: the run's other files still get finished.
constexpr auto kGraceAfterStop = std::chrono::milliseconds(500);
std::atomic<std::int64_t> stopSeenAt{0};  // steady-clock nanoseconds; 0 before any was seen

std::int64_t steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Milliseconds a wait may still take: -1 for as long as it needs while no signal has come, what is
// left of the grace once one has, 0 when that is over.
int waitAllowed() {
    if (!stopSignalled()) return -1;
    std::int64_t seen = stopSeenAt.load();
    if (seen == 0) {
        const std::int64_t now = steadyNow();
        stopSeenAt.compare_exchange_strong(seen, now);
        if (seen == 0) seen = now;
    }
    const std::int64_t left =
        seen + std::chrono::nanoseconds(kGraceAfterStop).count() - steadyNow();
    return left <= 0 ? 0 : static_cast<int>(left / 1'000'000 + 1);
}

// Waits until fd takes bytes or reports an error, or a stop signal's grace is over (false).
bool waitWritable(int fd) {
    for (;;) {
        const int allowed = waitAllowed();
        if (allowed == 0) return false;
        pollfd waits[2] = {{fd, POLLOUT, 0}, {stopSignalFd(), POLLIN, 0}};
        // Once the signal has come, its descriptor stays readable: only the output is polled.
        const int count = allowed < 0 && waits[1].fd >= 0 ? 2 : 1;
        const int ready = ::poll(waits, static_cast<nfds_t>(count), allowed);
        if (ready < 0 && errno != EINTR) return true;  // the write says what is wrong
        if (ready > 0 && waits[0].revents != 0) return true;
    }
}

}  // namespace

// A device, FIFO or pipe written as a stdio stream through poll(), so that a reader that stops
// reading holds a write only until a stop signal: a FIFO the run opened itself is non-blocking
// and written in whole blocks, a descriptor shared with others (standard output) keeps its mode
// and is written a pipe's atomic block at a time once poll() says it takes bytes.
struct OutputFile::DirectOutput {
    int fd = -1;
    bool nonBlocking = false;
    bool stalled = false;  // gave up after a stop signal

    static ssize_t write(void* cookie, const char* bytes, std::size_t size) {
        auto& out = *static_cast<DirectOutput*>(cookie);
        std::size_t done = 0;
        while (done < size) {
            if (!out.nonBlocking && !out.ready()) break;
            const std::size_t chunk =
                out.nonBlocking ? size - done : std::min<std::size_t>(size - done, PIPE_BUF);
            const ssize_t written = ::write(out.fd, bytes + done, chunk);
            if (written > 0) {
                done += static_cast<std::size_t>(written);
                continue;
            }
            if (written < 0 && errno == EINTR) continue;
            if (written < 0 && errno == EAGAIN && out.ready()) continue;
            if (written == 0) errno = EIO;
            break;
        }
        if (done == size || done > 0) return static_cast<ssize_t>(done);
        return -1;
    }
    static int close(void* cookie) {
        auto* out = static_cast<DirectOutput*>(cookie);
        const int closed = ::close(out->fd);
        delete out;
        return closed;
    }

    bool ready() {
        if (waitWritable(fd)) return true;
        stalled = true;
        errno = ETIMEDOUT;
        return false;
    }
};

std::string writeFailure(const std::string& path, int error) {
    return "cannot write " + path + ": " + std::strerror(error);
}

OutputFile::OutputFile(std::string path, Durability durability)
    : path_(std::move(path)), durability_(durability) {}

OutputFile::~OutputFile() {
    if (!committed_) discard();
}

std::string OutputFile::failure(int error) const {
    if (directOutput_ && directOutput_->stalled)
        return "cannot finish " + path_ +
               ": its reader took nothing in the half second after the stop signal";
    return writeFailure(path_, error);
}

bool OutputFile::open(std::string* error) {
    if (path_.empty()) {
        *error = "cannot write an output with no name";
        return false;
    }
    if (path_ == kStandardOutputName) return openDirect("", false, error);
    struct stat info {};
    if (::stat(path_.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            *error = "cannot write " + path_ + ": it is a folder";
            return false;
        }
        if (!S_ISREG(info.st_mode)) return openDirect(path_, S_ISFIFO(info.st_mode), error);
        char* real = ::realpath(path_.c_str(), nullptr);
        if (!real) {
            *error = writeFailure(path_, errno);
            return false;
        }
        target_ = real;
        std::free(real);
        keptMode_ = info.st_mode & 07777;
        return openTemporary(error);
    }
    if (errno != ENOENT) {
        *error = writeFailure(path_, errno);
        return false;
    }
    int linkError = 0;
    const auto target = followLinks(path_, &linkError);
    if (!target) {
        *error = writeFailure(path_, linkError);
        return false;
    }
    target_ = *target;
    return openTemporary(error);
}

// A device, FIFO or pipe: opened as it is, never created or truncated. A FIFO that nobody reads
// yet refuses a non-blocking open; it is tried again until a reader comes or a stop signal does.
bool OutputFile::openDirect(const std::string& name, bool fifo, std::string* error) {
    direct_ = true;
    int fd = -1;
    if (name.empty()) {
        fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    } else {
        constexpr int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
        while ((fd = ::open(name.c_str(), flags)) < 0 && fifo && errno == ENXIO) {
            if (stopSignalled()) {
                *error = "stopped while " + path_ + " waited for a reader; nothing was written";
                return false;
            }
            pollfd stop{stopSignalFd(), POLLIN, 0};
            ::poll(&stop, stop.fd >= 0 ? 1 : 0, 20);
        }
        // A device is written as any program writes it; only a FIFO of the run's own stays
        // non-blocking, its open file shared with nobody.
        struct stat info {};
        if (fd >= 0 && (::fstat(fd, &info) != 0 ||
                        (!S_ISFIFO(info.st_mode) &&
                         ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0))) {
            *error = writeFailure(path_, errno);
            ::close(fd);
            return false;
        }
        fifo = fd >= 0 && S_ISFIFO(info.st_mode);
    }
    if (fd < 0) {
        *error = writeFailure(path_, errno);
        return false;
    }
    directOutput_ = new DirectOutput{fd, !name.empty() && fifo};
    stream_ = ::fopencookie(directOutput_, "wb",
                            {nullptr, &DirectOutput::write, nullptr, &DirectOutput::close});
    if (!stream_) {
        *error = writeFailure(path_, errno);
        DirectOutput::close(std::exchange(directOutput_, nullptr));
        return false;
    }
    return true;
}

bool OutputFile::openTemporary(std::string* error) {
    // NAME.XXXXXX.part: unique, so nothing of the same name is ever touched, and still plainly
    // an unfinished NAME to whoever lists the folder.
    std::string pattern = target_ + ".XXXXXX.part";
    const int fd = ::mkostemps(pattern.data(), 5, O_CLOEXEC);
    if (fd < 0) {
        *error = writeFailure(path_, errno);
        return false;
    }
    temporary_ = pattern;
    slot_ = rememberTemporary(temporary_, path_);
    stream_ = ::fdopen(fd, "wb");
    if (!stream_) {
        *error = writeFailure(path_, errno);
        ::close(fd);
        discard();
        return false;
    }
    return true;
}

bool OutputFile::write(const void* bytes, std::size_t count, std::string* error) {
    // Nothing to write may come with no buffer at all, which fwrite must not be given.
    if (count == 0 && stream_) return true;
    errno = 0;
    if (stream_ && std::fwrite(bytes, 1, count, stream_) == count) return true;
    *error = failure(errno != 0 ? errno : EIO);
    if (firstWriteError_.empty()) firstWriteError_ = *error;
    return false;
}

bool OutputFile::commit(std::string* error) {
    if (!stream_) {
        *error = writeFailure(path_, EBADF);
        discard();
        return false;
    }
    int failure = 0;
    auto note = [&failure](bool ok) {
        if (!ok && failure == 0) failure = errno != 0 ? errno : EIO;
    };
    errno = 0;
    note(std::fflush(stream_) == 0 && !std::ferror(stream_));
    const bool syncHere = !direct_ && durability_ == Durability::SyncBeforeRename;
    // On the disk before it takes the name: after a power cut the name holds the old file or the
    // whole new one, never an empty one.
    if (syncHere) note(::fsync(::fileno(stream_)) == 0);
    if (!direct_) note(::fchmod(::fileno(stream_), keptMode_.value_or(kNewFileMode)) == 0);
    // What a stalled reader made of the last bytes is known only while the stream is open.
    const std::string reason = failure != 0 ? this->failure(failure) : std::string();
    note(std::fclose(stream_) == 0);
    stream_ = nullptr;
    directOutput_ = nullptr;
    if (failure == 0 && !direct_) {
        note(std::rename(temporary_.c_str(), target_.c_str()) == 0);
        if (failure == 0) {
            forgetTemporary(slot_);
            slot_ = -1;
            temporary_.clear();
            if (syncHere) note(syncFolderEntry(folderOf(target_)));
        }
    }
    if (failure != 0) {
        *error = reason.empty() ? writeFailure(path_, failure) : reason;
        discard();
        return false;
    }
    committed_ = true;
    return true;
}

void OutputFile::discard() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    directOutput_ = nullptr;
    if (!temporary_.empty()) {
        forgetTemporary(slot_);
        slot_ = -1;
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool syncFolder(const std::string& folder, std::string* error) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::syncfs(fd) == 0;
    if (!synced) *error = writeFailure(folder, errno);
    if (fd >= 0) ::close(fd);
    return synced;
}

void removeTemporaryFilesNow() {
    for (TemporarySlot& slot : temporarySlots)
        if (slot.inUse.load() && slot.path[0] != '\0') ::unlink(slot.path);
}

void removeTemporaryFilesAndSay() {
    // Made up without allocating: this runs in a signal handler.
    char line[2048];
    std::size_t used = 0;
    auto add = [&](const char* text) {
        for (; *text && used < sizeof line - 2; ++text) line[used++] = *text;
    };
    std::size_t count = 0;
    for (TemporarySlot& slot : temporarySlots)
        if (slot.inUse.load() && slot.path[0] != '\0') ++count;
    add(program_invocation_short_name);
    add(count == 0 ? ": stopped at once; no unfinished file to remove"
                   : ": stopped at once; removed the unfinished ");
    std::size_t removed = 0;
    for (TemporarySlot& slot : temporarySlots) {
        if (!slot.inUse.load() || slot.path[0] == '\0') continue;
        ::unlink(slot.path);
        if (removed > 0) add(removed + 1 == count ? " and " : ", ");
        add(slot.name);
        ++removed;
    }
    line[used++] = '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, used);
}

std::optional<FileIdentity> identifyFile(const std::string& path) {
    if (path == kStandardOutputName) {
        struct stat info {};
        if (::fstat(STDOUT_FILENO, &info) != 0) return std::nullopt;
        return FileIdentity{info.st_dev, info.st_ino, {}, S_ISCHR(info.st_mode)};
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        return FileIdentity{info.st_dev, info.st_ino, {}, S_ISCHR(info.st_mode)};
    int linkError = 0;
    const auto target = followLinks(path, &linkError);
    if (!target || ::stat(folderOf(*target).c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino, leafOf(*target), false};
}

bool writtenDirectly(const std::string& path) {
    if (path == kStandardOutputName) return true;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

bool namesStandardOutput(const std::string& path) {
    const auto standardOutput = identifyFile(kStandardOutputName);
    return standardOutput && identifyFile(path) == standardOutput;
}

std::optional<std::string> sharedFileRefusal(const std::vector<NamedFile>& inputs,
                                             const std::vector<NamedFile>& outputs) {
    auto refusal = [](const NamedFile& output, const NamedFile& other) {
        return output.role + " (" + output.path + ") names the same file as " + other.role +
               (other.path == output.path ? std::string() : " (" + other.path + ")") +
               "; give it a file of its own";
    };
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const auto written = identifyFile(outputs[i].path);
        if (!written) continue;  // a name that cannot be written is reported when it is opened
        for (const NamedFile& input : inputs)
            if (identifyFile(input.path) == written) return refusal(outputs[i], input);
        if (written->characterDevice) continue;
        for (std::size_t j = 0; j < i; ++j)
            if (identifyFile(outputs[j].path) == written) return refusal(outputs[i], outputs[j]);
    }
    return std::nullopt;
}

}  // namespace frontend
