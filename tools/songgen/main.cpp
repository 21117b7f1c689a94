// Writes the show's song: ntcarn-songgen OUT writes music.dat, --s3m FILE the same song as a
// Scream Tracker 3 module for ordinary players.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/cli/command_line.h"
#include "ntcarn_version.h"
#include "s3m_export.h"
#include "song.h"

namespace {

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file)
        std::fprintf(stderr, "ntcarn-songgen: cannot write %s: %s\n", path.c_str(),
                     errno ? std::strerror(errno) : "the write failed");
    return static_cast<bool>(file);
}

int badArguments(const std::string& problem) {
    std::fprintf(stderr, "ntcarn-songgen: %s\nTry 'ntcarn-songgen --help' for more information.\n",
                 problem.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    frontend::CommandLine app("ntcarn-songgen", "[OUT] [--s3m=FILE]",
                              "Writes the show's song: OUT as a module image (music.dat), and "
                              "with --s3m the same song as an S3M module for other players.");
    app.addVersion(ntcarn::versionText("ntcarn-songgen"));
    app.addOption("--s3m", "FILE", "also write the song as an S3M module");
    app.keepOthers();
    if (const auto problem = app.parse(argc, argv))
        return problem->empty() ? 0 : badArguments(*problem);
    const std::vector<std::string>& extras = app.extras();
    if (extras.size() > 1) return badArguments("one OUT at most, not " + extras[1] + " too");
    if (!extras.empty() && extras[0].starts_with("-") && extras[0] != "-")
        return badArguments("unknown option " + extras[0]);
    const std::string imagePath = extras.empty() ? "" : extras[0];
    const std::string s3mPath = app.value("--s3m").value_or("");
    if (imagePath.empty() && s3mPath.empty())
        return badArguments("nothing to write: give OUT or --s3m");
    bool ok = true;
    if (!imagePath.empty()) ok = writeFile(imagePath, songgen::makeMusicImage()) && ok;
    if (!s3mPath.empty())
        ok = writeFile(s3mPath, songgen::exportS3m(songgen::makeSong(), "Nightcarnival")) && ok;
    return ok ? 0 : 1;
}
