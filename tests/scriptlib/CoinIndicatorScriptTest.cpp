#include <gtest/gtest.h>

#include "TarnPlayerTestSupport.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/save/CoinIndicatorEnvironment.h"
#include "app/save/OwnerSetting.h"
#include "app/scriptlib/SystemCoinIndicatorEnvironment.h"

namespace application {
namespace {

// The main library's game starts on the program's coin indicator, which
// asks the program's battle profile.
class CoinIndicatorScriptTest : public ::testing::Test, protected tarn_test::PlayerFunctionsFixture {
protected:
    CoinIndicatorScriptTest()
    {
        CoinIndicatorEnvironment::Install(&GetSystemCoinIndicatorEnvironment());
        BattleProfile::GetInstance().Reset();
    }
    ~CoinIndicatorScriptTest() override
    {
        CoinIndicatorEnvironment::Install(nullptr);
        BattleProfile::GetInstance().Reset();
        OwnerSetting::GetInstance().SetRarryMode(false);
    }
    static int GameState(int side) { return BattleProfile::GetInstance().m_PlayerState[side].game_state; }
};

TEST_F(CoinIndicatorScriptTest, ArcadeGameStartStartsTheWaitingSideWithTheSlotsCredit)
{
    BattleProfile::GetInstance().m_PlayerState[1].game_state = BattleProfile::kGameStateContinue;
    Node().SetCreditCount(1, 2);
    Frame();
    EXPECT_EQ(RunLua("return TARN.ArcadeGameStart(1, 1)"), "true");
    EXPECT_EQ(GameState(1), BattleProfile::kGameStatePlaying);
    EXPECT_EQ(Node().GetCreditCount(1), 1);
    // A playing side does not start again.
    EXPECT_EQ(RunLua("return TARN.ArcadeGameStart(1, 1)"), "false");
    EXPECT_EQ(Node().GetCreditCount(1), 1);
}

// Each side with a credit starts; in rally mode every side does.
TEST_F(CoinIndicatorScriptTest, AutoGameStartStartsTheSidesThatMayPlay)
{
    Node().SetCreditCount(0, 1);
    Frame();
    RunLua("TARN.AutoGameStart()");
    EXPECT_EQ(GameState(0), BattleProfile::kGameStatePlaying);
    EXPECT_EQ(GameState(1), BattleProfile::kGameStateReady);

    OwnerSetting::GetInstance().SetRarryMode(true);
    Frame();
    RunLua("TARN.AutoGameStart()");
    EXPECT_EQ(GameState(1), BattleProfile::kGameStatePlaying);
}

} // namespace
} // namespace application
