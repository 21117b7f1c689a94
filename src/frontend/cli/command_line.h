#pragma once
// The parser behind the show's command line, kept behind this small interface so that the
// parsing library (a large header of templates) is compiled in this one unit: the option table
// and its checks change often, the parser does not. Values are taken as text; the options' own
// code reads numbers, lists and names strictly itself.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace frontend {

class CommandLine {
  public:
    // keepOthers: arguments that are no option (and unknown ones) are kept for the program
    // instead of refused; extras() gives them.
    CommandLine(const std::string& name, const std::string& description, bool keepOthers);
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // --version, which prints this line on standard output and ends the parse as --help does.
    void addVersion(const std::string& line);
    // Text the usage ends with.
    void addFooter(const std::string& text);
    void addFlag(const std::string& name, bool* target, const std::string& help);
    // valueName is what the usage shows for the value: N, FILE, DIR, LIST...
    void addText(const std::string& name, const std::string& valueName, std::string* target,
                 const std::string& help);
    void addText(const std::string& name, const std::string& valueName,
                 std::optional<std::string>* target, const std::string& help);

    // Nothing when the arguments parsed; otherwise the parser's message, or "" after --help or
    // --version (what they print is then already on standard output).
    std::optional<std::string> parse(int argc, const char* const* argv);

    bool given(const std::string& name) const;
    // Given, with an empty value last: a mistake (often an unset shell variable), not an option
    // left out.
    bool givenEmpty(const std::string& name) const;
    std::vector<std::string> extras() const;

  private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
};

}  // namespace frontend
