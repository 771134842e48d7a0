// The two-peer room of the online tests over a real session pair on the
// in-process hub: a two-member room in game whose synchronised game runs
// from the call of Start on, waiting frames included, and whose battles
// take the agreed seed while it lives.

#include "RollbackSessionPair.h"

#include "app/battle/BattlerNode.h"
#include "app/core/Renderer.h"
#include "app/input/InputRoot.h"
#include "app/online/transport/OskMatchImpl.h"
#include "app/onlinebase/OnlineMatching.h"

#include "tarn_test/FakeInputRoot.h"
#include "tarn_test/FakeRendererEnvironment.h"
#include "tarn_test/TwoPeerRoom.h"

#include <memory>

#include <gtest/gtest.h>

namespace application::test {
namespace {

constexpr std::uint32_t kSeed = 0x5EED0001;

// Side 0 of a session pair played through the room and the node of an input
// root on a fake platform; side 1 stepped by the pair.
class TwoPeerRoomTest : public ::testing::Test {
protected:
    TwoPeerRoomTest()
    {
        m_Root = std::make_unique<InputRoot>(m_Renderer, std::make_unique<tarn_test::FakeInputRoot>());
        m_Pair.SetWords([](int side, std::int32_t frame) { return VaryingWord(side, frame); });
        m_Pair.SetRunning(0, false);
        m_Room = std::make_unique<tarn_test::TwoPeerRoom>(kSeed, m_Pair.Session(0), *m_Root);
    }
    ~TwoPeerRoomTest() override { m_Room.reset(); }

    void Frame()
    {
        m_Pair.Frame();
        m_Root->StepFrame();
    }

    tarn_test::FakeRendererEnvironment m_Environment;
    Renderer m_Renderer{m_Environment};
    std::unique_ptr<InputRoot> m_Root;
    RollbackSessionPair m_Pair;
    std::unique_ptr<tarn_test::TwoPeerRoom> m_Room;
};

TEST_F(TwoPeerRoomTest, ItIsTheInstalledRoomInGameAndItsBattlesTakeTheAgreedSeedWhileItLives)
{
    EXPECT_EQ(&GetOnlineMatching(), m_Room.get());
    EXPECT_TRUE(IsInOnlineRoom());
    EXPECT_TRUE(m_Room->IsInGame());
    EXPECT_EQ(m_Room->GetRoomMemberCount(), 2);
    EXPECT_EQ(BattlerNode::GetAgreedBattleSeed(), kSeed);

    {
        tarn_test::TwoPeerRoom inner(kSeed + 1, m_Pair.Session(0), *m_Root);
        EXPECT_EQ(&GetOnlineMatching(), &inner);
        EXPECT_EQ(BattlerNode::GetAgreedBattleSeed(), kSeed + 1);
    }
    EXPECT_EQ(&GetOnlineMatching(), m_Room.get()) << "the room before it is back";
    EXPECT_EQ(BattlerNode::GetAgreedBattleSeed(), kSeed);
    m_Room.reset();
    EXPECT_FALSE(BattlerNode::GetAgreedBattleSeed().has_value()) << "battles draw their seeds again";
}

// Until Start the battle runs as offline; a refused start changes nothing.
TEST_F(TwoPeerRoomTest, BeforeStartOrWhenTheSessionRefusesItTheSyncDoesNotRun)
{
    Frame();
    EXPECT_FALSE(m_Room->IsGameSyncRunning());
    EXPECT_FALSE(IsOnlineSyncWaitFrame());

    EXPECT_FALSE(m_Room->Start()) << "the session is not connected";
    EXPECT_TRUE(m_Room->IsStartCalled());
    EXPECT_FALSE(m_Room->IsGameSyncRunning());
    Frame();
    EXPECT_FALSE(IsOnlineSyncWaitFrame());
}

// From the call of Start the sync runs: every frame the session waits (its
// MATCH_WAIT and the match before its first synchronised frame) is a
// waiting frame, in which the battle pauses; then frames run in step.
TEST_F(TwoPeerRoomTest, FromStartOnTheSyncRunsAndTheBattlePausesWhileTheSessionWaits)
{
    ASSERT_TRUE(m_Pair.ConnectAndMeasure());
    ASSERT_TRUE(m_Room->Start());
    ASSERT_TRUE(m_Pair.Session(1).Start());
    EXPECT_TRUE(m_Room->IsGameSyncRunning());
    EXPECT_EQ(m_Pair.Session(0).GetMainState(), OSK_MATCH_NSS_MATCH_WAIT);
    EXPECT_TRUE(IsOnlineSyncWaitFrame()) << "in MATCH_WAIT";

    int waited = 0;
    for (int i = 0; i < 600 && !m_Pair.Session(0).IsSynchronized(); ++i) {
        EXPECT_TRUE(IsOnlineSyncWaitFrame()) << "frame " << i;
        EXPECT_EQ(m_Room->GetSyncFrameCount(), 0);
        ++waited;
        Frame();
    }
    ASSERT_TRUE(m_Pair.Session(0).IsSynchronized());
    EXPECT_GT(waited, 0);
    EXPECT_FALSE(IsOnlineSyncWaitFrame()) << "the first synchronised frame runs";
    EXPECT_EQ(m_Room->GetSyncFrameCount(), 0);
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_GT(m_Room->GetSyncFrameCount(), 0);
    EXPECT_TRUE(m_Room->IsGameSyncRunning());
}

} // namespace
} // namespace application::test
