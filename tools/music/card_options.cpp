#include "card_options.h"

#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frontend/cli/numbers.h"

namespace music {

namespace {

const std::map<std::string, int> cardNames{{"gus", 0},   {"pas", 1},  {"pasplus", 2}, {"pas16", 3},
                                           {"wss", 4},   {"sb1", 5},  {"sb15", 6},    {"sb2", 7},
                                           {"sbpro", 8}, {"sb16", 9}, {"none", 10}};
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

// An option that names one of `choices`, in any letter case; anything else is refused with the
// names listed. (The parser's own check would list the values beside the names, which for these
// one-byte enums are bytes, a 0 among them, and cut the message short.)
template <typename Value>
void addChoice(CLI::App* command, const std::string& option, std::optional<Value>& into,
               std::vector<std::pair<std::string, Value>> choices, const std::string& help,
               const std::string& typeName) {
    std::string names;
    for (const auto& choice : choices) names += (names.empty() ? "" : ", ") + choice.first;
    const CLI::Validator oneOf(
        [choices, names](std::string& text) -> std::string {
            for (const auto& choice : choices)
                if (choice.first == lowerCase(text)) return {};
            return "'" + text + "' is not one of " + names;
        },
        "");
    command
        ->add_option_function<std::string>(
            option,
            [&into, choices](const std::string& text) {
                for (const auto& choice : choices)
                    if (choice.first == lowerCase(text)) into = choice.second;
            },
            help)
        ->check(oneOf)
        ->type_name(typeName);
}

// How long to play: a number of seconds up to a day, in plain decimal notation (not "0x10",
// "1e3" or "inf"), so that it always turns into a sample count an integer holds.
const CLI::Validator playLength(
    [](std::string& text) -> std::string {
        const auto seconds = frontend::parseDecimalNumber(text, 0, 86400);
        if (!seconds || *seconds <= 0) return frontend::decimalNumberProblem(text, 0.001, 86400);
        return {};
    },
    "SECONDS, up to 86400");

}  // namespace

CLI::Validator wholeNumberFrom(std::int64_t min, std::int64_t max) {
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            return frontend::parseWholeNumber(text, min, max)
                       ? std::string()
                       : frontend::wholeNumberProblem(text, min, max);
        },
        std::to_string(min) + " to " + std::to_string(max));
}

void addPlaybackOptions(CLI::App* command, PlaybackOptions& options) {
    command
        ->add_option("--card", options.card.cardType,
                     "sound card: gus, pas, pasplus, pas16, wss, sb1, sb15, sb2, sbpro, sb16, none")
        ->transform(CLI::CheckedTransformer(cardNames, CLI::ignore_case).description(""))
        ->type_name("CARD");
    command->add_option("--rate", options.card.rateHz, "mixing rate in Hz (the card may round it)")
        ->check(wholeNumberFrom(4000, 65535));
    addChoice(command, "--mode", options.card.mode, modeNames,
              "output mode: mono8, stereo8, mono16, stereo16", "MODE");
    addChoice(command, "--interpolation", options.card.interpolation, interpolationChoices(),
              "how samples are read between their bytes: nearest, linear (the wavetable card's), "
              "cubic (for listening); without it, the card's own",
              "NAME");
    command
        ->add_option("--seconds", options.seconds,
                     "play this long; without it, one pass of the song")
        ->check(playLength);
}

}  // namespace music
