/*
 * Pins down when fighters' command tables are built with the input delay flag on, and how the
 * passive event's number is found. The table-driven test arranges settings, a fake match layer and
 * a scene mode for each row and checks the one flag. The other tests read through the fixture's
 * own members.
 */
#include "app/battle/fighter/CommandBuildConditions.h"

#include <functional>

#include <gtest/gtest.h>

#include "app/battle/common/NamedEvent.h"
#include "app/save/CoinIndicator.h"
#include "app/save/OwnerSetting.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeOnlineMatching.h"

namespace application {
namespace {

class CommandBuildConditionsTest : public ::testing::Test {
protected:
    CommandTable::BuildConditions Read() const
    {
        return ReadCommandBuildConditions(m_Settings, m_Matching, m_Coins, m_Events);
    }

    tarn_test::CapturingLog m_Log;
    OwnerSetting m_Settings;
    tarn_test::FakeOnlineMatching m_Matching;
    CoinIndicator m_Coins;
    // Declared before m_Events because members are initialised in declaration order and m_Events
    // is constructed from this state.
    halde::HdRefCountablePtr<LuaState> m_State = LuaState::Create();
    NamedEvent m_Events{m_State};
};

struct InputDelayCase {
    const char* m_Name;
    std::function<void(OwnerSetting&, tarn_test::FakeOnlineMatching&, CoinIndicator&)> m_Arrange;
    bool m_FlgInputDelay;
};

TEST_F(CommandBuildConditionsTest, InputDelayCases)
{
    const InputDelayCase cases[] = {
        {"offline", [](auto&, auto&, auto&) {}, false},
        {"owner setting", [](OwnerSetting& s, auto&, auto&) { s.SetInputDelay(true); }, true},
        {"online game in play", [](auto&, tarn_test::FakeOnlineMatching& m, auto&) { m.EnterSyncedGame(); }, true},
        {"room before its game", [](auto&, tarn_test::FakeOnlineMatching& m, auto&) { m.m_RoomMemberCount = 2; },
         false},
        {"game without a room",
         [](auto&, tarn_test::FakeOnlineMatching& m, auto&) {
             // Entering the game gives true in an earlier row; clearing the member count
             // afterwards shows that the game does not count without a room.
             m.EnterSyncedGame();
             m.m_RoomMemberCount = 0;
         },
         false},
        {"game in a type-0 room still busy",
         [](auto&, tarn_test::FakeOnlineMatching& m, auto&) {
             // Both flags are set on a game that would otherwise give true, so the row fixes the
             // result of the pair, not of either flag alone.
             m.EnterSyncedGame();
             m.m_FlgRankMatchRoom = true;
             m.m_FlgBusy = true;
         },
         false},
        {"replay scene", [](auto&, auto&, CoinIndicator& c) { c.SetSceneMode(CoinIndicator::FindSceneModeId("replay")); },
         true},
        {"versus scene", [](auto&, auto&, CoinIndicator& c) { c.SetSceneMode(CoinIndicator::FindSceneModeId("versus")); },
         false},
        // The players of an online battle prepare each round's fighters
        // before their room's game starts; they must build the tables the
        // replay and the watchers of their match build.
        {"online battle before the room's game starts",
         [](auto&, tarn_test::FakeOnlineMatching& m, CoinIndicator& c) {
             m.m_RoomMemberCount = 2;
             c.SetSceneMode(CoinIndicator::FindSceneModeId("online"));
         },
         true},
        {"online scene mode alone", [](auto&, auto&, CoinIndicator& c) { c.SetSceneMode(CoinIndicator::FindSceneModeId("online")); },
         true},
        {"watched game", [](auto&, tarn_test::FakeOnlineMatching& m, auto&) { m.m_FlgWatchGameStart = true; }, true},
    };
    for (const InputDelayCase& c : cases) {
        // Built anew for each row so that one row's room or scene mode cannot leak into the next;
        // m_Events is shared because no row changes it.
        OwnerSetting settings;
        tarn_test::FakeOnlineMatching matching;
        CoinIndicator coins;
        c.m_Arrange(settings, matching, coins);
        EXPECT_EQ(ReadCommandBuildConditions(settings, matching, coins, m_Events).m_FlgInputDelay, c.m_FlgInputDelay)
            << c.m_Name;
    }
}

TEST_F(CommandBuildConditionsTest, ThePassiveEventIsTheNumberOfItsName)
{
    EXPECT_EQ(Read().m_PassiveEventId, -1);
    m_Events.Load("event_table = { 'ヒット', '受け身' }");
    // The number is the name's place in the Lua table, counted from 1: second of two gives 2, not
    // 1.
    EXPECT_EQ(Read().m_PassiveEventId, 2);
}

TEST_F(CommandBuildConditionsTest, TheProgramsConditionsComeFromTheCurrentMatchLayer)
{
    EXPECT_FALSE(ReadCommandBuildConditions().m_FlgInputDelay);
    // The fake is not passed in, yet changing it flips the answer, so the overload has to read the
    // match layer at each call instead of keeping its first result.
    m_Matching.EnterSyncedGame();
    EXPECT_TRUE(ReadCommandBuildConditions().m_FlgInputDelay);
}

} // namespace
} // namespace application
