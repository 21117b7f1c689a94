// The arguments are read by CLI11, which only this unit compiles (a large header of templates,
// slow to compile), so the programs' option tables build quickly; the help is laid out here.
#include "frontend/cli/command_line.h"

#include <CLI/CLI.hpp>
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

// Writes the help or the version to standard output: "" when written, otherwise why not (a
// help piped into a closed reader is a failure).
std::string printOut(const std::string& text, const std::string& what) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
        return "";
    return "cannot write the " + what + " to standard output: " + std::strerror(errno);
}

// A refusal found while CLI11 reads an option, thrown out of the option's callback.
struct Refusal {
    std::string message;
};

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
    const std::vector<std::string> args(argv + 1, argv + argc);
    // CLI11 reads the arguments from the back of this list and removes each one it takes: while
    // it reads an option, taken(1) is the argument it took last and taken(2) the one before.
    std::vector<std::string> pending(args.rbegin(), args.rend());
    auto taken = [&](std::size_t back) { return args[args.size() - pending.size() - back]; };
    // What is wrong with an option given as `arg`: a flag given a value, or a value left out.
    auto refusal = [&](const std::string& arg) {
        const std::string name = arg.substr(0, arg.find('='));
        const Option* option = find(name);
        return option && !option->valueName.empty()
                   ? name + " needs a value (" + option->valueName + ")"
                   : name + " is a flag and takes no value";
    };

    CLI::App app;
    app.allow_extras();  // what is no option of ours comes back from remaining(), sorted below
    app.set_help_flag("-h,--help")->disable_flag_override();
    if (!version_.empty()) app.set_version_flag("-V,--version", version_)->disable_flag_override();
    for (const Option& option : options_) {
        const bool flag = option.valueName.empty();
        // Run as CLI11 reads each use of the option. It takes "--flag=true" as a flag's own value,
        // and the next argument as an option's value whatever it is: another option there, or a
        // value after "--name=" instead of in it, means the value was left out; so does an empty
        // one (often an unset shell variable).
        const CLI::callback_t read = [&, flag](const CLI::results_t& values) {
            const std::string& value = values.back();
            const bool apart = taken(1) == value;  // "--name VALUE"
            if (flag ? taken(1) != option.name
                     : value.empty() ||
                           (apart && (value.starts_with("--") || taken(2) != option.name)))
                throw Refusal{refusal(option.name)};
            given_[option.name] = flag ? std::nullopt : std::optional(value);
            return true;
        };
        CLI::Option* added = app.add_option(option.name, read)->trigger_on_parse();
        if (flag) added->expected(0)->disable_flag_override();
    }

    try {
        app.parse(pending);
    } catch (const Refusal& refused) {
        return refused.message;
    } catch (const CLI::CallForHelp&) {
        return printOut(help(), "help");
    } catch (const CLI::CallForVersion&) {
        return printOut(version_ + "\n", "version");
    } catch (const CLI::ArgumentMismatch&) {
        // CLI11 refused a value given to a flag, or the line ended before an option's value.
        return refusal(taken(1));
    } catch (const CLI::ParseError& error) {
        return std::string(error.what());
    }

    // In order: unknown options, arguments that are no option, and the "--" that ended the
    // options followed by everything after it.
    bool optionsEnded = false;
    for (const std::string& arg : app.remaining()) {
        if (arg == "--" && !optionsEnded) {
            optionsEnded = true;
            continue;
        }
        const bool dashed = !optionsEnded && arg.size() > 1 && arg[0] == '-';
        if (dashed && arg.starts_with("--"))
            return "unknown option " + arg.substr(0, arg.find('='));
        // A single dash: the show's own arguments are written so (and with slashes).
        if (dashed && !keepOthers_) return "unknown option " + arg;
        if (!dashed && arguments_.size() < argumentHelp_.size()) {
            // As with an option's value: an empty argument is a slip, never a name to use.
            if (arg.empty()) return argumentHelp_[arguments_.size()].first + " is empty";
            arguments_.push_back(arg);
        } else if (keepOthers_) {
            extras_.push_back(arg);
        } else {
            return "unexpected argument '" + arg + "'";
        }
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
