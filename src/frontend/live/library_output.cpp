#include "frontend/live/library_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace frontend {

// Muting is a courtesy: where a step of it fails, the libraries' lines show as they would have.
LibraryOutputMuted::LibraryOutputMuted() {
    std::fflush(stderr);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_ >= 0 && ::dup2(null, STDERR_FILENO) < 0) {
        ::close(saved_);
        saved_ = -1;
    }
    ::close(null);
}

LibraryOutputMuted::~LibraryOutputMuted() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
}

}  // namespace frontend
