#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarn_test/CheckoutPaths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::string> ReadSeeds()
{
    std::vector<std::string> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(TARN_FUZZ_CORPUS_DIR)) {
        std::ifstream file(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return seeds;
}

void Feed(const std::string& block)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
}

// The seeds of the battle-block fuzz entry, whole and damaged, go through
// the same entry the fuzzer drives (which aborts when the battle cannot go
// on; the sanitizers report the rest).
TEST(BattleBlockFuzzSeedTest, SeedsWholeCutAndScrambledLeaveTheBattleRunning)
{
    const std::vector<std::string> seeds = ReadSeeds();
    ASSERT_GE(seeds.size(), 2u) << "a block of jabs and one with a projectile in flight";
    for (const std::string& seed : seeds) {
        ASSERT_FALSE(seed.empty());
        Feed(seed);
        Feed(seed.substr(0, seed.size() / 3));
        for (const std::size_t at : {std::size_t{0}, seed.size() / 7, seed.size() / 2, seed.size() - 9}) {
            std::string scrambled = seed;
            for (std::size_t i = at; i < at + 8 && i < scrambled.size(); ++i) scrambled[i] = static_cast<char>(0xFF);
            Feed(scrambled);
        }
    }
    Feed(std::string());
}

} // namespace
