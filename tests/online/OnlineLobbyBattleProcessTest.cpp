// tarn_lobby with the game's statistics schema and three online_peer
// programs in one player-match lobby: the pair A and B that the offers
// decided plays the demo battle as the lobby match, books it and rebuilds
// both teams for a rematch; C's match list empties at the match's end. The
// battle runs at 60 frames a second for most of a minute.
#include "LobbyMatchPrograms.h"
#include "tarn_test/CheckoutPaths.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace application {
namespace {

using namespace lobby_programs;

// The battle's confirmed frames at most: the recorded match's first round
// ends well before.
constexpr int kBattleFrames = 60 * 60 * 3;

TEST(OnlineLobbyBattleProcessTest, TheLobbyMatchPlaysTheDemoBattleBooksItAndRebuildsBothTeamsForARematch)
{
    PlayerMatchLobby lobby;
    ASSERT_TRUE(lobby.Enter());
    ASSERT_NO_FATAL_FAILURE(lobby.DecidePair());
    ASSERT_NO_FATAL_FAILURE(lobby.Connect());
    RoomPeer& a = lobby.a;
    RoomPeer& b = *lobby.b;
    for (RoomPeer* peer : {&a, &b}) {
        EXPECT_EQ(Number(AccountOf(*peer, "stake"), "quits"), 1U) << peer->Skipped();
    }

    // Both play their side of the recorded match; the first player, A, is
    // side 0. One round wins. Which side wins it depends on the frame at
    // which the words meet the synchronised game, so the case reads the
    // winner both agreed on.
    TemporaryFolder hashes;
    const std::string command = std::string("battle ") + TARN_DEMO_WORDS + " ";
    ASSERT_TRUE(a.Tell(command + (hashes.Path() / "a.txt").string() + " " + std::to_string(kBattleFrames)));
    ASSERT_TRUE(b.Tell(command + (hashes.Path() / "b.txt").string() + " " + std::to_string(kBattleFrames)));
    EXPECT_EQ(a.Expect("battle side "), "0") << a.Skipped();
    EXPECT_EQ(b.Expect("battle side "), "1") << b.Skipped();
    // Each step of the battle comes within the bound of its own.
    std::vector<std::string> winners;
    for (RoomPeer* peer : {&a, &b}) {
        ASSERT_TRUE(peer->Expect("battle asked for")) << peer->Skipped();
        ASSERT_TRUE(peer->Expect("match waited=")) << peer->Skipped();
        const std::optional<std::string> stopped = peer->Expect("stopped confirmed=");
        ASSERT_TRUE(stopped) << peer->Skipped();
        EXPECT_NE(stopped->find(" mismatch=-1"), std::string::npos) << *stopped;
        const std::optional<std::string> winner = peer->Expect("winner ");
        ASSERT_TRUE(winner) << peer->Skipped();
        winners.push_back(*winner);
        EXPECT_EQ(peer->Expect("booked "), "1") << peer->Skipped();
        ASSERT_EQ(peer->Expect("battle "), "complete") << peer->Skipped();
    }
    ASSERT_EQ(winners[0], winners[1]);
    ASSERT_NE(winners[0], "none") << "the recorded match's first round ends in a knock-out";
    RoomPeer& winner = winners[0] == "0" ? a : b;
    RoomPeer& loser = winners[0] == "0" ? b : a;

    // The booking: the winner won and the loser lost, the quit counted at
    // the start was taken back and the statistics went to the service.
    const std::map<std::string, std::string> won = AccountOf(winner);
    const std::map<std::string, std::string> lost = AccountOf(loser);
    EXPECT_EQ(Number(won, "wins"), 1U) << winner.Skipped();
    EXPECT_EQ(Number(won, "losses"), 0U);
    EXPECT_EQ(Number(lost, "wins"), 0U) << loser.Skipped();
    EXPECT_EQ(Number(lost, "losses"), 1U);
    EXPECT_GT(Number(won, "points"), Number(lost, "points"));
    EXPECT_EQ(Number(won, "quits"), 0U);
    EXPECT_EQ(Number(lost, "quits"), 0U);
    EXPECT_TRUE(Await(a, "stored")) << a.Skipped();
    EXPECT_TRUE(Await(b, "stored")) << b.Skipped();
    // The room's results in each one's own member record (A member 1, B 2).
    const std::optional<std::string> aRecord = Ask(a, "record 1", "record 1 ");
    const std::optional<std::string> bRecord = Ask(b, "record 2", "record 2 ");
    ASSERT_TRUE(aRecord && bRecord);
    const bool aWon = &winner == &a;
    EXPECT_EQ(ReadFields(*aRecord)["room-wins"], aWon ? "1" : "0");
    EXPECT_EQ(ReadFields(*aRecord)["room-losses"], aWon ? "0" : "1");
    EXPECT_EQ(ReadFields(*bRecord)["room-wins"], aWon ? "0" : "1");
    EXPECT_EQ(ReadFields(*bRecord)["room-losses"], aWon ? "1" : "0");

    // Each told the other the game ended (41); both choose the same teams
    // again and rebuild them from the rematch data of the replay record.
    for (RoomPeer* peer : {&a, &b}) {
        EXPECT_TRUE(Await(*peer, "end-game")) << peer->Skipped();
        EXPECT_EQ(Ask(*peer, "rematch 0", "rematch asked "), "1") << peer->Skipped();
    }
    for (RoomPeer* peer : {&a, &b}) {
        EXPECT_TRUE(Await(*peer, "rematch-offer 0")) << peer->Skipped();
        EXPECT_EQ(Ask(*peer, "rematch-set 0", "rematch-set "), "1") << peer->Skipped();
    }
    const std::optional<std::string> aTeams = Ask(a, "teams", "teams ");
    const std::optional<std::string> bTeams = Ask(b, "teams", "teams ");
    ASSERT_TRUE(aTeams && bTeams);
    // The demo fighters: character 0 in colour 0 against character 1 in
    // colour 1.
    EXPECT_EQ(*aTeams, "0=0/0 1=1/1");
    EXPECT_EQ(*bTeams, *aTeams);

    EXPECT_EQ(Ask(b, "lobby-end", "lobby-end asked "), "1");
    EXPECT_EQ(Ask(a, "lobby-end", "lobby-end asked "), "1");
    EXPECT_TRUE(Await(lobby.c, "no-pairs")) << lobby.c.Skipped();
    for (RoomPeer* peer : {&a, &b, &lobby.c}) {
        EXPECT_EQ(peer->Quit(), 0) << peer->Skipped();
    }
}

} // namespace
} // namespace application
