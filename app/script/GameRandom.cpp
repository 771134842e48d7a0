/*
 * Keeps two generators that step through eight-word tables by multiply-with-carry, and reseeds
 * them together with the C run-time and kit generators from one seed.
 */
#include "app/script/GameRandom.h"

#include <chrono>
#include <cstdlib>

#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

std::uint32_t GetTickCount()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

KitRandomSeeder g_KitRandomSeeder = nullptr;

} // namespace

GameRandom MainRandom;
GameRandom StageRandom;

GameRandom::GameRandom() { Seed(GetTickCount()); }

// A zero seed leaves every word zero, so the first draw then rests on the carry alone.
void GameRandom::Seed(std::uint32_t seed) noexcept
{
    for (std::uint32_t& word : m_Table) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        word = seed;
    }
}

std::uint32_t GameRandom::Draw() noexcept
{
    // The mask wraps the index: from the initial 7, the first draw uses word 0.
    m_Index = (m_Index + 1) & 7;
    const std::uint64_t t = static_cast<std::uint64_t>(m_Table[m_Index]) * kMultiplier + m_Carry;
    m_Carry = static_cast<std::uint32_t>(t >> 32);
    std::uint32_t x = static_cast<std::uint32_t>(t) + m_Carry;
    // A sum below the carry has wrapped past 32 bits; the lost unit is added back to both.
    if (x < m_Carry) {
        ++x;
        ++m_Carry;
    }
    m_Table[m_Index] = 0xFFFFFFFEu - x;
    return m_Table[m_Index];
}

void SeedGameRandom(std::uint32_t seed)
{
    halde::DebugLogLine::Begin(halde::kLogCategoryRandom).WriteHexUInt(seed);
    // Assigning fresh objects also resets carry and index, which Seed would keep.
    MainRandom = GameRandom(seed);
    StageRandom = GameRandom(seed);
    const std::uint32_t d = MainRandom.Draw();
    std::srand(seed + d);
    const std::uint32_t kitSeed = seed + d + static_cast<std::uint32_t>(std::rand());
    if (g_KitRandomSeeder) g_KitRandomSeeder(kitSeed);
}

void SetKitRandomSeeder(KitRandomSeeder seeder) noexcept { g_KitRandomSeeder = seeder; }

} // namespace application
