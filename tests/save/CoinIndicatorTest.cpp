#include "app/save/CoinIndicator.h"

#include <memory>

#include <gtest/gtest.h>

#include "app/battle/GamePause.h"
#include "app/core/Renderer.h"
#include "app/input/InputRoot.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/FakeInputRoot.h"
#include "tarn_test/FakeRendererEnvironment.h"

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

// An indicator on an input root over fake devices; each frame polls them and
// calls the indicator.
class CoinIndicatorFrameTest : public ::testing::Test {
protected:
    explicit CoinIndicatorFrameTest(int deviceCount = 2)
    {
        auto platform = std::make_unique<tarn_test::FakeInputRoot>(InputRootBase::kStatusReady, deviceCount);
        m_Platform = platform.get();
        m_Root = std::make_unique<InputRoot>(m_Renderer, std::move(platform));
        m_Indicator = std::make_unique<CoinIndicator>(*m_Root);
        GamePause::GetInstance().m_FlgPauseReply = false;
    }
    ~CoinIndicatorFrameTest() override { GamePause::GetInstance().m_FlgPauseReply = false; }

    tarn_test::FakeInputNode& Node() const { return m_Platform->GetFakeNode(); }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) m_Renderer.CallHooks(Renderer::kHookFrameStart);
    }

    tarn_test::FakeRendererEnvironment m_Environment;
    Renderer m_Renderer{m_Environment};
    tarn_test::FakeInputRoot* m_Platform = nullptr;
    std::unique_ptr<InputRoot> m_Root;
    std::unique_ptr<CoinIndicator> m_Indicator;
};

TEST_F(CoinIndicatorFrameTest, FirstFrameTakesTheUsersOfBothPorts)
{
    EXPECT_EQ(m_Indicator->GetUserCount(), 0);
    Node().SetButtons(1, 0x200); // up, already held
    Frames(1);
    ASSERT_EQ(m_Indicator->GetUserCount(), 2);
    EXPECT_EQ(m_Indicator->GetUserInput(0), m_Root->GetInput(0));
    EXPECT_EQ(m_Indicator->GetUserInput(1), m_Root->GetInput(1));
    EXPECT_EQ(m_Indicator->GetDisplayFlags() & CoinIndicator::kFlagSetUp, CoinIndicator::kFlagSetUp);

    // Later frames keep the users; clearing the set-up bit takes them anew.
    m_Indicator->AddUser(nullptr);
    Frames(1);
    EXPECT_EQ(m_Indicator->GetUserCount(), 3);
    m_Indicator->SetDisplayFlag(CoinIndicator::kFlagSetUp, false);
    Frames(1);
    EXPECT_EQ(m_Indicator->GetUserCount(), 2);
}

class CoinIndicatorOnePortTest : public CoinIndicatorFrameTest {
protected:
    CoinIndicatorOnePortTest() : CoinIndicatorFrameTest(1) {}
};

TEST_F(CoinIndicatorOnePortTest, MissingPortAddsNoUser)
{
    Frames(1);
    EXPECT_EQ(m_Indicator->GetUserCount(), 1);
    EXPECT_EQ(m_Indicator->SetPrimaryUser(1), -1);
}

TEST_F(CoinIndicatorFrameTest, ReadersSeeThisFramesPresses)
{
    Frames(1);
    m_Indicator->SetPrimaryUser(1);
    Node().SetButtons(1, 0x100); // right
    Frames(1);
    EXPECT_EQ(m_Indicator->GetUserReader(1)->m_RisingEdgeOp, InputRootBase::kActionRight);
    EXPECT_EQ(m_Indicator->GetPrimaryReader().m_RisingEdgeOp, InputRootBase::kActionRight);
    EXPECT_EQ(m_Indicator->GetUserReader(0)->m_ThisFrameOp, 0u);
    Frames(1);
    EXPECT_EQ(m_Indicator->GetPrimaryReader().m_RisingEdgeOp, 0u);
    EXPECT_EQ(m_Indicator->GetPrimaryReader().m_ThisFrameOp, InputRootBase::kActionRight);

    m_Indicator->ReleasePrimaryUser();
    EXPECT_EQ(m_Indicator->GetPrimaryUserId(), -1);
    EXPECT_FALSE(m_Indicator->GetPrimaryReader().m_Input);
    EXPECT_EQ(m_Indicator->GetPrimaryReader().m_ThisFrameOp, 0u);
}

