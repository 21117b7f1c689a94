#pragma once
// Files a run writes (sound, frames, traces, video) never harm what their name points at.
//
// A regular file, or a name that does not exist yet, is written whole or not at all: the bytes go
// to a temporary file of a unique name in the same folder, are flushed and synced, and the file
// is renamed over its name only once every write has succeeded; a failure removes it, and a file
// of the same name that was there before is kept. A symlink is followed and its target written
// that way; the link stays a link. A name that exists and is not a regular file (a device such as
// a terminal or the null device, a FIFO, a pipe) is opened and written directly, never replaced:
// what it receives cannot be taken back, so a failure there is reported and nothing more. A
// folder is refused. "-" is standard output, written directly.
//
// Nothing waits past a stop signal (see stop_signals.h): opening a FIFO that has no reader yet
// waits for one or for the signal, and a write to a reader that takes nothing more gives up half a
// second after the signal, so that the run can still finish its other files.
//
// A run whose output failed ends with its own exit code, so a full disk is never mistaken for a
// finished recording.

#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "frontend/files/exit_codes.h"

namespace frontend {

// The name that stands for standard output where an output takes it.
inline constexpr const char* kStandardOutputName = "-";

// "cannot write PATH: REASON", REASON from errno's value.
std::string writeFailure(const std::string& path, int error);

// When a file written whole reaches the disk. Before its rename by default, so that after a power
// cut its name holds the old file or the whole new one. A writer of thousands of small files (a
// capture's frames) syncs them all at once instead, with syncFolder() at its end: one sync a file
// made capturing the whole show three to nine times slower.
enum class Durability { SyncBeforeRename, SyncedByCaller };

class OutputFile {
  public:
    explicit OutputFile(std::string path, Durability durability = Durability::SyncBeforeRename);
    ~OutputFile();  // an unfinished temporary file is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& path() const { return path_; }

    // Opens the temporary file (or the device, FIFO or pipe) as a stdio stream.
    bool open(std::string* error);
    std::FILE* stream() const { return stream_; }
    // Whether written bytes can be written over again (a header filled in at the end): true for a
    // file written whole, false for anything written directly.
    bool rewritable() const { return stream_ && !direct_; }
    bool write(const void* bytes, std::size_t count, std::string* error);
    // The reason of the first write that failed, for writers whose own error path loses it (a
    // muxer's); empty while none has.
    const std::string& firstWriteError() const { return firstWriteError_; }
    // The reason of a failed write to stream(), errno's value given: "cannot write PATH: ...", or
    // that a reader took nothing more after a stop signal.
    std::string failure(int error) const;

    // Flushes and closes the stream; a file written whole is synced and moved to its name. False
    // and a reason on any failure, and the temporary file is gone.
    bool commit(std::string* error);
    // Drops the file: the temporary one is removed, a device or pipe is closed.
    void discard();

  private:
    bool openDirect(const std::string& name, bool fifo, std::string* error);
    bool openTemporary(std::string* error);

    std::string path_;       // as the user gave it
    std::string target_;     // the file that ends up holding the bytes (a link's target)
    std::string temporary_;  // where the bytes go until commit(); empty when written directly
    int slot_ = -1;          // the temporary file's place in the list an interruption removes
    std::optional<mode_t> keptMode_;  // the permissions of the file being replaced
    std::string firstWriteError_;
    std::FILE* stream_ = nullptr;
    struct DirectOutput;
    DirectOutput* directOutput_ = nullptr;  // owned by stream_, which writes through it
    Durability durability_;
    bool direct_ = false;
    bool committed_ = false;
};

// Puts everything written to the file system holding folder on the disk, for writers whose files
// are synced by the caller; false and the reason when that fails.
bool syncFolder(const std::string& folder, std::string* error);

// Removes every temporary file an OutputFile has open, at once. Safe to call from a signal
// handler: it is what a second interrupt does before the process ends.
void removeTemporaryFilesNow();
// The same, and one line on standard error naming the files removed, as the program's own.
void removeTemporaryFilesAndSay();

// Where a path leads, for telling whether two names are one file: the device and inode of an
// existing file (links followed), or those of the folder a new file would be made in and its name.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string newName;  // empty for a file that exists
    bool characterDevice = false;
    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && newName == other.newName;
    }
};
std::optional<FileIdentity> identifyFile(const std::string& path);

// Whether an output of this name is written directly, as a stream (standard output, a device, a
// FIFO, a pipe), rather than whole under its name.
bool writtenDirectly(const std::string& path);

// Whether the name leads to the process's standard output (a pipe, a FIFO, /proc/self/fd/1, the
// same file), so that the program's own text must go elsewhere.
bool namesStandardOutput(const std::string& path);

// A file a run reads or writes, with the option or argument that names it.
struct NamedFile {
    std::string role;  // such as "--wav" or "the module image"
    std::string path;
};

// The refusal when an output names the same file as an input or as another output; nothing when
// every output is a file of its own. Character devices (a terminal, the null device) may take
// several outputs; they are never replaced.
std::optional<std::string> sharedFileRefusal(const std::vector<NamedFile>& inputs,
                                             const std::vector<NamedFile>& outputs);

}  // namespace frontend
