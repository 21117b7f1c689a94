#pragma once
// The programs' command lines, read one way: long options as --name VALUE or --name=VALUE, flags
// that take no value, -h and -V for --help and --version, "--" ending the options. Values are
// taken as text; the options' own code reads numbers, lists and names strictly itself. The help
// is laid out by the usual conventions: the usage line first, the options in groups, every line
// within 80 columns.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace frontend {

// The widest line the help writes.
inline constexpr std::size_t kHelpColumns = 80;

// Text in paragraphs wrapped at `columns`, each line after the first (and every line of the
// following paragraphs) indented by `indent` spaces; "\n" starts a new line.
std::string wrapText(const std::string& text, std::size_t indent, std::size_t columns,
                     std::size_t firstIndent = 0);

class CommandLine {
  public:
    // usage: what follows the program's name in the usage line, such as "[OPTION]... FILE".
    CommandLine(std::string program, std::string usage, std::string description);

    // A long option: a flag when valueName is empty, otherwise one taking a value that the help
    // shows as valueName (N, FILE, DIR, LIST...). Options are listed under their group's heading,
    // the groups in the order they first appear.
    void addOption(const std::string& name, const std::string& valueName, const std::string& help,
                   const std::string& group = "Options");
    // An argument that is no option, in the order given; all of them are required.
    void addArgument(const std::string& name, const std::string& help);
    // Arguments past the named ones are kept for extras() instead of refused; so are arguments
    // with a single dash. An unknown "--" option is refused either way.
    void keepOthers();
    // --version and -V print this text on standard output and end the parse as --help does.
    void addVersion(const std::string& text);
    // A paragraph the help ends with, under a heading ("" for none); with beforeOptions, one
    // that comes first, after the description (a program's commands).
    void addSection(const std::string& heading, const std::string& text,
                    bool beforeOptions = false);

    // Nothing when the arguments parsed; otherwise what was wrong, or "" after --help or
    // --version (what they print is then already on standard output).
    std::optional<std::string> parse(int argc, const char* const* argv);

    bool given(const std::string& name) const;
    // The value an option was last given; nothing for an option not given or a flag.
    std::optional<std::string> value(const std::string& name) const;
    // The named arguments, in order.
    const std::vector<std::string>& arguments() const { return arguments_; }
    // Kept arguments (see keepOthers), in order; after "--" every argument is one.
    const std::vector<std::string>& extras() const { return extras_; }

    std::string help() const;

  private:
    struct Option {
        std::string name, valueName, help, group;
    };
    const Option* find(const std::string& name) const;

    std::string program_, usage_, description_, version_;
    std::vector<Option> options_;
    std::vector<std::pair<std::string, std::string>> argumentHelp_;
    struct Section {
        std::string heading, text;
        bool beforeOptions;
    };
    std::vector<Section> sections_;
    bool keepOthers_ = false;

    std::map<std::string, std::optional<std::string>> given_;
    std::vector<std::string> arguments_;
    std::vector<std::string> extras_;
};

}  // namespace frontend
