#include "app/save/CoinIndicator.h"

#include <gtest/gtest.h>

#include "tarn_test/FakeInputNode.h"

namespace application {
namespace {

TEST(CoinIndicatorTest, BothNamesOfModeEightMatchIt)
{
    CoinIndicator indicator;
    EXPECT_TRUE(indicator.IsSceneMode(""));
    EXPECT_FALSE(indicator.IsSceneMode("online"));

    indicator.SetSceneMode(8);
    EXPECT_TRUE(indicator.IsSceneMode("online"));
    EXPECT_TRUE(indicator.IsSceneMode("invited_room"));
    EXPECT_FALSE(indicator.IsSceneMode("online_arcade"));
    EXPECT_FALSE(indicator.IsSceneMode(""));
}

TEST(CoinIndicatorTest, SceneModeNamesMapToTheirIds)
{
    const std::pair<const char*, int> cases[] = {
        {"title", 1},     {"tutorial", 3}, {"arcade", 4},         {"replay", 9},          {"garrely", 10},
        {"trial", 12},    {"timeattack", 13}, {"survival", 14},   {"online_arcade", 21}, {"online_practice", 22},
        {"gallery", -1},  {"Replay", -1},
    };
    for (const auto& [name, id] : cases) EXPECT_EQ(CoinIndicator::FindSceneModeId(name), id) << name;

    // A name the table lacks is no mode, not even an unknown one.
    CoinIndicator indicator;
    indicator.SetSceneMode(-1);
    EXPECT_FALSE(indicator.IsSceneMode("gallery"));
}

TEST(CoinIndicatorTest, UserSlotsHandOutTheirInputs)
{
    CoinIndicator indicator;
    EXPECT_EQ(indicator.GetPrimaryUserId(), -1);
    EXPECT_FALSE(indicator.GetUserInput(0));

    auto node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    indicator.AddUser(node->GetInput(1));
    indicator.AddUser(node->GetInput(0));
    EXPECT_EQ(indicator.GetUserInput(0), node->GetInput(1));
    EXPECT_EQ(indicator.GetUserInput(1), node->GetInput(0));
    EXPECT_FALSE(indicator.GetUserInput(2));
}

} // namespace
} // namespace application
