#pragma once
// The control scripts of tests/support/watch_scripts.txt, read for the tests that run them through
// the watch alone and through the faces (the page's test reads the same file).
//
// Header-only and shared by the test programs of several folders: each includes it by its path
// from the test's own folder.

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "frontend/core/controls.h"
#include "frontend/core/start_at.h"

namespace watch_scripts {

struct Press {
    frontend::Control control;
    int gapMs;  // before the next press
};

struct Script {
    std::string what;
    enum class From { paused, playing, over, setup } from = From::paused;
    std::int64_t fromFrame = 0;
    std::vector<Press> presses;
    std::optional<std::int64_t> frame;  // none: nothing moves
    std::optional<std::string> status;  // for a paused landing
    std::optional<std::string> snapshot;
};

struct Table {
    std::uint32_t seed = 0;
    frontend::Timeline timeline;
    std::vector<Script> scripts;
};

inline frontend::Control controlNamed(const std::string& key) {
    using frontend::Control;
    const std::pair<const char*, Control> keys[] = {
        {"space", Control::PauseOrPlay},  {".", Control::StepFrame},    {"left", Control::Back5},
        {"right", Control::Forward5},     {"down", Control::Back30},    {"up", Control::Forward30},
        {"pgup", Control::PreviousScene}, {"pgdn", Control::NextScene}, {"home", Control::Restart},
    };
    for (const auto& [name, control] : keys)
        if (key == name) return control;
    throw std::runtime_error("watch_scripts.txt: no key " + key);
}

inline std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t bar = line.find(" | ", at);
        out.push_back(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos) return out;
        at = bar + 3;
    }
}

inline std::optional<std::string> given(const std::string& field) {
    if (field == "-") return std::nullopt;
    return field;
}

inline Table readTable(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read " + path);
    Table table;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "seed") {
            words >> table.seed;
            continue;
        }
        if (first == "timeline") {
            for (std::string name; words >> name;) {
                std::int64_t frame = 0;
                words >> frame;
                if (name == "end")
                    table.timeline.endFrame = frame;
                else
                    table.timeline.scenes.emplace_back(frame, name);
            }
            continue;
        }
        const std::vector<std::string> f = fields(line);
        if (f.size() != 6) throw std::runtime_error("watch_scripts.txt: six fields in: " + line);
        Script s;
        s.what = f[0];
        std::istringstream from(f[1]);
        std::string kind;
        if (f[1] == "over") {
            s.from = Script::From::over;
        } else if (f[1] == "setup") {
            s.from = Script::From::setup;
        } else {
            from >> s.fromFrame >> kind;
            s.from = kind == "playing" ? Script::From::playing : Script::From::paused;
        }
        std::istringstream keys(f[2]);
        for (std::string key; keys >> key;) {
            int count = 1, gap = 30;
            const std::size_t star = key.find('*'), atSign = key.find('@');
            if (atSign != std::string::npos) gap = std::stoi(key.substr(atSign + 1));
            if (star != std::string::npos)
                count = std::stoi(key.substr(
                    star + 1, atSign == std::string::npos ? std::string::npos : atSign - star - 1));
            const std::string name = key.substr(0, std::min(star, atSign));
            for (int i = 0; i < count; ++i) s.presses.push_back({controlNamed(name), gap});
        }
        if (f[3] != "-") s.frame = std::stoll(f[3]);
        s.status = given(f[4]);
        s.snapshot = given(f[5]);
        table.scripts.push_back(std::move(s));
    }
    return table;
}

inline Table readTable() {
    return readTable(std::string(NTCARN_SOURCE_DIR) + "/tests/support/watch_scripts.txt");
}

}  // namespace watch_scripts
