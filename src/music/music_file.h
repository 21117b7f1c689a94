#pragma once
// A file someone hands over as music: what it holds, said in a few words, and the image the show
// plays from it (a module converted on the way, or an image checked by the kit's own loader).

#include <cstdint>
#include <string>
#include <vector>

namespace music {

// The kind of file the bytes are when it is something the converter does not take, by its
// signature: "an XM module", "an IT module", "a PNG picture", ...; empty when it is none of the
// kinds known here (it may still be an image or a module the converter takes).
std::string foreignKindOf(const std::vector<std::uint8_t>& file);

// Empty when the file may be a module image; otherwise one sentence, starting with `name`,
// saying what the file is and what to do with it instead (convert a module first).
std::string notAnImageProblem(const std::vector<std::uint8_t>& file, const std::string& name);

struct PlayableMusic {
    std::vector<std::uint8_t> image;
    std::string kind;  // "module image", "S3M module", "MOD module (8 channels)", ...
};

// The image the show plays from a file given as its music: an S3M, MOD or MTM module is converted
// as `ntcarn-music convert` converts it, an image is taken as it is; either way the kit's loader
// must take the image. Anything else throws ConvertError with one sentence, starting with
// `name`, that says what the file is and what would play.
PlayableMusic playableMusic(const std::vector<std::uint8_t>& file, const std::string& name);

}  // namespace music
