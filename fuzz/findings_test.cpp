// Every input the fuzzers keep, seeds and findings alike, through the fuzzers' own code in an
// ordinary build: damaged images end in a kit error or play, and converted files give images
// the loader takes. A finding stays here, with its fix, as the reproducer.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "sound/devices/cards.h"
#include "targets.h"

namespace {

namespace fs = std::filesystem;

// The kept inputs of one fuzzer, from its seeds (kind "corpus") or its findings.
std::vector<fs::path> inputsOf(const char* kind, const std::string& target) {
    std::vector<fs::path> paths;
    const fs::path dir = fs::path(NTCARN_FUZZ_DIR) / kind / target;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir, ignored))
        if (entry.is_regular_file()) paths.push_back(entry.path());
    return paths;
}

std::vector<std::uint8_t> bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzInputs, SeedImagesPlayOnEveryCard) {
    const std::vector<fs::path> seeds = inputsOf("corpus", "image");
    ASSERT_FALSE(seeds.empty());
    for (const fs::path& path : seeds) {
        const std::vector<std::uint8_t> bytes = bytesOf(path);
        EXPECT_EQ(fuzz::playImage(bytes.data(), bytes.size()), sound::cards::cardTypeCount)
            << path.filename();
    }
}

// A kept image says in its name how it must end: one named "refused-..." in a kit error on every
// card, any other playing on every card; either way cleanly (the sanitizer build of this test
// says so).
TEST(FuzzInputs, FindingImagesPlayOrEndInAKitError) {
    const std::vector<fs::path> findings = inputsOf("findings", "image");
    ASSERT_FALSE(findings.empty());
    for (const fs::path& path : findings) {
        const std::string name = path.filename().string();
        const std::vector<std::uint8_t> bytes = bytesOf(path);
        EXPECT_EQ(fuzz::playImage(bytes.data(), bytes.size()),
                  name.starts_with("refused-") ? 0 : sound::cards::cardTypeCount)
            << name;
    }
}

TEST(FuzzInputs, ConvertedFilesGiveImagesThatLoad) {
    std::vector<fs::path> inputs = inputsOf("corpus", "convert");
    const std::vector<fs::path> findings = inputsOf("findings", "convert");
    ASSERT_FALSE(inputs.empty());
    ASSERT_FALSE(findings.empty());
    inputs.insert(inputs.end(), findings.begin(), findings.end());
    for (const fs::path& path : inputs) {
        const std::vector<std::uint8_t> bytes = bytesOf(path);
        EXPECT_EQ(fuzz::convertedImageRefusal(bytes.data(), bytes.size()), "") << path.filename();
    }
}

}  // namespace
