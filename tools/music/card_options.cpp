#include "card_options.h"

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "frontend/cli/numbers.h"

namespace music {

namespace {

const std::vector<std::pair<std::string, int>> cardNames{
    {"gus", 0},  {"pas", 1}, {"pasplus", 2}, {"pas16", 3}, {"wss", 4},  {"sb1", 5},
    {"sb15", 6}, {"sb2", 7}, {"sbpro", 8},   {"sb16", 9},  {"none", 10}};
const std::vector<std::pair<std::string, sound::cards::OutputMode>> modeNames{
    {"mono8", sound::cards::OutputMode::Mono8},
    {"stereo8", sound::cards::OutputMode::Stereo8},
    {"mono16", sound::cards::OutputMode::Mono16},
    {"stereo16", sound::cards::OutputMode::Stereo16}};

std::vector<std::pair<std::string, sound::Interpolation>> interpolationChoices() {
    std::vector<std::pair<std::string, sound::Interpolation>> choices;
    for (const char* name : sound::interpolationNames)
        choices.emplace_back(name, *sound::interpolationNamed(name));
    return choices;
}

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A value that names one of `choices`, in any letter case; anything else is refused with the
// names listed.
template <typename Value>
std::optional<std::string> readChoice(const frontend::CommandLine& app, const std::string& option,
                                      const std::vector<std::pair<std::string, Value>>& choices,
                                      std::optional<Value>& into) {
    const std::optional<std::string> text = app.value(option);
    if (!text) return std::nullopt;
    std::string names;
    for (const auto& [name, value] : choices) {
        if (name == lowerCase(*text)) {
            into = value;
            return std::nullopt;
        }
        names += (names.empty() ? "" : ", ") + name;
    }
    return option + ": '" + *text + "' is not one of " + names;
}

// The shortest play worth asking for, and the longest: a day, so that it always turns into a
// sample count an integer holds.
constexpr double kShortestSeconds = 0.001, kLongestSeconds = 86400;

}  // namespace

void addPlaybackOptions(frontend::CommandLine& app) {
    app.addOption("--card", "CARD",
                  "sound card: gus, pas, pasplus, pas16, wss, sb1, sb15, sb2, sbpro, sb16, none "
                  "(any letter case); gus");
    app.addOption("--rate", "HZ",
                  "mixing rate in Hz, 4000 to 65535 (the card may round it); 44100");
    app.addOption("--mode", "MODE",
                  "output mode: mono8, stereo8, mono16, stereo16; the card's best");
    app.addOption("--interpolation", "NAME",
                  "how samples are read between their bytes: nearest, linear (the wavetable "
                  "card's), cubic (for listening); without it, the card's own");
    app.addOption("--seconds", "S",
                  "play this long, 0.001 to 86400; without it, one pass of the song");
}

std::optional<std::string> readPlaybackOptions(const frontend::CommandLine& app,
                                               PlaybackOptions& options) {
    std::optional<int> card;
    if (auto problem = readChoice(app, "--card", cardNames, card)) return problem;
    if (card) options.card.cardType = *card;
    if (const auto rate = app.value("--rate")) {
        const auto hz = frontend::parseWholeNumber(*rate, 4000, 65535);
        if (!hz) return "--rate: " + frontend::wholeNumberProblem(*rate, 4000, 65535);
        options.card.rateHz = static_cast<int>(*hz);
    }
    if (auto problem = readChoice(app, "--mode", modeNames, options.card.mode)) return problem;
    if (auto problem =
            readChoice(app, "--interpolation", interpolationChoices(), options.card.interpolation))
        return problem;
    if (const auto seconds = app.value("--seconds")) {
        const auto value =
            frontend::parseDecimalNumber(*seconds, kShortestSeconds, kLongestSeconds);
        if (!value)
            return "--seconds: " +
                   frontend::decimalNumberProblem(*seconds, kShortestSeconds, kLongestSeconds);
        options.seconds = *value;
    }
    return std::nullopt;
}

}  // namespace music
