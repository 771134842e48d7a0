#pragma once

#include <array>
#include <cstdint>

namespace application {

// The game's random generator: a complementary multiply-with-carry generator
// of lag 8. Every random decision of the battle and of the scripts draws from
// one of the program's instances, never from another source, so that equal
// seeds give equal games on both peers of an online match.
class GameRandom {
public:
    static constexpr std::uint32_t kInitialCarry = 362436;
    static constexpr std::uint32_t kInitialIndex = 7;
    static constexpr std::uint32_t kMultiplier = 716514398;

    // Seeded from the millisecond tick count of the moment.
    GameRandom();
    // Seeded with the given value.
    explicit GameRandom(std::uint32_t seed) { Seed(seed); }

    // Refills the lag table from an xorshift of the seed; the carry and the
    // index stay as they are.
    void Seed(std::uint32_t seed) noexcept;

    // The next 32-bit value.
    std::uint32_t Draw() noexcept;

    const std::array<std::uint32_t, 8>& GetTable() const noexcept { return m_Table; }
    std::uint32_t GetCarry() const noexcept { return m_Carry; }
    std::uint32_t GetIndex() const noexcept { return m_Index; }
    // Puts back a state read from the getters (a battle snapshot's).
    void SetState(const std::array<std::uint32_t, 8>& table, std::uint32_t carry, std::uint32_t index) noexcept
    {
        m_Table = table;
        m_Carry = carry;
        m_Index = index;
    }

    friend bool operator==(const GameRandom&, const GameRandom&) = default;

private:
    std::array<std::uint32_t, 8> m_Table{};
    std::uint32_t m_Carry = kInitialCarry;
    std::uint32_t m_Index = kInitialIndex;
};

// math.random of every script state, the AI's weighted choices and the
// fighters' coin flips draw from MainRandom; the stage backgrounds' scripts
// from StageRandom. Game thread only.
extern GameRandom MainRandom;
extern GameRandom StageRandom;

// The one reseeding operation: logs the seed, replaces both generators by
// fresh ones seeded with it (so that they hold identical states), draws one
// value d from MainRandom, seeds the C run-time generator with seed + d and
// the UI kit's generator with seed + d + the next C run-time value. Not
// locked: callers must not run it while another thread draws.
void SeedGameRandom(std::uint32_t seed);

// The UI kit's own generator is reseeded through this function once the kit
// installs it; until then nothing is reseeded there.
using KitRandomSeeder = void (*)(std::uint32_t seed);
void SetKitRandomSeeder(KitRandomSeeder seeder) noexcept;

} // namespace application
