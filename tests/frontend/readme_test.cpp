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
    static const std::regex optionLine(R"(^\s+(?:-[a-zA-Z], )?(--[a-z][a-z-]*))");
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
        {"names a folder", in + ntcarn + "--headless --seed 1 --wav ."},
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

// The names the drawing gives the libraries the layers and programs link; "" for those it leaves
// out.
std::string drawingName(const std::string& library) {
    static const std::map<std::string, std::string> names = {
        {"PkgConfig::SDL2", "SDL2"},      {"PkgConfig::LIBAV", "libav"},
        {"CLI11::CLI11", "CLI11"},        {"PNG::PNG", "libpng"},
        {"Threads::Threads", ""},         {"ntcarn_version", ""},
        {"PkgConfig::TINFO", "terminfo"}, {"${CMAKE_DL_LIBS}", ""},
        {"PkgConfig::SIXEL", ""},  // a remark in the drawing
    };
    const auto known = names.find(library);
    if (known != names.end()) return known->second;
    return library.rfind("ntcarn_", 0) == 0 ? library.substr(7) : library;
}

// One CMake call: the command and its words.
struct Call {
    std::string command;
    std::vector<std::string> words;
};

// Every call of the files that define the layers, the programs and the music tool, comments
// left out.
std::vector<Call> buildCalls() {
    const fs::path root = NTCARN_SOURCE_DIR;
    std::string text;
    for (const char* file : {"CMakeLists.txt", "cmake/layers.cmake", "cmake/install.cmake",
                             "src/frontend/web/web.cmake", "tools/music/CMakeLists.txt"})
        text += fileText(root / file) + "\n";
    text = std::regex_replace(text, std::regex("#[^\n]*"), "");
    std::vector<Call> calls;
    const std::regex call(R"re(\b([a-z_]+)\(([^)]*)\))re");
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
        Call c{(*it)[1].str(), {}};
        std::istringstream words((*it)[2].str());
        for (std::string word; words >> word;) c.words.push_back(word);
        if (!c.words.empty()) calls.push_back(std::move(c));
    }
    return calls;
}

// A layer or a program: what it links publicly and privately, and, for a layer, its folder.
struct Target {
    std::string folder;
    std::vector<std::string> uses[2];
};

// The links of target_link_libraries or ntcarn_layer's words from `first` on: PUBLIC and
// INTERFACE words to the public list, the rest to the private one.
void addUses(Target& target, const std::vector<std::string>& words, std::size_t first) {
    int list = 1;
    for (std::size_t i = first; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "PUBLIC" || word == "INTERFACE" || word == "PRIVATE" || word == "NATIVE_ONLY") {
            list = word == "PRIVATE" ? 1 : word == "NATIVE_ONLY" ? -1 : 0;
        } else if (list >= 0 && !drawingName(word).empty()) {
            target.uses[list].push_back(drawingName(word));
        }
    }
}

// What a layer takes from outside its own folder (sources, include folders) counts as a use of
// that folder, so that the drawing has to show it.
void addOutsideFolders(Target& target, const std::vector<std::string>& words, std::size_t first) {
    for (std::size_t i = first; i < words.size(); ++i) {
        std::string path = words[i];
        if (path == "PUBLIC" || path == "PRIVATE" || path == "INTERFACE" || path == "STATIC" ||
            path == "SYSTEM" || path.find("BINARY_DIR}") != std::string::npos)
            continue;
        path = std::regex_replace(path, std::regex(R"(\$\{CMAKE_(CURRENT_)?SOURCE_DIR\}/?)"), "");
        if (path.rfind(target.folder + "/", 0) == 0 || path == target.folder) continue;
        const std::string folder =
            path.find('.') == std::string::npos ? path : fs::path(path).parent_path().string();
        target.uses[1].push_back(folder);
    }
}

struct Build {
    std::map<std::string, std::string> layers, programs;
};

// The layers and programs the build defines: every layer's links, and every source or include
// folder it takes from elsewhere; the installed programs' links, a tool's own library drawn as
// one more line.
Build buildTargets() {
    const std::vector<Call> calls = buildCalls();
    std::map<std::string, Target> layers, programs;
    for (const Call& c : calls) {
        if (c.command == "ntcarn_layer" && c.words.size() >= 2) {
            Target& layer = layers[c.words[0]];
            layer.folder = c.words[1];
            addUses(layer, c.words, 2);
        } else if (c.command == "ntcarn_expose_headers" && c.words.size() == 2 &&
                   c.words[0].rfind("ntcarn_", 0) == 0) {
            layers[c.words[0]].folder = c.words[1];
        }
    }
    const std::map<std::string, std::string> programNames = {
        {"ntcarn", "ntcarn"},
        {"ntcarn_web_app", "ntcarn.wasm"},
        {"ntcarn-music", "ntcarn-music"},
        {"ntcarn-music-play", "ntcarn-music-play"},
        {"ntcarn_music_tool", "music_tool"},
    };
    for (const Call& c : calls) {
        const std::string& name = c.words[0];
        const auto layer = layers.find(name);
        if (c.command == "ntcarn_module") {
            // A module the program opens: its entry file and the objects of its layers.
            Target& module = programs[name + ".so"];
            for (std::size_t i = 2; i < c.words.size() && c.words[i] != "LIBRARIES"; ++i)
                if (c.words[i] != "LAYERS") module.uses[0].push_back(drawingName(c.words[i]));
        } else if (c.command == "target_link_libraries") {
            if (layer != layers.end()) addUses(layer->second, c.words, 1);
            if (programNames.count(name)) addUses(programs[programNames.at(name)], c.words, 1);
        } else if (layer != layers.end() &&
                   (c.command == "target_sources" || c.command == "add_library" ||
                    c.command == "target_include_directories")) {
            addOutsideFolders(layer->second, c.words, 1);
        }
    }
    Build build;
    for (const auto& [name, layer] : layers)
        build.layers[drawingName(name)] = usesText(layer.uses[0], layer.uses[1]);
    for (const auto& [name, program] : programs) {
        std::vector<std::string> all = program.uses[0];
        all.insert(all.end(), program.uses[1].begin(), program.uses[1].end());
        build.programs[name] = usesText(all, {});
    }
    return build;
}

// One fenced block of docs/architecture.md, a line a layer or a program: the name, its public
// uses, and after "·" its private ones; a remark in brackets after two spaces.
std::map<std::string, std::string> drawnBlock(int index) {
    const std::string doc = fileText(fs::path(NTCARN_SOURCE_DIR) / "docs" / "architecture.md");
    std::size_t start = 0;
    for (int i = 0; i <= index; ++i) {
        start = doc.find("```\n", start);
        if (start == std::string::npos) return {};
        start += 4;
        if (i < index) start = doc.find("```", start) + 3;
    }
    std::istringstream in(doc.substr(start, doc.find("```", start) - start));
    std::map<std::string, std::string> drawn;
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
        drawn[name] = usesText(uses[0], uses[1]);
    }
    return drawn;
}

TEST(Architecture, TheDrawingIsTheBuildsLayersAndPrograms) {
    const Build built = buildTargets();
    ASSERT_GT(built.layers.size(), 12u);
    EXPECT_EQ(drawnBlock(0), built.layers);
    ASSERT_EQ(built.programs.size(), 7u);
    EXPECT_EQ(drawnBlock(1), built.programs);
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