// A press on any device on the title screen makes user 0 the primary user.
TEST_F(CoinIndicatorFrameTest, TitleScreenPressMakesUserZeroPrimary)
{
    struct Case {
        const char* m_Name;
        int m_SceneMode;
        std::uint32_t m_Raw;
        int m_Primary;
    };
    const Case cases[] = {
        {"start", CoinIndicator::kSceneModeTitle, 0x1000, 0},
        {"enter", CoinIndicator::kSceneModeTitle, InputRootBase::kRawEnter, 0},
        {"confirm", CoinIndicator::kSceneModeTitle, 0x1, 0},
        {"cancel", CoinIndicator::kSceneModeTitle, 0x2, -1},
        {"right", CoinIndicator::kSceneModeTitle, 0x100, -1},
        {"start outside the title", CoinIndicator::FindSceneModeId("main"), 0x1000, -1},
    };
    for (const Case& c : cases) {
        Node().SetButtons(1, 0);
        m_Indicator->ReleasePrimaryUser();
        m_Indicator->SetSceneMode(c.m_SceneMode);
        Frames(2);
        Node().SetButtons(1, c.m_Raw);
        Frames(1);
        EXPECT_EQ(m_Indicator->GetPrimaryUserId(), c.m_Primary) << c.m_Name;
        if (c.m_Primary == 0) {
            EXPECT_EQ(m_Indicator->GetPrimaryReader().m_Input, m_Root->GetInput(0)) << c.m_Name;
        }
    }

    // A held button is no new press.
    m_Indicator->ReleasePrimaryUser();
    m_Indicator->SetSceneMode(CoinIndicator::kSceneModeTitle);
    Node().SetButtons(1, 0x1000);
    Frames(3);
    EXPECT_EQ(m_Indicator->GetPrimaryUserId(), -1);
}

TEST_F(CoinIndicatorFrameTest, PleaseWaitAndBlinkingCountOnlyWhileNotPaused)
{
    Frames(1);
    m_Indicator->SetPleaseWaitFrames(2);
    Frames(1);
    EXPECT_EQ(m_Indicator->GetPleaseWaitFrames(), 1u);
    EXPECT_EQ(m_Indicator->GetDisplayFlags() & CoinIndicator::kFlagPleaseWait, CoinIndicator::kFlagPleaseWait);
    EXPECT_EQ(m_Indicator->GetFrameCounter(), 1u);

    GamePause::GetInstance().m_FlgPauseReply = true;
    Frames(5);
    EXPECT_EQ(m_Indicator->GetPleaseWaitFrames(), 1u);
    EXPECT_EQ(m_Indicator->GetFrameCounter(), 1u);
    GamePause::GetInstance().m_FlgPauseReply = false;

    Frames(2);
    EXPECT_EQ(m_Indicator->GetPleaseWaitFrames(), 0u);
    EXPECT_EQ(m_Indicator->GetDisplayFlags() & CoinIndicator::kFlagPleaseWait, 0);
    Frames(CoinIndicator::kBlinkFrames - 3);
    EXPECT_EQ(m_Indicator->GetFrameCounter(), 0u);
}

TEST_F(CoinIndicatorFrameTest, CreditTextRebuildIsTakenOnTheNextFrame)
{
    Frames(1);
    m_Indicator->SetDisplayFlag(CoinIndicator::kFlagRebuildCreditTexts, true);
    Frames(1);
    EXPECT_EQ(m_Indicator->GetDisplayFlags() & CoinIndicator::kFlagRebuildCreditTexts, 0);
}

TEST_F(CoinIndicatorFrameTest, CoinsAndCreditsAreTheDevicesCounts)
{
    Frames(1);
    Node().SetCoinCount(1, 3);
    Node().SetCreditCount(1, 2);
    EXPECT_EQ(m_Indicator->GetPlayerCoin(1), 3);
    EXPECT_EQ(m_Indicator->GetPlayerCredit(1), 2);
    EXPECT_EQ(m_Indicator->GetPlayerCoin(0), 0);
    EXPECT_EQ(m_Indicator->GetPlayerCoin(2), 0);
    EXPECT_EQ(m_Indicator->GetPlayerCredit(-2), 0);
    // Starting games waits for the battle's game states.
    EXPECT_FALSE(m_Indicator->ArcadeGameStart(1, 1));
    EXPECT_FALSE(m_Indicator->AutoGameStart(1));
}

} // namespace
} // namespace application
