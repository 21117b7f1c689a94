#pragma once
// A visitor's own music, judged the moment it is chosen: a tracker module is converted as
// `ntcarn-music convert` does, a module image is held to the loader's own rules, and what cannot
// play is refused with one sentence that says what the file is and what would work. The page
// has no one to read an error line 30 seconds into the show.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace frontend::web {

struct MusicVerdict {
    bool playable = false;
    std::string refusal;              // one sentence, when not playable
    std::vector<std::uint8_t> image;  // the music.dat to play, when playable
    std::string title;                // the song's name, or the file's when the image has none
    std::string type;    // "S3M module", "MOD module (8 channels)", "music.dat (MOD-type)"
    double seconds = 0;  // one pass of the song; 0 when it never comes round again
};

// file holds the chosen file's bytes, fileBytes its size: a file too large to take is refused by
// its size alone, without reading it.
MusicVerdict judgeMusic(const std::vector<std::uint8_t>& file, std::uint64_t fileBytes,
                        std::string_view name);

}  // namespace frontend::web
