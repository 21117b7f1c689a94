/*
 * Puts CLI11 behind a small class. The add functions tie option names to the caller's variables,
 * parse fills those variables, and the queries then tell what was given. So options have to be
 * added before parse, the queries belong after it, and the variables must live until parse has
 * returned.
 */
#include "frontend/cli/command_line.h"

#include <CLI/CLI.hpp>
#include <iostream>

namespace frontend {

struct CommandLine::Parser {
    CLI::App app;
    Parser(const std::string& description, const std::string& name) : app(description, name) {}
};

CommandLine::CommandLine(const std::string& name, const std::string& description, bool keepOthers)
    : parser_(std::make_unique<Parser>(description, name)) {
    // Without this CLI11 raises an error for an unknown argument, which parse would hand back as a
    // message.
    if (keepOthers) parser_->app.allow_extras();
    parser_->app.set_help_flag("--help", "Print this usage and exit");
}

// Defaulted here and not in the header because unique_ptr can only delete a Parser whose full
// definition is visible.
CommandLine::~CommandLine() = default;

void CommandLine::addVersion(const std::string& line) {
    parser_->app.set_version_flag("--version", line, "Print the version and exit");
}

void CommandLine::addFooter(const std::string& text) {
    parser_->app.footer(text);
}

void CommandLine::addFlag(const std::string& name, bool* target, const std::string& help) {
    parser_->app.add_flag(name, *target, help);
}

void CommandLine::addText(const std::string& name, const std::string& valueName,
                          std::string* target, const std::string& help) {
    parser_->app.add_option(name, *target, help)->type_name(valueName);
}

void CommandLine::addText(const std::string& name, const std::string& valueName,
                          std::optional<std::string>* target, const std::string& help) {
    parser_->app.add_option(name, *target, help)->type_name(valueName);
}

std::optional<std::string> CommandLine::parse(int argc, const char* const* argv) {
    try {
        // CLI11 reports help, version and mistakes alike by throwing. The first two exception
        // types derive from ParseError, so their handlers must stay above the general one, or
        // --help would come back as an error message.
        parser_->app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << parser_->app.help();
        return std::string();
    } catch (const CLI::CallForVersion& version) {
        std::cout << version.what() << "\n";
        return std::string();
    } catch (const CLI::ParseError& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

bool CommandLine::given(const std::string& name) const {
    // The name must be one that was added: CLI11 throws for an option it does not know.
    return parser_->app.count(name) > 0;
}

bool CommandLine::givenEmpty(const std::string& name) const {
    const auto results = parser_->app.get_option(name)->results();
    return !results.empty() && results.back().empty();
}

std::vector<std::string> CommandLine::extras() const {
    return parser_->app.remaining();
}

}  // namespace frontend
