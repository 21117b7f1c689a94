#pragma once
// Keeps the lines libraries write to standard error off the terminal.

namespace frontend {

// Libraries that SDL loads while it starts a subsystem or opens a device write lines of their
// own to standard error: the Wayland client about a missing XDG_RUNTIME_DIR, the audio libraries
// about devices and servers that are not there, which is the normal case on a machine without a
// display or sound. SDL reports every failure through SDL_GetError, and the program says what it
// means in its own words; so while one of these lives, standard error (file descriptor 2, which
// the libraries write to directly) goes to /dev/null, and afterwards back where it went before.
// Other threads' lines in that moment are lost too: it is kept to single SDL calls made before
// the program's own threads have anything to say.
class LibraryOutputMuted {
  public:
    LibraryOutputMuted();
    ~LibraryOutputMuted();
    LibraryOutputMuted(const LibraryOutputMuted&) = delete;
    LibraryOutputMuted& operator=(const LibraryOutputMuted&) = delete;

  private:
    int saved_ = -1;  // where standard error went, while it is muted
};

}  // namespace frontend
