#include "frontend/cli/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>

namespace frontend {

namespace {

// Where the options' help starts: after "  -h, --help" and the longer names, within 80 columns.
constexpr std::size_t kHelpColumn = 30;

// Writes the text to standard output, checked: a help piped into a closed reader is a failure.
bool printOut(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
           std::fflush(stdout) == 0;
}

}  // namespace

std::string wrapText(const std::string& text, std::size_t indent, std::size_t columns,
                     std::size_t firstIndent) {
    std::string out;
    std::size_t column = firstIndent;
    bool lineEmpty = true;
    std::istringstream lines(text);
    bool firstLine = true;
    for (std::string line; std::getline(lines, line);) {
        if (!firstLine) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        firstLine = false;
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            if (!lineEmpty && column + 1 + word.size() > columns) {
                out += "\n" + std::string(indent, ' ');
                column = indent;
                lineEmpty = true;
            }
            if (!lineEmpty) {
                out += ' ';
                ++column;
            }
            out += word;
            column += word.size();
            lineEmpty = false;
        }
    }
    return out;
}

CommandLine::CommandLine(std::string program, std::string usage, std::string description)
    : program_(std::move(program)),
      usage_(std::move(usage)),
      description_(std::move(description)) {}

void CommandLine::addOption(const std::string& name, const std::string& valueName,
                            const std::string& help, const std::string& group) {
    options_.push_back({name, valueName, help, group});
}

void CommandLine::addArgument(const std::string& name, const std::string& help) {
    argumentHelp_.emplace_back(name, help);
}

void CommandLine::keepOthers() {
    keepOthers_ = true;
}

void CommandLine::addVersion(const std::string& text) {
    version_ = text;
}

void CommandLine::addSection(const std::string& heading, const std::string& text,
                             bool beforeOptions) {
    sections_.push_back({heading, text, beforeOptions});
}

const CommandLine::Option* CommandLine::find(const std::string& name) const {
    for (const Option& option : options_)
        if (option.name == name) return &option;
    return nullptr;
}

std::optional<std::string> CommandLine::parse(int argc, const char* const* argv) {
    given_.clear();
    arguments_.clear();
    extras_.clear();
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool dashed = arg.size() > 1 && arg[0] == '-';
        if (optionsEnded || !dashed) {
            if (arguments_.size() < argumentHelp_.size()) {
                // As with an option's value: an empty argument is a slip, such as an unset
                // variable, and never a name to use.
                if (arg.empty()) return argumentHelp_[arguments_.size()].first + " is empty";
                arguments_.push_back(arg);
            } else if (keepOthers_) {
                extras_.push_back(arg);
            } else {
                return "unexpected argument '" + arg + "'";
            }
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            if (!printOut(help()))
                return std::string("cannot write the help to standard output: ") +
                       std::strerror(errno);
            return std::string();
        }
        if (!version_.empty() && (arg == "-V" || arg == "--version")) {
            if (!printOut(version_ + "\n"))
                return std::string("cannot write the version to standard output: ") +
                       std::strerror(errno);
            return std::string();
        }
        if (arg.rfind("--", 0) != 0) {
            // A single dash: the show's own arguments are written so (and with slashes).
            if (keepOthers_) {
                extras_.push_back(arg);
                continue;
            }
            return "unknown option " + arg;
        }
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const Option* option = find(name);
        if (!option) return "unknown option " + name;
        if (option->valueName.empty()) {
            if (equals != std::string::npos) return name + " is a flag and takes no value";
            given_[name] = std::nullopt;
            continue;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else {
            // The next argument is the value, unless it is another option: then this one's
            // value was left out.
            if (i + 1 >= argc || std::string_view(argv[i + 1]).starts_with("--"))
                return name + " needs a value (" + option->valueName + ")";
            value = argv[++i];
        }
        // An empty value is a mistake (often an unset shell variable), not an option left out.
        if (value.empty()) return name + " needs a value (" + option->valueName + ")";
        given_[name] = value;
    }
    if (arguments_.size() < argumentHelp_.size())
        return "missing " + argumentHelp_[arguments_.size()].first + " (" +
               argumentHelp_[arguments_.size()].second + ")";
    return std::nullopt;
}

bool CommandLine::given(const std::string& name) const {
    return given_.count(name) > 0;
}

std::optional<std::string> CommandLine::value(const std::string& name) const {
    const auto found = given_.find(name);
    return found == given_.end() ? std::nullopt : found->second;
}

std::string CommandLine::help() const {
    std::string text =
        "Usage: " + program_ + " " + usage_ + "\n" + wrapText(description_, 0, kHelpColumns) + "\n";
    auto entry = [&](std::string left, const std::string& help) {
        if (left.size() + 2 > kHelpColumn) {
            text += left + "\n";
            left.clear();
        }
        left.resize(kHelpColumn, ' ');
        text += left + wrapText(help, kHelpColumn, kHelpColumns, kHelpColumn) + "\n";
    };
    auto sections = [&](bool beforeOptions) {
        for (const Section& section : sections_) {
            if (section.beforeOptions != beforeOptions) continue;
            text += "\n";
            if (!section.heading.empty()) text += section.heading + ":\n";
            text += section.text + "\n";
        }
    };
    sections(true);
    if (!argumentHelp_.empty()) {
        text += "\nArguments:\n";
        for (const auto& [name, help] : argumentHelp_) entry("  " + name, help);
    }
    std::vector<std::string> groups;
    for (const Option& option : options_)
        if (std::find(groups.begin(), groups.end(), option.group) == groups.end())
            groups.push_back(option.group);
    for (const std::string& group : groups) {
        text += "\n" + group + ":\n";
        for (const Option& option : options_)
            if (option.group == group)
                entry("      " + option.name +
                          (option.valueName.empty() ? "" : "=" + option.valueName),
                      option.help);
    }
    text += "\n";
    entry("  -h, --help", "Print this help and exit");
    if (!version_.empty()) entry("  -V, --version", "Print the version and exit");
    sections(false);
    return text;
}

}  // namespace frontend
