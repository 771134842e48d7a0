/*
 * Checks a seeded random generator against golden sequences, and a game-wide seeding call that
 * resets two global generators, the C run-time generator and a replaceable kit generator from one
 * number. This state outlives a test, so expected values come from fresh local generators and from
 * replaying the C calls. Order counts in the replay: the main generator's first value goes into
 * the C seed, whose first value goes into the kit seed.
 */
#include "app/script/GameRandom.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tarn_test/CapturingLog.h"

namespace application {
namespace {

// Takes the generator by reference, so consecutive calls continue one sequence.
std::vector<std::uint32_t> Draw(GameRandom& random, int count)
{
    std::vector<std::uint32_t> values;
    for (int i = 0; i < count; ++i) values.push_back(random.Draw());
    return values;
}

// Values worked out by hand from the generator's definition (lag-8
// complementary multiply-with-carry, xorshift seeding, carry 362436, index 7).
TEST(GameRandomTest, FixedSeedsGiveGoldenSequences)
{
    struct Case {
        std::uint32_t seed;
        std::vector<std::uint32_t> values;
    };
    // Ten values wrap around the eight-slot table. With seed 0 the first is 0xfffffffe - 362436 =
    // 0xfffa783a; the next seven meet zero slots with the carry spent, and the ninth is the first
    // to reuse a drawn value.
    const Case cases[] = {
        {0x12345678u,
         {0x8a020acau, 0x97f39eceu, 0x9b4e0dd6u, 0x029d8db4u, 0xd61ded13u, 0x380cf610u, 0x2525ff4eu, 0x5caea001u,
          0x0d022ca9u, 0xae313ea6u}},
        {1u,
         {0x489c57ecu, 0xfad3cc35u, 0x86d5ec9fu, 0xc2c558e7u, 0x3d81d0a4u, 0xdcdf4b2du, 0xa64bf59bu, 0xe6054660u,
          0x67ec4088u, 0xd4154e5fu}},
        // A zero seed leaves the table empty; the carry alone drives it.
        {0u,
         {0xfffa783au, 0xfffffffeu, 0xfffffffeu, 0xfffffffeu, 0xfffffffeu, 0xfffffffeu, 0xfffffffeu, 0xfffffffeu,
          0x19697a85u, 0x0000ec30u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        GameRandom random(c.seed);
        EXPECT_EQ(Draw(random, 10), c.values);
    }
}

// As carry and index survive, Seed alone does not restart the sequence of a used generator.
TEST(GameRandomTest, SeedingRefillsTheTableButKeepsCarryAndIndex)
{
    GameRandom random(5);
    EXPECT_EQ(random.GetCarry(), GameRandom::kInitialCarry);
    EXPECT_EQ(random.GetIndex(), GameRandom::kInitialIndex);
    Draw(random, 3);
    const std::uint32_t carry = random.GetCarry();
    const std::uint32_t index = random.GetIndex();
    random.Seed(0x12345678u);
    EXPECT_EQ(random.GetCarry(), carry);
    EXPECT_EQ(random.GetIndex(), index);
    EXPECT_EQ(random.GetTable(), GameRandom(0x12345678u).GetTable());
}

class SeedGameRandomTest : public ::testing::Test {
protected:
    // The seeder is global, so the recorder is taken out before other tests run.
    ~SeedGameRandomTest() override { SetKitRandomSeeder(nullptr); }

    static void RecordKitSeed(std::uint32_t seed) { s_KitSeeds.push_back(seed); }

    static inline std::vector<std::uint32_t> s_KitSeeds;
};

TEST_F(SeedGameRandomTest, SameSeedGivesSameSequencesWhateverWasDrawnBefore)
{
    const std::uint32_t seed = 0x12345678u;
    for (int drawnBefore : {0, 1, 7, 1000}) {
        SCOPED_TRACE(drawnBefore);
        Draw(MainRandom, drawnBefore);
        Draw(StageRandom, drawnBefore * 3);
        for (int i = 0; i < drawnBefore; ++i) std::rand();

        SeedGameRandom(seed);

        // MainRandom already gave its first value to the C run-time seed.
        GameRandom fresh(seed);
        const std::uint32_t d = fresh.Draw();
        EXPECT_EQ(Draw(MainRandom, 10), Draw(fresh, 10));
        GameRandom freshStage(seed);
        EXPECT_EQ(Draw(StageRandom, 11), Draw(freshStage, 11));
        // The reseeding itself takes the first C run-time value.
        std::srand(seed + d);
        std::rand();
        const int expectedRand = std::rand();
        // The srand and rand calls above moved the C generator, so it is seeded again before the
        // comparison.
        SeedGameRandom(seed);
        EXPECT_EQ(std::rand(), expectedRand);
    }
}

TEST_F(SeedGameRandomTest, LogsTheSeedAndReseedsTheKitGenerator)
{
    tarn_test::CapturingLog log;
    SetKitRandomSeeder(&RecordKitSeed);
    s_KitSeeds.clear();

    SeedGameRandom(42);

    const std::uint32_t d = GameRandom(42).Draw();
    std::srand(42 + d);
    const auto next = static_cast<std::uint32_t>(std::rand());
    // The sum is unsigned and wraps at 32 bits.
    EXPECT_THAT(s_KitSeeds, testing::ElementsAre(42 + d + next));
    // The seed is logged as eight hex digits: 42 is 0x2a.
    EXPECT_THAT(log.m_Lines, testing::ElementsAre("[0000002a]\n"));
}

} // namespace
} // namespace application
