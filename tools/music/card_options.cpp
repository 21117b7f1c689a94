#include "card_options.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

namespace music {

namespace {

const std::map<std::string, int> cardNames{{"gus", 0},   {"pas", 1},  {"pasplus", 2}, {"pas16", 3},
                                           {"wss", 4},   {"sb1", 5},  {"sb15", 6},    {"sb2", 7},
                                           {"sbpro", 8}, {"sb16", 9}, {"none", 10}};
const std::map<std::string, sound::cards::OutputMode> modeNames{
    {"mono8", sound::cards::OutputMode::Mono8},
    {"stereo8", sound::cards::OutputMode::Stereo8},
    {"mono16", sound::cards::OutputMode::Mono16},
    {"stereo16", sound::cards::OutputMode::Stereo16}};

// How long to play: a finite number of seconds up to a day. NaN, infinities and huge values
// would turn into a sample count no integer holds.
const CLI::Validator playLength(
    [](std::string& text) -> std::string {
        char* end = nullptr;
        const double seconds = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 ||
            seconds > 86400)
            return "not a number of seconds above 0 and up to 86400: '" + text + "'";
        return {};
    },
    "SECONDS, up to 86400");

}  // namespace

void addPlaybackOptions(CLI::App* command, PlaybackOptions& options) {
    command
        ->add_option("--card", options.card.cardType,
                     "sound card: gus, pas, pasplus, pas16, wss, sb1, sb15, sb2, sbpro, sb16, none")
        ->transform(CLI::CheckedTransformer(cardNames, CLI::ignore_case).description(""))
        ->type_name("CARD");
    command->add_option("--rate", options.card.rateHz, "mixing rate in Hz (the card may round it)")
        ->check(CLI::Range(4000, 65535));
    command
        ->add_option("--mode", options.card.mode, "output mode: mono8, stereo8, mono16, stereo16")
        ->transform(CLI::CheckedTransformer(modeNames, CLI::ignore_case).description(""))
        ->type_name("MODE");
    command
        ->add_option("--seconds", options.seconds,
                     "play this long; without it, one pass of the song")
        ->check(playLength);
}

}  // namespace music
