// tarn_lobby with its accounts in SQLite on loopback and online_peer
// programs in "rooms" mode, each with its own user folder: the program's
// match layer on a client signed in to the service, with the online
// device's network thread pumping the client.
#include "RoomPeerPrograms.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

namespace application {
namespace {

using room_programs::LobbyProgram;
using room_programs::ReadFields;
using room_programs::RoomPeer;

// The ping class of a room's estimate: frames at 59.94 a second in single
// precision, at least 2; classes end at 3, 5 and 9 frames.
int PingClassOf(int pingMs)
{
    const float frames = std::ceil(static_cast<float>(pingMs) * 0.05994f);
    const float value = frames < 3.0f ? 2.0f : frames;
    if (value <= 3.0f) return 0;
    if (value <= 5.0f) return 1;
    if (value <= 9.0f) return 2;
    return 3;
}

// A creates a player-match room and readies; B's search with an option the
// room does not have finds nothing, with the room's option it finds the
// room with A's name and the ping class of its estimate; B joins it into
// slot 1 and reads A ready in slot 0; B leaves and the room stays listed
// with A's lobby data; a ranked room of A is found only by a ranked search
// whose completion filters it passes; a friends-only room of A is skipped
// by B, who is not A's friend.
TEST(OnlineRoomProcessTest, TwoProgramsCreateFindJoinAndLeaveRoomsThroughTarnLobby)
{
    LobbyProgram lobby;
    ASSERT_FALSE(lobby.Address().empty());
    RoomPeer a(lobby.Address(), "Alice");
    RoomPeer b(lobby.Address(), "Bruno");
    ASSERT_TRUE(a.WaitUp()) << a.Skipped();
    ASSERT_TRUE(b.WaitUp()) << b.Skipped();
    ASSERT_NE(a.Id(), b.Id());

    // A two-player room of round time 1.
    ASSERT_TRUE(a.Tell("create 1 people=0 round=1"));
    const std::optional<std::string> created = a.Expect("created ");
    ASSERT_TRUE(created) << a.Skipped();
    ASSERT_EQ(created->substr(0, 2), "0 ") << *created;
    const std::string room = created->substr(2);
    ASSERT_NE(room, "0");
    ASSERT_TRUE(a.Tell("ready"));
    ASSERT_TRUE(a.Expect("ready")) << a.Skipped();

    // Another round time: no room.
    std::optional<RoomPeer::Search> other = b.SearchRooms("1 round=2");
    ASSERT_TRUE(other) << b.Skipped();
    EXPECT_EQ(other->m_Error, 8);
    EXPECT_TRUE(other->m_Rooms.empty());

    std::optional<RoomPeer::Search> found = b.SearchUntilListed("1 round=1", room);
    ASSERT_TRUE(found) << b.Skipped();
    EXPECT_EQ(found->m_Error, 0);
    ASSERT_EQ(found->m_Rooms.size(), 1u);
    std::map<std::string, std::string> listed = found->m_Rooms[0];
    EXPECT_EQ(listed["lobby"], room);
    EXPECT_EQ(listed["name"], "Alice");
    EXPECT_EQ(listed["type"], "1");
    EXPECT_EQ(listed["members"], "1");
    // Both ends publish their ping locations: the room has an estimate and
    // the class that goes with it.
    const int ping = std::stoi(listed["ping"]);
    EXPECT_GT(ping, 0);
    EXPECT_EQ(std::stoi(listed["class"]), PingClassOf(ping)) << "ping " << ping;

    ASSERT_TRUE(b.Tell("join 0"));
    EXPECT_EQ(b.Expect("joined "), "0 " + room + " slot=1") << b.Skipped();
    std::map<int, std::map<std::string, std::string>> slots = b.Slots();
    ASSERT_EQ(slots.size(), 2u) << b.Skipped();
    EXPECT_EQ(slots[0]["id"], a.IdText());
    EXPECT_EQ(slots[0]["owner"], "1");
    EXPECT_EQ(slots[0]["self"], "0");
    EXPECT_EQ(slots[0]["ready"], "1");
    EXPECT_EQ(slots[0]["name"], "Alice");
    EXPECT_EQ(slots[1]["id"], b.IdText());
    EXPECT_EQ(slots[1]["owner"], "0");
    EXPECT_EQ(slots[1]["self"], "1");
    EXPECT_EQ(slots[1]["name"], "Bruno");

    // B leaves: A's room keeps its lobby data and stays listed.
    ASSERT_TRUE(b.Tell("leave"));
    EXPECT_EQ(b.Expect("left "), "0") << b.Skipped();
    ASSERT_TRUE(a.Tell("data owner_id"));
    EXPECT_EQ(a.Expect("data owner_id "), a.IdText()) << a.Skipped();
    std::optional<RoomPeer::Search> again = b.SearchRooms("1 round=1");
    ASSERT_TRUE(again) << b.Skipped();
    ASSERT_EQ(again->m_Rooms.size(), 1u);
    EXPECT_EQ(again->m_Rooms[0]["lobby"], room);
    EXPECT_EQ(again->m_Rooms[0]["name"], "Alice");
    EXPECT_EQ(again->m_Rooms[0]["members"], "1");

    // A ranked room in its place (creation leaves the player room, which
    // ends with its last member).
    ASSERT_TRUE(a.Tell("create 0 people=0 complete=1"));
    const std::optional<std::string> ranked = a.Expect("created ");
    ASSERT_TRUE(ranked) << a.Skipped();
    ASSERT_EQ(ranked->substr(0, 2), "0 ") << *ranked;
    const std::string rankedRoom = ranked->substr(2);
    EXPECT_NE(rankedRoom, room);
    // The service lists a lobby from its creation, before its creator set
    // its data (a room of no version, which the search skips with error 0):
    // B asks again until the ranked room's data came.
    std::optional<RoomPeer::Search> player = b.SearchRooms("1");
    for (int again = 0; again < 10 && player && player->m_Error == 0 && player->m_Rooms.empty(); ++again) {
        player = b.SearchRooms("1");
    }
    ASSERT_TRUE(player) << b.Skipped();
    EXPECT_EQ(player->m_Error, 8);
    EXPECT_TRUE(player->m_Rooms.empty());
    // A fresh record completes its games: the room's completion level is
    // 0, which a ranked search for level -1 or below does not take.
    std::optional<RoomPeer::Search> strict = b.SearchRooms("0 complete=-1");
    ASSERT_TRUE(strict) << b.Skipped();
    EXPECT_EQ(strict->m_Error, 8);
    EXPECT_TRUE(strict->m_Rooms.empty());
    std::optional<RoomPeer::Search> rankedSearch = b.SearchUntilListed("0 complete=1", rankedRoom);
    ASSERT_TRUE(rankedSearch) << b.Skipped();
    EXPECT_EQ(rankedSearch->m_Error, 0);
    ASSERT_EQ(rankedSearch->m_Rooms.size(), 1u);
    EXPECT_EQ(rankedSearch->m_Rooms[0]["lobby"], rankedRoom);
    EXPECT_EQ(rankedSearch->m_Rooms[0]["type"], "0");
    EXPECT_EQ(rankedSearch->m_Rooms[0]["name"], "Alice");

    // A friends-only room of A: the service lists it, B is not A's friend
    // and skips it.
    ASSERT_TRUE(a.Tell("create 1 people=0 friends=1"));
    const std::optional<std::string> friendsOnly = a.Expect("created ");
    ASSERT_TRUE(friendsOnly) << a.Skipped();
    ASSERT_EQ(friendsOnly->substr(0, 2), "0 ") << *friendsOnly;
    ASSERT_TRUE(a.Tell("data friends_only"));
    EXPECT_EQ(a.Expect("data friends_only "), "1") << a.Skipped();
    std::optional<RoomPeer::Search> notFriends = b.SearchRooms("1");
    ASSERT_TRUE(notFriends) << b.Skipped();
    EXPECT_EQ(notFriends->m_Error, 0);
    EXPECT_TRUE(notFriends->m_Rooms.empty());

    EXPECT_EQ(b.Quit(), std::optional<int>(0)) << b.Skipped();
    EXPECT_EQ(a.Quit(), std::optional<int>(0)) << a.Skipped();
}

// The value of `key` of each filled slot, by slot.
std::map<int, std::string> FieldBySlot(const std::map<int, std::map<std::string, std::string>>& slots,
                                       const std::string& key)
{
    std::map<int, std::string> values;
    for (const auto& [slot, fields] : slots) values[slot] = fields.at(key);
    return values;
}

// Every member other than the local player has a ping estimate and the
// class that goes with it.
void ExpectPingsOfOthers(const std::map<int, std::map<std::string, std::string>>& slots, const std::string& who)
{
    for (const auto& [slot, fields] : slots) {
        if (fields.at("self") == "1") continue;
        const int ping = std::stoi(fields.at("ping"));
        EXPECT_GT(ping, 0) << who << " slot " << slot;
        EXPECT_EQ(std::stoi(fields.at("class")), PingClassOf(ping)) << who << " slot " << slot << " ping " << ping;
    }
}

// A creates a player-match room of four seats, B and C find and join it:
// all three show one slot order (A, B, C) and the same names, each with a
// ping and class for every other member and the owner mark on A's slot.
// A leaves: B takes the room over and republishes its owner, name and
// location, and C's owner slot, slot order and names follow B's.
TEST(OnlineRoomProcessTest, ThreeProgramsShareSlotOrderAndFollowTheNextOwner)
{
    LobbyProgram lobby;
    ASSERT_FALSE(lobby.Address().empty());
    RoomPeer a(lobby.Address(), "Alice");
    RoomPeer b(lobby.Address(), "Bruno");
    RoomPeer c(lobby.Address(), "Chiara");
    ASSERT_TRUE(a.WaitUp()) << a.Skipped();
    ASSERT_TRUE(b.WaitUp()) << b.Skipped();
    ASSERT_TRUE(c.WaitUp()) << c.Skipped();

    // Capacity option 2: four people.
    ASSERT_TRUE(a.Tell("create 1 people=2 round=3"));
    const std::optional<std::string> created = a.Expect("created ");
    ASSERT_TRUE(created) << a.Skipped();
    ASSERT_EQ(created->substr(0, 2), "0 ") << *created;
    const std::string room = created->substr(2);

    for (RoomPeer* guest : {&b, &c}) {
        std::optional<RoomPeer::Search> found = guest->SearchUntilListed("1 people=2 round=3", room);
        ASSERT_TRUE(found) << guest->Skipped();
        ASSERT_EQ(found->m_Rooms.size(), 1u) << guest->Skipped();
        EXPECT_EQ(found->m_Rooms[0]["lobby"], room);
        ASSERT_TRUE(guest->Tell("join 0"));
        const std::optional<std::string> joined = guest->Expect("joined ");
        ASSERT_TRUE(joined) << guest->Skipped();
        EXPECT_EQ(joined->substr(0, 2 + room.size()), "0 " + room) << *joined;
    }

    const std::map<int, std::string> order = {{0, a.IdText()}, {1, b.IdText()}, {2, c.IdText()}};
    const std::map<int, std::string> names = {{0, "Alice"}, {1, "Bruno"}, {2, "Chiara"}};
    for (RoomPeer* peer : {&a, &b, &c}) {
        ASSERT_TRUE(peer->WaitMembers(3, a.IdText())) << peer->Skipped();
        const std::map<int, std::map<std::string, std::string>> slots = peer->Slots();
        EXPECT_EQ(FieldBySlot(slots, "id"), order) << peer->Skipped();
        EXPECT_EQ(FieldBySlot(slots, "name"), names);
        EXPECT_EQ(FieldBySlot(slots, "owner"), (std::map<int, std::string>{{0, "1"}, {1, "0"}, {2, "0"}}));
        ExpectPingsOfOthers(slots, peer == &a ? "A" : peer == &b ? "B" : "C");
    }

    ASSERT_TRUE(a.Tell("leave"));
    EXPECT_EQ(a.Expect("left "), "0") << a.Skipped();

    // B is the owner in its own table and republished the room's listing.
    ASSERT_TRUE(b.WaitMembers(2, b.IdText())) << b.Skipped();
    EXPECT_EQ(b.AwaitData("owner_id", b.IdText()), b.IdText()) << b.Skipped();
    EXPECT_EQ(b.AwaitData("lobby_name", "Bruno"), "Bruno") << b.Skipped();
    const std::map<int, std::map<std::string, std::string>> ownerSlots = b.Slots();
    EXPECT_EQ(FieldBySlot(ownerSlots, "id"), (std::map<int, std::string>{{1, b.IdText()}, {2, c.IdText()}}));
    EXPECT_EQ(FieldBySlot(ownerSlots, "owner"), (std::map<int, std::string>{{1, "1"}, {2, "0"}}));

    // C follows: B's slot is the owner's, the order and names are B's.
    ASSERT_TRUE(c.WaitMembers(2, b.IdText())) << c.Skipped();
    EXPECT_EQ(c.AwaitData("owner_id", b.IdText()), b.IdText()) << c.Skipped();
    EXPECT_EQ(c.AwaitData("lobby_name", "Bruno"), "Bruno") << c.Skipped();
    EXPECT_NE(c.AwaitData("location", [](const std::string& read) { return !read.empty(); }), "") << c.Skipped();
    const std::map<int, std::map<std::string, std::string>> guestSlots = c.Slots();
    EXPECT_EQ(FieldBySlot(guestSlots, "id"), FieldBySlot(ownerSlots, "id")) << c.Skipped();
    EXPECT_EQ(FieldBySlot(guestSlots, "name"), FieldBySlot(ownerSlots, "name"));
    EXPECT_EQ(FieldBySlot(guestSlots, "owner"), FieldBySlot(ownerSlots, "owner"));
    EXPECT_EQ(FieldBySlot(guestSlots, "self"), (std::map<int, std::string>{{1, "0"}, {2, "1"}}));
    ExpectPingsOfOthers(guestSlots, "C");

    EXPECT_EQ(c.Quit(), std::optional<int>(0)) << c.Skipped();
    EXPECT_EQ(b.Quit(), std::optional<int>(0)) << b.Skipped();
    EXPECT_EQ(a.Quit(), std::optional<int>(0)) << a.Skipped();
}

} // namespace
} // namespace application
