#include <memory>
#include <string_view>

#include <gtest/gtest.h>

#include "FakeDrawTextManager.h"

#include "app/battle/common/GamePause.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/core/Renderer.h"
#include "app/input/InputRoot.h"
#include "app/main/StartupList.h"
#include "app/save/BookKeeping.h"
#include "app/save/CoinIndicator.h"
#include "app/scriptlib/SystemCoinIndicatorEnvironment.h"
#include "app/ui/GFX_TextDrawer.h"
#include "tarn_test/FakeInputRoot.h"
#include "tarn_test/FakeRendererEnvironment.h"
#include "tarn_test/RecordingSoundEngine.h"
#include "tarn_test/RecordingUiReceiver.h"

namespace application {
namespace {

// An indicator on the program's environment: the real battle profile, UI
// event receivers, sound engine and book-keeping, over fake devices.
class CoinIndicatorProgramTest : public ::testing::Test {
protected:
    CoinIndicatorProgramTest()
    {
        auto platform = std::make_unique<tarn_test::FakeInputRoot>();
        m_Platform = platform.get();
        m_Root = std::make_unique<InputRoot>(m_Renderer, std::move(platform));
        // The indicator sets up once the screen-text drawer has a manager.
        GFX_TextDrawer::GetInstance().SetDrawTextManager(m_TextManager);
        m_Indicator = std::make_unique<CoinIndicator>(*m_Root, GetSystemCoinIndicatorEnvironment());
        BattleProfile::GetInstance().Reset();
        GamePause::GetInstance().m_FlgPauseReply = false;
        Frames(1);
    }
    ~CoinIndicatorProgramTest() override
    {
        m_Indicator.reset();
        GFX_TextDrawer::GetInstance().SetDrawTextManager(nullptr);
        BattleProfile::GetInstance().Reset();
    }

    tarn_test::FakeInputNode& Node() const { return m_Platform->GetFakeNode(); }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) m_Renderer.CallHooks(Renderer::kHookFrameStart);
    }
    static std::uint32_t PlaysToday(int side)
    {
        return BookKeeping::GetInstance().FindSlot(BookKeeping::kPeriodDay, 0)->m_PlayCount[static_cast<std::size_t>(side)];
    }

    halde::HdRefCountablePtr<ui_test::FakeDrawTextManager> m_TextManager =
        halde::MakeRefCounted<ui_test::FakeDrawTextManager>();
    tarn_test::RecordingSoundEngine m_Sound;
    tarn_test::FakeRendererEnvironment m_Environment;
    Renderer m_Renderer{m_Environment};
    tarn_test::FakeInputRoot* m_Platform = nullptr;
    std::unique_ptr<InputRoot> m_Root;
    std::unique_ptr<CoinIndicator> m_Indicator;
};

// Side 1 waits to continue in the arcade; its player holds start with a
// credit in the device: the battle profile has it playing, the credit is
// gone and the play is counted.
TEST_F(CoinIndicatorProgramTest, HeldStartJoinsTheBattleProfilesWaitingSide)
{
    BattleProfile& profile = BattleProfile::GetInstance();
    profile.m_PlayerState[0].game_operation.Bind(m_Root->GetInput(0));
    profile.m_PlayerState[1].game_operation.Bind(m_Root->GetInput(1));
    profile.SetGameState(0, BattleProfile::kGameStatePlaying);
    profile.m_PlayerState[1].game_state = BattleProfile::kGameStateContinue;
    m_Indicator->SetSceneMode(CoinIndicator::FindSceneModeId("arcade"));
    m_Indicator->SetPrimaryUser(0);
    Node().SetCreditCount(1, 1);
    Frames(1);
    EXPECT_EQ(m_Indicator->GetSide(1).m_State, CoinIndicator::kStateCredit);
    const std::uint32_t plays = PlaysToday(1);

    Node().SetButtons(1, 0x1000);
    Frames(1);
    EXPECT_EQ(profile.m_PlayerState[1].game_state, BattleProfile::kGameStatePlaying);
    EXPECT_EQ(profile.m_ChallengerSide, 1);
    EXPECT_EQ(Node().GetCreditCount(1), 0);
    EXPECT_EQ(PlaysToday(1), plays + 1);
    EXPECT_EQ(m_Indicator->GetSide(0).m_State, CoinIndicator::kStateChampion);
    EXPECT_EQ(m_Indicator->GetSide(1).m_State, CoinIndicator::kStateChallenger);
}

// The translator has run no script, so it is not ready: the battle display
// gets no state text although both sides play.
TEST_F(CoinIndicatorProgramTest, NoStateTextBeforeTheTranslatorIsReady)
{
    tarn_test::RecordingUiReceiver receiver;
    BattleProfile& profile = BattleProfile::GetInstance();
    profile.m_PlayerState[0].game_state = BattleProfile::kGameStatePlaying;
    profile.m_PlayerState[1].game_state = BattleProfile::kGameStatePlaying;
    profile.m_ChallengerSide = 1;
    m_Indicator->SetCreditDisplay(true);
    Frames(3);
    EXPECT_EQ(m_Indicator->GetSide(1).m_State, CoinIndicator::kStateChallenger);
    EXPECT_TRUE(receiver.m_Events.empty());
}

TEST_F(CoinIndicatorProgramTest, CoinsPlayTheCoinSoundOnTheIndicatorsObject)
{
    m_Indicator->OnCoinIn(*m_Root, 0, 1, 1);
    m_Indicator->OnServiceCoin(*m_Root, 0);
    const auto events = m_Sound.TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].m_Name, "se_coin_in");
    EXPECT_EQ(events[1], events[0]);
}

// Start-up builds the program's indicator on the program's environment.
TEST(CoinIndicatorStartupTest, StartUpInstallsTheProgramsEnvironment)
{
    StartupList list;
    RegisterStartupGetters(list);
    for (const StartupList::Entry& entry : list.GetEntries()) {
        if (std::string_view(entry.m_Name) == "CoinIndicator") entry.m_Getter();
    }
    EXPECT_EQ(&CoinIndicatorEnvironment::GetCurrent(), &GetSystemCoinIndicatorEnvironment());
    CoinIndicatorEnvironment::Install(nullptr);
    EXPECT_NE(&CoinIndicatorEnvironment::GetCurrent(), &GetSystemCoinIndicatorEnvironment());
}

} // namespace
} // namespace application
