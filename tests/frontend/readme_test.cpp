// What the README tells a user against what the built programs do: its option table against
// `ntcarn --help`, its exit-code table against the codes real runs end with, its layout table
// against the folders in the repository, every program's --version line, and the layer drawing of
// docs/architecture.md against the layers the build defines.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string bin = NTCARN_BINARY_DIR;

std::string readme() {
    std::ifstream in(fs::path(NTCARN_SOURCE_DIR) / "README.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The rows of the README table whose header line is `header`, each split into its cells.
std::vector<std::vector<std::string>> tableRows(const std::string& header) {
    std::istringstream in(readme());
    std::vector<std::vector<std::string>> rows;
    bool inTable = false;
    for (std::string line; std::getline(in, line);) {
        if (line == header) {
            inTable = true;
        } else if (inTable) {
            if (line.empty() || line[0] != '|') break;
            if (line.starts_with("|---")) continue;
            std::vector<std::string> cells;
            std::istringstream row(line.substr(1));
            for (std::string cell; std::getline(row, cell, '|');) {
                const auto first = cell.find_first_not_of(' ');
                const auto last = cell.find_last_not_of(' ');
                cells.push_back(first == std::string::npos ? ""
                                                           : cell.substr(first, last - first + 1));
            }
            rows.push_back(cells);
        }
    }
    return rows;
}

std::set<std::string> longOptionsIn(const std::string& text) {
    static const std::regex option("--[a-z][a-z-]*");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it)
        found.insert(it->str());
    return found;
}

struct Ran {
    int exitCode = -1;
    std::string out;  // standard output and standard error together
};

Ran run(const std::string& command) {
    Ran result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char chunk[4096];
    while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
        result.out.append(chunk, n);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

fs::path scratchFolder() {
    const fs::path dir =
        fs::temp_directory_path() / ("ntcarn-readme-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(Readme, OptionTableListsExactlyTheOptionsOfTheHelp) {
    const Ran help = run(bin + "/ntcarn --help");
    ASSERT_EQ(help.exitCode, 0) << help.out;
    // The help's own options are the ones its lines start with; the descriptions mention others.
    std::set<std::string> helpOptions;
    std::istringstream lines(help.out);
    static const std::regex optionLine(R"(^\s+(--[a-z][a-z-]*))");
    for (std::string line; std::getline(lines, line);)
        if (std::smatch m; std::regex_search(line, m, optionLine)) helpOptions.insert(m[1]);
    std::set<std::string> readmeOptions;
    for (const auto& row : tableRows("| option | effect |"))
        readmeOptions.merge(longOptionsIn(row.at(0)));
    ASSERT_GT(helpOptions.size(), 10u) << help.out;
    EXPECT_EQ(readmeOptions, helpOptions);
}

// Each row of the README's exit-code table is matched, by words of its own, with a run that must
// end with the code the row gives. The signal row is the terminal tests' (a run on a terminal).
TEST(Readme, ExitCodeTableGivesTheCodesRunsEndWith) {
    const fs::path dir = scratchFolder();
    fs::copy_file(
        fs::path(NTCARN_SOURCE_DIR) / "fuzz/findings/image/refused-cut-inside-the-patterns.dat",
        dir / "music.dat");
    const std::string in = "cd " + dir.string() + " && ";
    const std::string ntcarn = "timeout 120 " + bin + "/ntcarn ";
    const struct {
        const char* rowWords;
        std::string command;
    } cases[] = {
        {"build report", in + ntcarn + "/ver"},
        {"--version", in + ntcarn + "--version"},
        {"sound kit error", in + ntcarn + "--headless --seed 1"},  // a damaged music.dat
        {"bad option", in + ntcarn + "--no-such-option"},
        {"no window can be opened",
         in + "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + ntcarn + "--scene ending"},
        {"not a terminal", in + ntcarn + "--tty > out.txt"},
        {"could not be written", in + ntcarn + "--headless --seed 1 --wav no-folder/show.wav"},
    };
    const auto rows = tableRows("| exit code | when |");
    std::set<std::string> rowsRun;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rowWords);
        std::string code;
        for (const auto& row : rows)
            if (row.at(1).find(c.rowWords) != std::string::npos) code = row.at(0);
        ASSERT_FALSE(code.empty()) << "no row of the README's exit codes says this";
        rowsRun.insert(code);
        const Ran ran = run(c.command);
        EXPECT_EQ(std::to_string(ran.exitCode), code) << ran.out;
    }
    for (const auto& row : rows) {
        const bool checked = rowsRun.count(row.at(0)) > 0 || row.at(0).starts_with("128");
        EXPECT_TRUE(checked) << "no run checks the row of code " << row.at(0);
    }
    fs::remove_all(dir);
}

// Every folder of the sources, and every folder at the top, is in the layout table: as a row of
// its own, or named ("`players/`") in its parent's row.
TEST(Readme, LayoutTableListsEveryFolder) {
    std::map<std::string, std::string> rows;
    for (const auto& row : tableRows("| folder | what it is |")) {
        const std::string& folder = row.at(0);
        if (folder.size() > 2 && folder.front() == '`' && folder.back() == '`')
            rows[folder.substr(1, folder.size() - 2)] = row.at(1);
    }
    const fs::path root = NTCARN_SOURCE_DIR;
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        // Not the build folders and the README's recordings (both ignored by git).
        if (entry.is_directory() && name[0] != '.' && !name.starts_with("build") && name != "out")
            folders.push_back(fs::relative(entry.path(), root));
    }
    for (const char* top : {"src", "tools", "bench"})
        for (const auto& entry : fs::recursive_directory_iterator(root / top))
            if (entry.is_directory() && entry.path().filename() != "__pycache__")
                folders.push_back(fs::relative(entry.path(), root));
    ASSERT_GT(folders.size(), 20u);
    for (const fs::path& folder : folders) {
        const std::string name = folder.string();
        if (name == "src" || rows.count(name)) continue;
        const auto parent = rows.find(folder.parent_path().string());
        EXPECT_TRUE(parent != rows.end() && parent->second.find("`" + folder.filename().string() +
                                                                "/`") != std::string::npos)
            << name << " is not in the README's layout table";
    }
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A layer as "public uses · private uses", each list sorted, in the drawing's own names.
using Layers = std::map<std::string, std::string>;

std::string usesText(std::vector<std::string> publicUses, std::vector<std::string> privateUses) {
    auto joined = [](std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        std::string text;
        for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
        return text;
    };
    return joined(std::move(publicUses)) + " · " + joined(std::move(privateUses));
}

// The layers the build defines: every ntcarn_layer(...) call, and the app library's links.
Layers buildLayers() {
    const std::map<std::string, std::string> libraryNames = {
        {"PkgConfig::SDL2", "SDL2"},      {"PkgConfig::LIBAV", "libav"}, {"PNG::PNG", "libpng"},
        {"CLI11::CLI11", "CLI11"},        {"Threads::Threads", ""},      {"ntcarn_version", ""},
        {"PkgConfig::TINFO", "terminfo"}, {"${CMAKE_DL_LIBS}", ""},
    };
    auto drawingName = [&](const std::string& library) {
        if (library.rfind("ntcarn_", 0) == 0 && !libraryNames.count(library))
            return library.substr(7);
        const auto known = libraryNames.find(library);
        return known == libraryNames.end() ? library : known->second;
    };
    std::string text =
        fileText(fs::path(NTCARN_SOURCE_DIR) / "cmake" / "layers.cmake") +
        fileText(fs::path(NTCARN_SOURCE_DIR) / "src" / "frontend" / "web" / "web.cmake");
    text = std::regex_replace(text, std::regex("#[^\n]*"), "");
    Layers layers;
    const std::regex call(
        R"re(ntcarn_layer\(([^)]*)\)|target_link_libraries\((ntcarn_app [^)]*)\))re");
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
        std::istringstream words((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
        std::string name, word;
        words >> name;
        if ((*it)[1].matched) words >> word;  // the folder
        std::vector<std::string> uses[2];
        int list = -1;
        while (words >> word) {
            if (word == "PUBLIC" || word == "PRIVATE" || word == "NATIVE_ONLY") {
                list = word == "PUBLIC" ? 0 : word == "PRIVATE" ? 1 : -1;
            } else if (list >= 0 && !drawingName(word).empty()) {
                uses[list].push_back(drawingName(word));
            }
        }
        layers[drawingName(name)] = usesText(uses[0], uses[1]);
    }
    return layers;
}

// The drawing: the first fenced block of docs/architecture.md, a layer a line.
Layers drawnLayers() {
    const std::string doc = fileText(fs::path(NTCARN_SOURCE_DIR) / "docs" / "architecture.md");
    const std::size_t start = doc.find("```\n") + 4;
    std::istringstream in(doc.substr(start, doc.find("```", start) - start));
    Layers layers;
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        line = line.substr(0, line.find("  ("));  // a remark
        const std::size_t dot = line.find("·");
        std::vector<std::string> uses[2];
        std::istringstream names(line.substr(0, dot));
        std::string name, word;
        names >> name;
        for (int list = 0; list < 2; ++list) {
            std::istringstream words(list == 0 ? line.substr(name.size(), dot - name.size())
                                     : dot == std::string::npos ? ""
                                                                : line.substr(dot + 2));
            while (words >> word) {
                if (word.back() == ',') word.pop_back();
                uses[list].push_back(word);
            }
        }
        layers[name] = usesText(uses[0], uses[1]);
    }
    return layers;
}

TEST(Architecture, TheLayerDrawingIsTheBuildsLayers) {
    const Layers built = buildLayers();
    ASSERT_GT(built.size(), 12u);
    EXPECT_EQ(drawnLayers(), built);
}

TEST(Version, EveryProgramNamesItselfItsVersionItsCommitAndItsLicence) {
    static const std::regex line(
        R"(([a-z-]+) \d+\.\d+( \(commit [0-9a-f]{7,}\))?\n)"
        R"(Copyright \(C\) 2026-2027 the ntcarn developers\nLicence: MIT[^\n]*\n)");
    for (const std::string program :
         {"ntcarn", "tools/music/ntcarn-music", "tools/music/ntcarn-music-play"}) {
        SCOPED_TRACE(program);
        const Ran version = run(bin + "/" + program + " --version");
        EXPECT_EQ(version.exitCode, 0);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(version.out, m, line)) << version.out;
        EXPECT_EQ(m[1], fs::path(program).filename().string());
    }
}

}  // namespace
