// tarn_lobby with the game's statistics schema and three online_peer
// programs in "rooms" mode in one player-match lobby: the owner A, B and C.
// The lobby's social road runs between them: B fetches A's detail record,
// A offers B a match while C's offer to A is answered busy, B accepts, the
// owner records the pair and every member's match list follows; A and B
// connect as the room's peers; the match's end closes the pair at the
// owner and C's list empties. A second case takes B's entry stake, kills
// B, and starts it again on the same user folder.
#include "LobbyMatchPrograms.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace application {
namespace {

using namespace lobby_programs;

TEST(OnlineLobbyMatchProcessTest, OffersDecideThePairAndTheMatchEndClosesItForEveryMember)
{
    PlayerMatchLobby lobby;
    ASSERT_TRUE(lobby.Enter());
    ASSERT_NO_FATAL_FAILURE(lobby.DecidePair());
    ASSERT_NO_FATAL_FAILURE(lobby.Connect());

    // Both players end the match; A, the owner, closes the pair and
    // publishes the list, and every member's list empties.
    EXPECT_EQ(Ask(*lobby.b, "lobby-end", "lobby-end asked "), "1");
    EXPECT_EQ(Ask(lobby.a, "lobby-end", "lobby-end asked "), "1");
    for (RoomPeer* peer : {&lobby.a, &*lobby.b, &lobby.c}) {
        EXPECT_TRUE(Await(*peer, "no-pairs")) << peer->Skipped();
    }
    EXPECT_TRUE(Await(lobby.c, std::string("status 1 ") + kPresent)) << lobby.c.Skipped();
    EXPECT_TRUE(Await(lobby.c, std::string("status 2 ") + kPresent)) << lobby.c.Skipped();

    for (RoomPeer* peer : {&lobby.a, &*lobby.b, &lobby.c}) {
        EXPECT_EQ(peer->Quit(), 0) << peer->Skipped();
    }
}

TEST(OnlineLobbyMatchProcessTest, AStakeLostToAKillCountsOneQuitThatTheNextStakeReads)
{
    PlayerMatchLobby lobby;
    ASSERT_TRUE(lobby.Enter());
    ASSERT_NO_FATAL_FAILURE(lobby.DecidePair());

    // A clean record: the first stake takes nothing and counts one quit,
    // which the service keeps.
    const std::map<std::string, std::string> before = AccountOf(*lobby.b);
    ASSERT_EQ(Number(before, "quits"), 0U) << lobby.b->Skipped();
    const std::map<std::string, std::string> staked = AccountOf(*lobby.b, "stake");
    EXPECT_EQ(Number(staked, "points"), Number(before, "points"));
    ASSERT_EQ(Number(staked, "quits"), 1U) << lobby.b->Skipped();
    ASSERT_TRUE(Await(*lobby.b, "stored")) << lobby.b->Skipped();
    lobby.b->Kill();

    lobby.StartB();
    ASSERT_TRUE(lobby.b->WaitUp()) << lobby.b->Skipped();
    ASSERT_TRUE(Await(*lobby.b, "account")) << lobby.b->Skipped();
    const std::map<std::string, std::string> again = AccountOf(*lobby.b);
    EXPECT_EQ(Number(again, "quits"), 1U) << lobby.b->Skipped();
    const std::uint64_t points = Number(again, "points");
    const std::map<std::string, std::string> next = AccountOf(*lobby.b, "stake");
    EXPECT_EQ(points - Number(next, "points"), std::min(kPlayerMatchStake, points));
    EXPECT_EQ(Number(next, "quits"), 2U);

    for (RoomPeer* peer : {&lobby.a, &*lobby.b, &lobby.c}) {
        EXPECT_EQ(peer->Quit(), 0) << peer->Skipped();
    }
}

} // namespace
} // namespace application
