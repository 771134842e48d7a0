// A fuzz target's seed folder run through the target's own entry in the
// program's test build (gcc, its sanitizers): every seed whole, cut and with
// bytes overwritten. Crash inputs that join a seed folder with their fix
// stay tested here. The folder is TARN_FUZZ_CORPUS_DIR.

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
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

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

void Feed(const std::string& input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

TEST(FuzzSeedTest, SeedsWholeCutAndOverwrittenRunThroughTheTarget)
{
    if (LLVMFuzzerInitialize) {
        int argc = 0;
        char** argv = nullptr;
        LLVMFuzzerInitialize(&argc, &argv);
    }
    const std::vector<std::string> seeds = ReadSeeds();
    ASSERT_FALSE(seeds.empty()) << TARN_FUZZ_CORPUS_DIR;
    for (const std::string& seed : seeds) {
        Feed(seed);
        Feed(seed.substr(0, seed.size() / 3));
        for (const std::size_t at : {std::size_t{0}, seed.size() / 7, seed.size() / 2, seed.size() - seed.size() / 9}) {
            std::string overwritten = seed;
            for (std::size_t i = at; i < at + 8 && i < overwritten.size(); ++i) overwritten[i] = static_cast<char>(0xFF);
            Feed(overwritten);
        }
    }
    Feed(std::string());
}

} // namespace
