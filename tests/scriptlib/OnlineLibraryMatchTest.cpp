// The rooms and the room's game of the scripts' `Online` table: the room
// option table, creating, searching, joining and leaving rooms and what the
// scripts read of the outcome, the search results, readiness, the battle
// readiness, the game synchronisation, the end of a game and the replay
// upload question. Most cases run on the program's match layer on an
// in-process hub; a scripted layer stands in where only its records tell.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TarnTestSupport.h"
#include "app/core/Renderer.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/transport/OnlineDevice.h"
#include "app/online/transport/OnlinePlayAccount.h"
#include "app/onlinebase/LobbyDataKeys.h"
#include "app/onlinebase/OnlineAccountData.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/replay/ReplayFile.h"
#include "app/scriptlib/MainLuaLibraries.h"
#include "app/scriptlib/OnlineLibraryConventions.h"
#include "app/scriptlib/OnlineRoomOptionTable.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientCallResult.h"
#include "middleware/client/ClientHub.h"
#include "tarn_test/FakeOnlineMatching.h"
#include "tarn_test/HubFixtureRoom.h"
#include "tarn_test/ManualOnlineClock.h"

namespace application {
namespace {

using middleware::client::Client;
using Cases = std::vector<std::pair<std::string, std::string>>;

// An account that is online with a play record, so that ranked searches
// and bookings have one.
class OnlineAccount final : public OnlinePlayAccount {
public:
    int GetStatus() const override { return kStatusOnline; }
    int GetLastError() const override { return 0; }
    // Nothing to confirm: the status above is online from the start.
    void PlayableConfirm(int /*userId*/) override {}
    void Confirm(int /*userId*/) override {}
    // Points into this object, so the account has to outlive the layer that is given it.
    OnlineAccountData* GetPlayRecord() override { return &m_Data; }
    bool IsInviteAccepted() const override { return false; }
    int GetIdleAccountInviteAccepted() const override { return 0; }
    int GetAnyAccountInviteAccepted() const override { return 0; }

    OnlineAccountData m_Data;
};

// An online device that is up, with a player name and an invitation the
// test sets.
class InvitedDevice final : public OnlineDevice {
public:
    int GetStatus() const override { return kStatusUp; }
    int GetLastError() const override { return kLastErrorNone; }
    int Up() override { return kStatusUp; }
    // Answers "up" as well, so nothing a test does can take the device down.
    int Down() override { return kStatusUp; }
    void AccountPlayableConfirm(int /*userId*/) override {}
    void AccountConfirm(int /*userId*/) override {}
    int GetAccountStatus() const override { return kAccountOnline; }
    bool IsAccountPlayable() const override { return true; }
    int GetAccountLastError() const override { return 0; }
    void GetLocalPlayerName(std::string& name) const override { name = m_PlayerName; }
    // The device offers no record; SearchWorld gives its layer the one of OnlineAccount instead.
    OnlineAccountData* GetLocalPlayRecord() const override { return nullptr; }
    bool IsInviteAccepted() const override { return m_FlgInviteAccepted; }
    int GetIdleAccountInviteAccepted() const override { return m_FlgInviteAccepted ? 0 : -1; }
    // Differs from the 0 of the idle account query, so that a test notices if the two script
    // functions were swapped. Without an invitation both give -1.
    int GetAnyAccountInviteAccepted() const override { return m_FlgInviteAccepted ? 3 : -1; }
    void ShowGamerCardUI(int /*userId*/, std::uint64_t /*playerId*/) override {}
    bool IsGamerCardUIShown() const override { return false; }
    bool IsGuestUser() const override { return false; }
    void OnPlayerInputsChanged() override {}

    // The name a new room option table starts with; a test clears it to get a table without
    // room_name.
    std::string m_PlayerName = "Mio";
    // Drives the three invitation queries together, so they cannot contradict each other.
    bool m_FlgInviteAccepted = false;
};

// A hub with the program's match layer on client 0, outside any room, and
// owners 1..n that each can open a listed player-match room. The layer is
// the one the scripts ask while the world lives.
class SearchWorld {
public:
    // Builds the clients first, then the layer on client 0, then installs the layer for the
    // scripts. Each step uses the one before it.
    explicit SearchWorld(int owners)
    {
        // Runs up to and including owners, as client 0 is the layer's own: SearchWorld(2) makes
        // three clients, with the numbers 900, 901 and 902.
        for (int k = 0; k <= owners; ++k) {
            const std::uint64_t id = middleware::client::MakeUserId(static_cast<std::uint32_t>(900 + k));
            auto client = std::make_unique<Client>(m_Hub.CreateTransport(id, "user" + std::to_string(k)));
            client->SetLobbyLink(m_Hub.CreateLobbyLink(id));
            m_Hub.SetLoggedOn(id, true);
            m_Clients.push_back(std::move(client));
        }
        // Delivers what the log-ons have queued before a layer exists that could receive it.
        Pump();
        OnlineMatchingImpl::Wiring wiring;
        // A borrowed pointer: m_Clients keeps the ownership and has to keep client 0 for as long
        // as the layer lives.
        wiring.m_Client = m_Clients[0].get();
        m_Layer = std::make_unique<OnlineMatchingImpl>(wiring);
        // Only the account is supplied; the other two booking sources stay null in these tests.
        m_Layer->SetBookingSourcesForTesting(&m_Account, nullptr, nullptr);
        m_Install = std::make_unique<ScopedOnlineMatching>(*m_Layer);
    }
    ~SearchWorld()
    {
        // Taken down in reverse: first the scripts lose the layer, then the layer goes, which
        // still holds a plain pointer to client 0, and only then the clients. The hub that made
        // their transports is the first member and so is destroyed last.
        m_Install.reset();
        m_Layer.reset();
        m_Clients.clear();
    }
    // The layer holds addresses of this object's client and account, which a copy would share.
    SearchWorld(const SearchWorld&) = delete;
    SearchWorld& operator=(const SearchWorld&) = delete;

    void Pump()
    {
        // One client's callback can cause a message for a client that already had its turn, so a
        // single round is not enough. The number of rounds is fixed; the loop does not check
        // whether anything is left.
        for (int round = 0; round < 4; ++round) {
            for (const auto& client : m_Clients) client->RunCallbacks();
        }
    }

    // A listed public room of owner k named "room<k>".
    void OpenRoom(int k)
    {
        using namespace middleware::client;
        // Owners count from 1; k = 0 would open the room on the layer's own client. A number
        // beyond the last client throws.
        Client& owner = *m_Clients.at(static_cast<std::size_t>(k));
        // Has to live until the Pump below, as the creation is answered only there and the
        // callback writes to the local variable lobby.
        ClientCallResult<LobbyCreated_t> result(owner.Callbacks());
        std::uint64_t lobby = 0;
        constexpr std::int32_t kPublic = 2;
        result.Set(owner.Matchmaking().CreateLobby(kPublic, 2),
                   [&lobby](const LobbyCreated_t& created, bool /*ioFailure*/) { lobby = created.m_ulSteamIDLobby; });
        // Until this has run lobby is still 0, and the data below would be set on no room.
        Pump();
        // A standard search finds the room by these entries. The matching type "1" is the player
        // match, so a ranked search passes the room over.
        const std::pair<const char*, std::string> data[] = {
            {LobbyDataKeys::kLobbyName, "room" + std::to_string(k)},
            {LobbyDataKeys::kOwnerId, std::to_string(owner.User().GetSteamID())},
            {LobbyDataKeys::kBetaVersion, "100"},
            {LobbyDataKeys::kMatchingType, "1"},
        };
        for (const auto& [key, value] : data) owner.Matchmaking().SetLobbyData(lobby, key, value);
        // Brings the data to the other clients, so that a search started next already sees the
        // room.
        Pump();
    }

    // Ends frames (the layer's frame step) and delivers the hub's answers
    // until the layer is idle with no room left to tear down, within a
    // bounded number of frames.
    void Settle()
    {
        // The frame step comes before Pump, so that requests sent in a frame are answered in the
        // same round. The idle check follows both, which means that at least one frame is always
        // run.
        for (int frame = 0; frame < 20; ++frame) {
            m_Layer->OnRendererEvent(Renderer::kHookEndOfFrame);
            Pump();
            if (!m_Layer->IsBusy() && !m_Layer->IsRoomTeardownPendingForTesting()) return;
        }
        // Records a failure without ending the test, so the expectations after it still run and
        // may fail as well.
        ADD_FAILURE() << "the layer did not settle";
    }

    OnlineMatchingImpl& Layer() { return *m_Layer; }
    // Client 0 belongs to the layer, the clients from 1 on to the room owners.
    Client& ClientAt(int k) { return *m_Clients.at(static_cast<std::size_t>(k)); }

private:
    // Declared first because the clients' transports and lobby links come from it; it is therefore
    // destroyed after everything else.
    middleware::client::ClientHub m_Hub;
    std::vector<std::unique_ptr<Client>> m_Clients;
    // Stands before the layer, which keeps its address for bookings.
    OnlineAccount m_Account;
    std::unique_ptr<OnlineMatchingImpl> m_Layer;
    std::unique_ptr<ScopedOnlineMatching> m_Install;
};

// The main state with the Online table as the script host registers it,
// working on a device of the test's.
class OnlineLibraryMatchTest : public ::testing::Test, protected tarn_test::MainStateFixture {
protected:
    OnlineLibraryMatchTest()
    {
        // Registers the Online table alone. A test that needs a second library registers it
        // itself, as the replay store test does.
        for (const MainLuaLibrary& library : GetMainLuaLibraries()) {
            if (std::string(library.m_Name) == "Online") library.m_Register(Main(), *m_Host);
        }
    }

    void Expect(const Cases& cases)
    {
        // Runs the chunks in order on one Lua state and one layer, so a request in one entry
        // shapes the answers of the next. A chunk without a return value reads as "nil".
        for (const auto& [chunk, expected] : cases) EXPECT_EQ(RunLua(chunk), expected) << chunk;
    }

    // The option a table written by the chunk (which returns it) gives when
    // applied to a fresh record of the matching type.
    RoomOption ApplyTable(const std::string& chunk, std::int32_t matchingType = RoomOption::kMatchingTypePlayer)
    {
        lua_State* state = Main().GetState();
        // Remembered so that the stack can be put back however the chunk ends.
        const int top = lua_gettop(state);
        RoomOption option;
        // Gives every field its default for the matching type, so a key that is missing or ignored
        // shows up as an unchanged field.
        option.Init(matchingType);
        // Loading and running both return 0 on success and leave their message on top of the stack
        // on failure. The chunk runs only if it could be loaded.
        if (luaL_loadstring(state, chunk.c_str()) != 0 || lua_pcall(state, 0, 1, 0) != 0) {
            ADD_FAILURE() << chunk << ": " << lua_tostring(state, -1);
        } else {
            LuaStack stack(state);
            OnlineRoomOptionTable::Apply(stack, -1, option);
            // Exactly the chunk's own result may remain above the old top; Apply has to remove
            // whatever it pushed while reading keys.
            EXPECT_EQ(lua_gettop(state), top + 1) << chunk;
        }
        // Drops the table or the error message alike. After an error the caller gets the untouched
        // defaults, along with the recorded failure.
        lua_settop(state, top);
        return option;
    }

    // Makes one text of a call's two results, as RunLua reports only the first result of a chunk.
    // tostring keeps booleans and nil printable: true and nil become "true,nil".
    static std::string ResultsOf(const char* call)
    {
        return std::string("local a, b = ") + call + " return tostring(a) .. ',' .. tostring(b)";
    }

    InvitedDevice m_Device;
    // Built from m_Device and therefore declared after it.
    ScopedOnlineLibraryDevice m_InstallDevice{m_Device};
};

// ----- The room option table ------------------------------------------------------------------

TEST_F(OnlineLibraryMatchTest, EachKeyOfTheTableKeepsItsRangeAndReadsOtherValuesAsAny)
{
    struct Case {
        const char* m_Key;
        const char* m_Value; // a Lua expression
        // A pointer to the field the key fills, so that one table can cover the fields of all
        // keys.
        std::int32_t RoomOption::*m_Field;
        std::int32_t m_Expected;
    };
    // Fractions are cut toward zero before the range is checked: 3.9 is 3, and -0.5 is a valid 0
    // while -1 is out of range. Outside its range a key takes its "any" value, such as 4 for
    // round_time or 8 for people. For net_level that starts at 3, which becomes 4. Strings count
    // when Lua can read them as numbers, with spaces or in hexadecimal, and 0/0, which is not a
    // number, reads as 0.
    const Case cases[] = {
        {"round_time", "0", &RoomOption::m_RoundTime, 0},
        {"round_time", "3", &RoomOption::m_RoundTime, 3},
        {"round_time", "3.9", &RoomOption::m_RoundTime, 3},
        {"round_time", "-1", &RoomOption::m_RoundTime, 4},
        {"round_time", "5", &RoomOption::m_RoundTime, 4},
        {"round_time", "' 2 '", &RoomOption::m_RoundTime, 2},
        {"player_level", "1", &RoomOption::m_PlayerLevel, 1},
        {"player_level", "2", &RoomOption::m_PlayerLevel, 2},
        {"player_level", "-0.5", &RoomOption::m_PlayerLevel, 0},
        {"net_level", "0", &RoomOption::m_NetLevel, 0},
        {"net_level", "1", &RoomOption::m_NetLevel, 1},
        {"net_level", "2", &RoomOption::m_NetLevel, 2},
        {"net_level", "3", &RoomOption::m_NetLevel, 4},
        {"net_level", "9", &RoomOption::m_NetLevel, 4},
        {"net_level", "-1", &RoomOption::m_NetLevel, 4},
        {"net_level", "'0x1'", &RoomOption::m_NetLevel, 1},
        {"voice", "0", &RoomOption::m_VoiceChat, 0},
        {"voice", "7", &RoomOption::m_VoiceChat, 2},
        {"battle_complete", "0", &RoomOption::m_BattleComplete, 0},
        {"battle_complete", "5", &RoomOption::m_BattleComplete, 1},
        {"region", "0", &RoomOption::m_Region, 0},
        {"region", "-3", &RoomOption::m_Region, 1},
        {"vs_mode", "1", &RoomOption::m_VsMode, 1},
        {"vs_mode", "2", &RoomOption::m_VsMode, 2},
        {"people", "0", &RoomOption::m_PeopleCapacity, 0},
        {"people", "7", &RoomOption::m_PeopleCapacity, 7},
        {"people", "8", &RoomOption::m_PeopleCapacity, 8},
        {"people", "1e10", &RoomOption::m_PeopleCapacity, 8},
        {"chara_mode", "0", &RoomOption::m_CharacterMode, 0},
        {"chara_mode", "3", &RoomOption::m_CharacterMode, 2},
        {"chara_mode", "0/0", &RoomOption::m_CharacterMode, 0},
    };
    for (const Case& c : cases) {
        // Builds a table with a single key, for example return {round_time = 3.9}, so no other key
        // can influence the field.
        const RoomOption read = ApplyTable(std::string("return {") + c.m_Key + " = " + c.m_Value + "}");
        EXPECT_EQ(read.*c.m_Field, c.m_Expected) << c.m_Key << " = " << c.m_Value;
    }
    // Values that are neither numbers nor numeric strings leave every field
    // as it was, and so does an argument that is not a table.
    RoomOption fresh;
    // The same starting record ApplyTable uses, which lets the whole option be compared at once.
    fresh.Init(RoomOption::kMatchingTypePlayer);
    const char* const ignored[] = {
        "return {round_time = 'x', player_level = true, net_level = {}, voice = '', people = print, room_name = false}",
        "return 'round_time'",
        "return 3",
        "return nil",
    };
    for (const char* chunk : ignored) EXPECT_EQ(ApplyTable(chunk), fresh) << chunk;
}

TEST_F(OnlineLibraryMatchTest, TheRoomNameIsTakenFromTextOrANumberAndCutAtACharacterBoundary)
{
    // A number gives the name Lua would print for it, and a table as the value gives no name at
    // all.
    EXPECT_EQ(ApplyTable("return {room_name = 'Mio room'}").m_RoomName, "Mio room");
    EXPECT_EQ(ApplyTable("return {room_name = 12.5}").m_RoomName, "12.5");
    EXPECT_EQ(ApplyTable("return {room_name = {}}").m_RoomName, "");
    // The longest name is kept whole; a character that would end past it is
    // left out whole.
    constexpr std::size_t kMax = OnlineRoomOptionTable::kMaxRoomNameBytes;
    // One character of three bytes, used to see whether the cut respects whole characters.
    const std::string euro = "\xE2\x82\xAC";
    // The name is the given number of 'a's followed by the tail. With kMax - 2 of them, a two-byte
    // character ends exactly at the limit and stays while the 'z' after it is dropped. A
    // three-byte character would end one byte past the limit and goes as a whole, although two of
    // its bytes would fit.
    const struct {
        std::size_t m_Padding;
        const char* m_Tail; // Lua escapes
        std::string m_KeptTail;
    } cases[] = {
        {kMax, "", ""},
        {kMax, "b", ""},
        {kMax - 1, "\\195\\169", ""},
        {kMax - 2, "\\195\\169z", "\xC3\xA9"},
        {kMax - 2, "\\226\\130\\172", ""},
        {kMax - 3, "\\226\\130\\172", euro},
        {kMax - 1, "\\240\\159\\152\\128", ""},
    };
    for (const auto& c : cases) {
        const std::string chunk =
            "return {room_name = string.rep('a', " + std::to_string(c.m_Padding) + ") .. '" + c.m_Tail + "'}";
        // Comparing with the padding intact also shows that only the tail is cut and nothing
        // before it.
        EXPECT_EQ(ApplyTable(chunk).m_RoomName, std::string(c.m_Padding, 'a') + c.m_KeptTail) << c.m_Tail;
    }
}

TEST_F(OnlineLibraryMatchTest, ACreatedRoomPublishesItsCutNameWhole)
{
    // Only client 0 plays a part here: it creates the room and its own view of the lobby data is
    // read back.
    SearchWorld world(1);
    // 2,000 three-byte characters: more than the service keeps.
    EXPECT_EQ(RunLua("Online.MatchCreateRoom('standard', {room_name = string.rep('\\226\\130\\172', 2000)})"), "nil");
    world.Settle();
    // An assertion, because without a room there is no lobby whose published name could be
    // checked.
    ASSERT_EQ(RunLua("return Online.MatchLastError()"), "none");
    ASSERT_EQ(RunLua("return Online.MatchIsInRoom()"), "true");
    const std::uint64_t lobby = world.Layer().GetLobbyId();
    const std::string published = world.ClientAt(0).Matchmaking().GetLobbyData(lobby, LobbyDataKeys::kLobbyName);
    // The integer division rounds the limit down to whole three-byte characters: a limit of 100
    // bytes would give 99.
    EXPECT_EQ(published.size(), OnlineRoomOptionTable::kMaxRoomNameBytes / 3 * 3);
    // Compared inside EXPECT_TRUE, so a failure prints the expression and not two very long names.
    EXPECT_TRUE(published == world.Layer().GetRoomOption().m_RoomName);
    EXPECT_EQ(published.substr(0, 3), "\xE2\x82\xAC");
}

TEST_F(OnlineLibraryMatchTest, ARoomTypeNumberMakesOnlyAPrivateRoomFriendsOnly)
{
    // Two things are needed for friends only: the type 'private' and a room_type that is a number
    // or reads as one. Its value does not decide, as 0 and '1' both turn the flag on; 'x' counts
    // as no number.
    const struct {
        const char* m_Type;
        const char* m_Table;
        bool m_FriendsOnly;
    } cases[] = {
        {"private", "{room_type = 0}", true},  {"private", "{room_type = '1'}", true},
        {"private", "{room_type = 'x'}", false}, {"private", "{}", false},
        {"ranked", "{room_type = 0}", false},  {"standard", "{room_type = 2}", false},
    };
    for (const auto& c : cases) {
        // A new layer for each case, so the list of created rooms starts empty and its first entry
        // belongs to this case.
        tarn_test::FakeOnlineMatching layer;
        EXPECT_EQ(RunLua(std::string("Online.MatchCreateRoom('") + c.m_Type + "', " + c.m_Table + ")"), "nil");
        ASSERT_EQ(layer.m_CreatedRooms.size(), 1u) << c.m_Type << c.m_Table;
        EXPECT_EQ(layer.m_CreatedRooms[0].m_Option.m_FlgFriendsOnly, c.m_FriendsOnly) << c.m_Type << c.m_Table;
    }
}

TEST_F(OnlineLibraryMatchTest, ANewTableHoldsTheDefaultsOfNoRoomAndThePlayersName)
{
    tarn_test::FakeOnlineMatching layer;
    // Reads the keys in a fixed order, as the order of pairs is not one to compare by.
    const char* const keys = "local t = Online.MatchNewRoomOptionTable() "
                             "return table.concat({t.room_name, t.room_type, t.round_time, t.player_level, "
                             "t.net_level, t.voice, t.battle_complete, t.region, t.vs_mode, t.people, "
                             "t.chara_mode}, ' ')";
    // After the name and room_type 0 these are the "any" values, such as round_time 4 and people
    // 8. The net level is 3 although the option record holds 4 for "any": tables are written one
    // lower.
    EXPECT_EQ(RunLua(keys), "Mio 0 4 2 3 2 1 1 2 8 2");
    // Handed back: net level 3 reads as any (4); 1 stays 1, -1 is any.
    const std::pair<const char*, std::int32_t> netLevels[] = {{"", 4}, {"t.net_level = 1", 1}, {"t.net_level = -1", 4}};
    // The first entry changes nothing and so hands the table back just as it was made.
    for (const auto& [change, netLevel] : netLevels) {
        // Without this the rooms would add up, and the size check and index 0 below would refer to
        // an earlier pass.
        layer.m_CreatedRooms.clear();
        RunLua(std::string("local t = Online.MatchNewRoomOptionTable() ") + change +
               " Online.MatchCreateRoom('standard', t)");
        ASSERT_EQ(layer.m_CreatedRooms.size(), 1u) << change;
        EXPECT_EQ(layer.m_CreatedRooms[0].m_Option.m_NetLevel, netLevel) << change;
        EXPECT_EQ(layer.m_CreatedRooms[0].m_Option.m_RoomName, "Mio") << change;
    }
    // A player without a name makes a table without room_name.
    m_Device.m_PlayerName.clear();
    // The key is absent, so reading it gives nil.
    EXPECT_EQ(RunLua("return Online.MatchNewRoomOptionTable().room_name"), "nil");
}

TEST_F(OnlineLibraryMatchTest, ARoomsTableReadsBackAsTheSameOptionWithTheNetLevelOneLower)
{
    tarn_test::FakeOnlineMatching layer;
    // Members make the fake count as being in a room, so index 0 now names that room and not a
    // search result.
    layer.m_RoomMemberCount = 2;
    layer.m_RoomOption.Init(RoomOption::kMatchingTypePrivate, std::string("Kai"));
    // The nine values set from here on all differ from those of a new table, so a key that is
    // written with a default instead of the room's value is noticed.
    layer.m_RoomOption.m_RoundTime = 2;
    layer.m_RoomOption.m_PlayerLevel = 0;
    layer.m_RoomOption.m_NetLevel = 1;
    layer.m_RoomOption.m_VoiceChat = 1;
    layer.m_RoomOption.m_BattleComplete = 0;
    layer.m_RoomOption.m_Region = 0;
    layer.m_RoomOption.m_VsMode = 1;
    layer.m_RoomOption.m_PeopleCapacity = 5;
    layer.m_RoomOption.m_CharacterMode = 0;
    // The fifth value shows the shift: the record's net level 1 is written as 0, while the other
    // levels and modes appear unchanged.
    Expect({
        {"local t = Online.MatchRoomFeature(0) "
         "return table.concat({t.room_name, t.room_type, t.round_time, t.player_level, t.net_level, t.voice, "
         "t.battle_complete, t.region, t.vs_mode, t.people, t.chara_mode}, ' ')",
         "Kai 0 2 0 0 1 0 0 1 5 0"},
        // Written in the key order, room_name first.
        {"local keys = {} for k in pairs(Online.MatchRoomFeature()) do keys[#keys + 1] = k end return #keys", "11"},
    });
    // Created again from its own table (creation keeps every value of a
    // room of five with a set versus mode): the same option but for the net
    // level, read back one lower, and the friends only flag that room_type
    // turns on for a private room.
    EXPECT_EQ(RunLua("Online.MatchCreateRoom('private', Online.MatchRoomFeature(0))"), "nil");
    // Checked before the index is used; a refused creation would leave the list empty.
    ASSERT_EQ(layer.m_CreatedRooms.size(), 1u);
    // Starts from the room's own option, so every field not named below has to come through the
    // table unchanged.
    RoomOption expected = layer.m_RoomOption;
    // The room's table says 0, but a created room is given region 1.
    expected.m_Region = 1;
    // Level 1 is written as 0, and 0 is in range and read as it stands, so the level drops by one
    // on the way.
    expected.m_NetLevel = 0;
    // The table carries room_type 0, and for a private room having a number there is enough.
    expected.m_FlgFriendsOnly = true;
    EXPECT_EQ(layer.m_CreatedRooms[0].m_Option, expected);
    // The record's "any" net level is written as 3 and read back as "any".
    layer.m_RoomOption.m_NetLevel = RoomOption::kNetLevelAny;
    // The shift closes here: 4 is written as 3, and 3 lies past the real levels and is read as 4
    // again.
    EXPECT_EQ(RunLua("return Online.MatchRoomFeature(0).net_level"), "3");
    EXPECT_EQ(RunLua("Online.MatchCreateRoom('private', Online.MatchRoomFeature(0))"), "nil");
    // The list was not emptied since the first creation, so the new room is the second entry.
    ASSERT_EQ(layer.m_CreatedRooms.size(), 2u);
    EXPECT_EQ(layer.m_CreatedRooms[1].m_Option.m_NetLevel, RoomOption::kNetLevelAny);
}

// ----- Creating and searching ------------------------------------------------------------------

TEST_F(OnlineLibraryMatchTest, ACreatedRoomLeavesFirstAndIsAdjustedForCreation)
{
    tarn_test::FakeOnlineMatching layer;
    // The values pass two stages. Reading the table turns round_time 9 into "any", 4; the
    // adjustment for creation then makes it 1. Region 0 is valid in the table and becomes 1 in the
    // second stage, while people 3 and vs_mode 1 pass both unchanged.
    EXPECT_EQ(RunLua("Online.MatchCreateRoom('standard', {round_time = 9, people = 3, chara_mode = 1, vs_mode = 1, "
                     "region = 0, room_name = 'Rin'})"),
              "nil");
    ASSERT_EQ(layer.m_CreatedRooms.size(), 1u);
    const RoomOption& created = layer.m_CreatedRooms[0].m_Option;
    // The fake notes how often a room had been left when the creation came, so 1 proves that
    // leaving comes first.
    EXPECT_EQ(layer.m_CreatedRooms[0].m_LeavesBefore, 1);
    EXPECT_EQ(created.m_MatchingType, RoomOption::kMatchingTypePlayer);
    EXPECT_EQ(created.m_RoomName, "Rin");
    EXPECT_EQ(created.m_RoundTime, 1); // "any" plays 60 seconds
    EXPECT_EQ(created.m_Region, 1);
    EXPECT_EQ(created.m_VsMode, 1);
    EXPECT_EQ(created.m_PeopleCapacity, 3);
    EXPECT_EQ(RunLua("return Online.MatchLastError()"), "none");

    // Versus mode "any" becomes 0, as it does for any character mode or
    // any size.
    const char* const anyVersus[] = {"{vs_mode = 2, chara_mode = 0, people = 0}",
                                     "{vs_mode = 1, chara_mode = 2, people = 0}",
                                     "{vs_mode = 1, chara_mode = 0, people = 8}"};
    // Each table has exactly one of the three values that mean "any": the mode itself, the
    // character mode or the size.
    for (const char* table : anyVersus) {
        layer.m_CreatedRooms.clear();
        RunLua(std::string("Online.MatchCreateRoom('ranked', ") + table + ")");
        ASSERT_EQ(layer.m_CreatedRooms.size(), 1u) << table;
        EXPECT_EQ(layer.m_CreatedRooms[0].m_Option.m_VsMode, 0) << table;
    }

    // Busy: the room is left and the request refused.
    layer.m_CreatedRooms.clear();
    layer.m_FlgBusy = true;
    // Remembered because the creations above have left rooms too; only the difference counts.
    const int leaves = layer.m_LeaveRoomCount;
    RunLua("Online.MatchCreateRoom('standard')");
    EXPECT_TRUE(layer.m_CreatedRooms.empty());
    // The room is left before the busy check refuses the request, so a refused creation still
    // costs the room.
    EXPECT_EQ(layer.m_LeaveRoomCount, leaves + 1);
    EXPECT_EQ(RunLua("return Online.MatchLastError()"), "invalid");
    EXPECT_EQ(RunLua("return Online.MatchRoomCount()"), "0");
}

TEST_F(OnlineLibraryMatchTest, TheMatchingTypeIsAnOptionOfEachRequestsOwnList)
{
    tarn_test::FakeOnlineMatching layer;
    // The lists differ: 'private' is valid for creating but not for searching. Names are matched
    // with their case. The number 1 is turned into a string first and so fails as an unknown
    // option and not by its type. A numeric string such as '0' passes where a number is expected.
    Expect({
        {"Online.MatchCreateRoom('casual')",
         "error: test:1: bad argument #1 to 'MatchCreateRoom' (invalid option 'casual')"},
        {"Online.MatchCreateRoom('Ranked')",
         "error: test:1: bad argument #1 to 'MatchCreateRoom' (invalid option 'Ranked')"},
        {"Online.MatchCreateRoom()",
         "error: test:1: bad argument #1 to 'MatchCreateRoom' (string expected, got no value)"},
        {"Online.MatchCreateRoom({})",
         "error: test:1: bad argument #1 to 'MatchCreateRoom' (string expected, got table)"},
        {"Online.MatchSearchRoom('private')",
         "error: test:1: bad argument #1 to 'MatchSearchRoom' (invalid option 'private')"},
        {"Online.MatchSearchRoom(nil)",
         "error: test:1: bad argument #1 to 'MatchSearchRoom' (string expected, got nil)"},
        {"Online.MatchSearchRoom(1)", "error: test:1: bad argument #1 to 'MatchSearchRoom' (invalid option '1')"},
        {"Online.MatchSearchRoom('standard', nil, 'x')",
         "error: test:1: bad argument #3 to 'MatchSearchRoom' (number expected, got string)"},
        {"Online.MatchShowGamerCardUIForSearchResult()",
         "error: test:1: bad argument #1 to 'MatchShowGamerCardUIForSearchResult' (number expected, got no value)"},
        {"Online.MatchShowGamerCardUIForSearchResult('0')", "nil"},
    });
    // A bad argument raises its error before the layer is asked for anything.
    EXPECT_TRUE(layer.m_CreatedRooms.empty());
}

TEST_F(OnlineLibraryMatchTest, ASearchAsksForTwoPlayersOrAnySizeAndForFriendsOnlyWithFlagOne)
{
    // No owners and so no listed rooms, which lets every search end with the same error.
    SearchWorld world(0);
    const struct {
        const char* m_Call;
        std::int32_t m_MatchingType;
        std::int32_t m_People;
        bool m_FriendsOnly;
    } cases[] = {
        {"Online.MatchSearchRoom('standard', {people = 3})", 1, 8, false},
        {"Online.MatchSearchRoom('standard', {people = 0})", 1, 0, false},
        {"Online.MatchSearchRoom('ranked', {people = 7}, 3, 1)", 0, 8, true},
        {"Online.MatchSearchRoom('standard', nil, 10, 2)", 1, 8, false},
        {"Online.MatchSearchRoom('standard', {people = '0'}, nil, 1.5)", 1, 0, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunLua(c.m_Call), "nil");
        // The search must still be running here, as its options are read from the layer's room
        // state before it is settled.
        EXPECT_TRUE(world.Layer().IsBusy()) << c.m_Call;
        const OnlineMatchingRoomState& room = world.Layer().RoomForTesting();
        EXPECT_EQ(room.m_SearchOption.m_MatchingType, c.m_MatchingType) << c.m_Call;
        EXPECT_EQ(room.m_SearchOption.m_PeopleCapacity, c.m_People) << c.m_Call;
        EXPECT_EQ(room.m_SearchFriendsOnly, c.m_FriendsOnly) << c.m_Call;
        // Lets the search end, since a request made while the layer is busy would be refused in
        // the next pass.
        world.Settle();
        // Nothing listed: the layer's own error once it is idle.
        EXPECT_EQ(RunLua("return Online.MatchLastError()"), "no_such_room") << c.m_Call;
        EXPECT_EQ(RunLua("return Online.MatchImplLastError()"), "no_such_room") << c.m_Call;
    }
}

TEST_F(OnlineLibraryMatchTest, ARefusedSearchLeavesAndReadsInvalidUntilTheNextRequest)
{
    SearchWorld world(2);
    // Two rooms to find, so that the final count of 2 differs from the 0 of the dropped search.
    world.OpenRoom(1);
    world.OpenRoom(2);
    // The second request is refused and leaves as well, which also gives up the first search.
    Expect({
        {"Online.MatchSearchRoom('standard')", "nil"},
        {"return Online.MatchIsBusy()", "true"},
        {"return Online.MatchRoomCount()", "0"},
        // Asked again while the first runs.
        {"Online.MatchSearchRoom('standard')", "nil"},
        {"return Online.MatchLastError()", "invalid"},
    });
    // The first search brings no results even after its frames have run, and the refusal stays the
    // last error.
    world.Settle();
    Expect({
        {"return Online.MatchLastError()", "invalid"},
        {"return Online.MatchRoomCount()", "0"},
        {"Online.MatchSearchRoom('standard')", "nil"},
    });
    // The third request was accepted and replaced the stored "invalid"; once its answers are in,
    // both rooms are counted.
    world.Settle();
    Expect({
        {"return Online.MatchLastError()", "none"},
        {"return Online.MatchRoomCount()", "2"},
        {"return Online.MatchIsInRoom()", "false"},
    });
}

TEST_F(OnlineLibraryMatchTest, TheLastErrorNamesTheLayersErrorOnceAndKeepsIt)
{
    SearchWorld world(0);
    // Starts one before the first code and ends one past the last, both of which read "unknown",
    // as does code 2 itself.
    const std::pair<std::int32_t, const char*> names[] = {
        {0, "none"},          {1, "invalid"},       {2, "unknown"},    {3, "net_condition"}, {4, "signed_out"},
        {5, "no_playable"},   {6, "server_lost"},   {7, "server_busy"}, {8, "no_such_room"}, {9, "full_room"},
        {10, "restricted"},   {11, "member_lost"},  {12, "kicked"},     {13, "vac_empty_data"}, {14, "unknown"},
        {-1, "unknown"},
    };
    for (const auto& [code, name] : names) {
        // Forgets the outcome taken in the previous pass, so that the next query looks at the
        // layer's error again.
        world.Layer().SetRequestError(0);
        world.Layer().RoomForTesting().m_LastError = code;
        EXPECT_EQ(RunLua("return Online.MatchLastError()"), name) << code;
        // The layer's own names leave 13 without one.
        EXPECT_EQ(RunLua("return Online.MatchImplLastError()"), code == 13 ? "unknown" : name) << code;
        // Taken as the request's outcome: a later error of the layer is not,
        // unless the outcome was no error.
        world.Layer().RoomForTesting().m_LastError = 6;
        // The query above stored its answer. After code 9 the layer's new 6 is ignored and
        // "full_room" stays; after code 0 nothing was settled and the 6 is taken, as
        // "server_lost".
        EXPECT_EQ(RunLua("return Online.MatchLastError()"), code == 0 ? "server_lost" : name) << code;
    }
    // While the layer is busy a request handed over reads "none".
    world.Layer().SetRequestError(0);
    // The layer still holds error 6 from the last pass, yet a request under way must not report
    // it.
    RunLua("Online.MatchSearchRoom('standard')");
    EXPECT_EQ(RunLua("return Online.MatchLastError()"), "none");
}

// ----- Search results ---------------------------------------------------------------------------

TEST_F(OnlineLibraryMatchTest, TheSearchResultDetailFillsTheGivenTableOrTheEmptyDetail)
{
    // One listed room, so index 0 is the only valid one and both 1 and -1 name nothing.
    SearchWorld world(1);
    world.OpenRoom(1);
    // Deliberately not settled yet, as the next check needs a search that is still running.
    RunLua("Online.MatchSearchRoom('standard')");
    // While busy: the empty detail, in the table given.
    Expect({
        {"local t = {host_name = 'old', extra = 1} "
         "local r = Online.MatchRoomSearchResultDetail(0, t) "
         "return tostring(r == t) .. ' [' .. t.host_name .. '] ' .. t.measured_net_level .. ' ' .. t.host_rank .. "
         "' ' .. t.host_icon .. ' ' .. t.extra",
         "true [] 4 0 0 1"},
    });
    // Delivers the search answer; from here on index 0 has a room.
    world.Settle();
    ASSERT_EQ(world.Layer().GetSearchResultCount(), 1);
    // A listed room without a ping estimate is of class 3; the empty
    // detail's 4 tells "no room".
    const auto detailOf = [&](const std::string& arguments) {
        return RunLua("local t = Online.MatchRoomSearchResultDetail(" + arguments +
                      ") return '[' .. t.host_name .. '] ' .. t.measured_net_level .. ' ' .. t.host_rank .. ' ' .. "
                      "t.host_icon");
    };
    EXPECT_EQ(detailOf(""), "[] 3 0 0");
    // A second argument that is no table is not an error; a new table is returned in its place.
    EXPECT_EQ(detailOf("0, 'not a table'"), "[] 3 0 0");
    EXPECT_EQ(detailOf("1"), "[] 4 0 0");
    EXPECT_EQ(detailOf("-1"), "[] 4 0 0");
    // Outside a room the index names a search result. The same call inside a room names the room
    // itself.
    EXPECT_EQ(RunLua("return Online.MatchRoomFeature(0).room_name"), "room1");
    EXPECT_EQ(RunLua("return Online.MatchRoomFeature(1)"), "nil");

    // Every field of a detail reaches its key.
    tarn_test::FakeOnlineMatching layer;
    // Two results make index 1 valid; the count and the details are separate lists in the fake.
    layer.m_SearchResults.resize(2);
    layer.m_SearchDetails = {RoomSearchDetail{}, RoomSearchDetail{"Rin", 1, 7, 65'535}};
    EXPECT_EQ(detailOf("1"), "[Rin] 1 7 65535");
    // Now in a room: the results are still there, but the detail query no longer reads them.
    layer.m_RoomMemberCount = 2;
    EXPECT_EQ(detailOf("1"), "[] 4 0 0");
}

TEST_F(OnlineLibraryMatchTest, AJoinChecksItsIndexAgainstTheSearchResults)
{
    SearchWorld world(2);
    // No results: any index starts the join, which finds no room.
    Expect({{"Online.MatchJoinRoom()", "nil"}, {"return Online.MatchIsBusy()", "true"}});
    // The join was accepted only to fail later, so its error can be read only after the answers
    // are in.
    world.Settle();
    EXPECT_EQ(RunLua("return Online.MatchLastError()"), "invalid");

    world.OpenRoom(1);
    world.OpenRoom(2);
    RunLua("Online.MatchSearchRoom('standard')");
    world.Settle();
    // With two results the valid indices are 0 and 1, which the calls below miss on both sides.
    ASSERT_EQ(RunLua("return Online.MatchRoomCount()"), "2");
    const char* const refused[] = {"Online.MatchJoinRoom(3)", "Online.MatchJoinRoom(2)", "Online.MatchJoinRoom(-1)"};
    for (const char* call : refused) {
        // Searched anew for every call, because a refused join takes the results with it. Without
        // results any index would be accepted and the refusal never seen.
        RunLua("Online.MatchSearchRoom('standard')");
        world.Settle();
        // Makes sure that the "invalid" below comes from the join and not from the search.
        ASSERT_EQ(RunLua("return Online.MatchLastError()"), "none") << call;
        EXPECT_EQ(RunLua(call), "nil");
        // Refused: the room is left (the layer's results go with it).
        EXPECT_EQ(RunLua("return Online.MatchLastError()"), "invalid") << call;
        EXPECT_EQ(world.Layer().GetSearchResultCount(), 0) << call;
        EXPECT_NE(world.Layer().RoomForTesting().m_JoinIndex, 3) << call;
        // The refusal has started leaving the room; this has to finish before the next search.
        world.Settle();
    }
    RunLua("Online.MatchSearchRoom('standard')");
    world.Settle();
    // Index 1 is the last of the two results, the upper edge of what is accepted.
    EXPECT_EQ(RunLua("Online.MatchJoinRoom(1)"), "nil");
    EXPECT_EQ(world.Layer().RoomForTesting().m_JoinIndex, 1);
    EXPECT_EQ(RunLua("return Online.MatchIsBusy()"), "true");
    EXPECT_EQ(RunLua("return Online.MatchLastError()"), "none");
}

// ----- In a room --------------------------------------------------------------------------------

TEST_F(OnlineLibraryMatchTest, InARoomOnlyIndexZeroNamesItAndTheCountsAreTheRooms)
{
    // The local member is neither the only nor the first one, so the count 3 cannot come from a
    // default.
    tarn_test::HubFixtureRoom::Options options;
    options.m_MemberCount = 3;
    options.m_LocalIndex = 1;
    tarn_test::HubFixtureRoom room(options);
    // Unlike the fake layer, the fixture room has to be installed for the scripts by hand.
    ScopedOnlineMatching install(room.Layer());
    // The hub's room already exists, but the layer has not entered it, and only that counts for
    // the scripts.
    Expect({{"return Online.MatchIsInRoom()", "false"}, {"return Online.MatchRoomFeature(0)", "nil"}});
    room.EnterLayer();
    // The refused search at the end leaves the room, which is why the room count falls from 1 to
    // 0; these entries have to stay last.
    Expect({
        {"return Online.MatchIsInRoom()", "true"},
        {"return Online.MatchRoomFeature(0).room_name", "fixture"},
        {"return Online.MatchRoomFeature(1)", "nil"},
        {"return Online.MatchRoomFeature(-1)", "nil"},
        {"return Online.MatchRoomCount()", "1"},
        {"return Online.MatchRoomMemberCount()", "3"},
        {"return Online.MatchIsInGame()", "false"},
        // A search or a join from a room is refused.
        {"Online.MatchSearchRoom('standard')", "nil"},
        {"return Online.MatchLastError()", "invalid"},
        {"return Online.MatchRoomCount()", "0"},
    });
}

TEST_F(OnlineLibraryMatchTest, LeavingARoomIsQuietAndABusyLayerRefusesIt)
{
    tarn_test::FakeOnlineMatching layer;
    // With no room and nothing running, the request does not reach the layer, and this is no
    // error.
    Expect({{"Online.MatchLeaveRoom()", "nil"}, {"return Online.MatchLastError()", "none"}});
    EXPECT_EQ(layer.m_LeaveRoomCount, 0);
    layer.m_FlgBusy = true;
    Expect({{"Online.MatchLeaveRoom()", "nil"}, {"return Online.MatchLastError()", "invalid"}});
    // A busy layer is told to leave even though the script reads "invalid".
    EXPECT_EQ(layer.m_LeaveRoomCount, 1);

    tarn_test::HubFixtureRoom::Options options;
    tarn_test::HubFixtureRoom room(options);
    room.EnterLayer();
    ScopedOnlineMatching install(room.Layer());
    Expect({
        {"return Online.MatchIsInRoom()", "true"},
        {"Online.MatchLeaveRoom()", "nil"},
        {"return Online.MatchLastError()", "none"},
        {"return Online.MatchIsInRoom()", "false"},
    });
    // Carries the departure to the hub, so that the other client can see it.
    room.Pump();
    // The lobby no longer has the layer's member.
    EXPECT_EQ(room.ClientAt(1).Matchmaking().GetNumLobbyMembers(room.LobbyId()), 1);
}

TEST_F(OnlineLibraryMatchTest, GameReadyTakesNilOrABooleanAndPublishesTheReadiness)
{
    tarn_test::HubFixtureRoom::Options options;
    tarn_test::HubFixtureRoom room(options);
    ScopedOnlineMatching install(room.Layer());
    // Only nil and booleans are accepted. A 0 or 1 is not taken for a truth value but raises an
    // error, even outside a room.
    Expect({
        {"return Online.MatchGameReady()", "false"},
        {"return Online.MatchGameReady(true)", "false"}, // not in a room: nothing to report
        {"return Online.MatchGameReady(1)", "error: test:1: invalid parameter"},
        {"return Online.MatchGameReady('true')", "error: test:1: invalid parameter"},
        {"return Online.MatchGameReady(0)", "error: test:1: invalid parameter"},
    });
    room.EnterLayer();
    // nil only reads the state, just as a missing argument does; arguments after the first are
    // ignored.
    Expect({
        {"return Online.MatchIsGameReady()", "false"},
        {"return Online.MatchGameReady(nil)", "false"},
        {"return Online.MatchGameReady(true, 'ignored')", "true"},
        {"return Online.MatchIsGameReady()", "true"},
    });
    // The flag changes at once for the scripts but reaches the other member only when callbacks
    // run.
    room.Pump();
    EXPECT_EQ(room.MemberData(1, 0, "game_play"), "ready");
    EXPECT_EQ(RunLua("return Online.MatchGameReady(false)"), "false");
    room.Pump();
    EXPECT_EQ(room.MemberData(1, 0, "game_play"), "wait");
    // In the room's game readiness no longer changes.
    room.Layer().SetInGameFlag(true);
    // The request for true is answered with false, the state set last before the game began.
    Expect({{"return Online.MatchIsInGame()", "true"}, {"return Online.MatchGameReady(true)", "false"}});
}

TEST_F(OnlineLibraryMatchTest, TheRoomMessageAndTheGameDataGoOutOnlyFromARoom)
{
    tarn_test::HubFixtureRoom::Options options;
    tarn_test::HubFixtureRoom room(options);
    ScopedOnlineMatching install(room.Layer());
    // Counts the data blocks the layer holds for its peer, which shows whether an exchange was
    // really sent.
    const auto heldBlocks = [&] { return room.Layer().PeerForTesting().m_HeldBlockCount; };
    // Outside a room both calls are silently ignored and raise no error.
    Expect({{"Online.MatchSetLocalPlayerRoomMessage(5)", "nil"}, {"Online.MatchExchangeGamePlayerData()", "nil"}});
    EXPECT_EQ(heldBlocks(), 0);
    room.EnterLayer();
    Expect({
        {"Online.MatchSetLocalPlayerRoomMessage(5)", "nil"},
        {"return Online.MatchIsGamePlayerDataExchanged()", "false"},
        {"Online.MatchExchangeGamePlayerData()", "nil"},
        // Sent, not answered yet.
        {"return Online.MatchIsGamePlayerDataExchanged()", "false"},
        {"Online.MatchSetLocalPlayerRoomMessage('x')",
         "error: test:1: bad argument #1 to 'MatchSetLocalPlayerRoomMessage' (number expected, got string)"},
    });
    // One exchange request gives one block, and the room message does not add another.
    EXPECT_EQ(heldBlocks(), 1);
    room.Pump();
    EXPECT_EQ(room.MemberData(1, 0, "message"), "5");
    EXPECT_EQ(room.Layer().GetMemberInfo(0).m_PlayerMessageId, 5);
    // A missing argument counts as 0, whereas a string that is no number raised an error above.
    RunLua("Online.MatchSetLocalPlayerRoomMessage()");
    room.Pump();
    EXPECT_EQ(room.MemberData(1, 0, "message"), "0");
}

TEST_F(OnlineLibraryMatchTest, BattleReadinessIsSetOnceInARoomsGameAndReadBySide)
{
    tarn_test::HubFixtureRoom::Options options;
    // A ranked room, as there the side of the local player is known from the ownership.
    options.m_Option = tarn_test::HubFixtureRoom::RoomOption(RoomOption::kMatchingTypeRank, 0);
    tarn_test::HubFixtureRoom room(options);
    ScopedOnlineMatching install(room.Layer());
    room.EnterLayer();
    // Being in a room is not enough: the request for true changes nothing before the game has
    // begun.
    Expect({
        // Not in the game yet.
        {ResultsOf("Online.MatchBattleReady(true)"), "false,false"},
        {"return Online.MatchLocalBattleReady()", "false"},
    });
    room.Layer().SetInGameFlag(true);
    // The two results are the readiness of side 0 and of side 1. An argument of false does not set
    // the flag, while 0 does, since it is true in Lua. Further arguments change neither the flag
    // nor the number of results.
    Expect({
        {ResultsOf("Online.MatchBattleReady(false)"), "false,false"},
        {ResultsOf("Online.MatchBattleReady(0)"), "true,false"}, // every value but nil and false is true
        {"return Online.MatchLocalBattleReady()", "true"},
        {"return select('#', Online.MatchBattleReady(true, 1, 2))", "2"},
    });
    room.Pump();
    EXPECT_EQ(room.MemberData(1, 0, "playermatch_game"), "ready");
    // The owner of a ranked room plays side 0; the peer's flag is the other.
    room.Layer().SetPeerBattleReady();
    // Called without an argument to read only: side 0 is still ready and side 1 has followed.
    EXPECT_EQ(RunLua(ResultsOf("Online.MatchBattleReady()")), "true,true");
}

TEST_F(OnlineLibraryMatchTest, TheGameSyncStartsOnlyInARoomsGame)
{
    tarn_test::HubFixtureRoom::Options options;
    tarn_test::HubFixtureRoom room(options);
    ScopedOnlineMatching install(room.Layer());
    // Looks at the layer's running procedure, because the script functions still answer false
    // while the synchronisation is starting.
    const auto started = [&] { return room.Layer().GetProcedureForTesting() == OnlineMatchingImpl::Procedure::InGame; };
    EXPECT_EQ(RunLua("Online.MatchStartGameSync()"), "nil");
    EXPECT_FALSE(started());
    room.EnterLayer();
    // In the room but not yet in its game, so the request is ignored here as well.
    EXPECT_EQ(RunLua("Online.MatchStartGameSync()"), "nil");
    EXPECT_FALSE(started());
    room.Layer().SetInGameFlag(true);
    Expect({
        {"Online.MatchStartGameSync()", "nil"},
        {"return Online.MatchIsGameSync()", "false"}, // starting, not running yet
        {"return Online.MatchIsGameSyncWaitFrame()", "false"},
        {"return Online.MatchIsRollingback()", "false"},
        {"Online.MatchStopGameSync()", "nil"},
    });
    // Checked after the stop request: the in-game procedure was started and is still the current
    // one.
    EXPECT_TRUE(started());
}

TEST_F(OnlineLibraryMatchTest, AGameIsEndedOnlyInARoomsGame)
{
    tarn_test::FakeOnlineMatching layer;
    // Tried outside a room and then, below, in a room without a game; neither may reach the layer.
    EXPECT_EQ(RunLua("Online.MatchEndGame()"), "nil");
    layer.m_RoomMemberCount = 2;
    EXPECT_EQ(RunLua("Online.MatchEndGame()"), "nil");
    EXPECT_TRUE(layer.m_EndGameResults.empty());
    layer.m_FlgInGame = true;
    // The arguments are ignored: whatever the script claims as a result, the layer is given a
    // single 0.
    EXPECT_EQ(RunLua("Online.MatchEndGame(1, 2)"), "nil");
    // The layer books both sides from the finished battle's profile.
    EXPECT_EQ(layer.m_EndGameResults, std::vector<int>{0});
}

TEST_F(OnlineLibraryMatchTest, TheGamesQueriesFollowTheLayerOnlyInARoom)
{
    tarn_test::FakeOnlineMatching layer;
    // These flags are raised before any room exists, so the first query shows that the room
    // decides and not the flags.
    layer.m_FlgSyncWaitFrame = true;
    layer.m_FlgRollingBack = true;
    layer.m_FlgGamePlayerDataExchanged = true;
    const char* const queries = "return tostring(Online.MatchIsGameSync()) .. ',' .. "
                                "tostring(Online.MatchIsGameSyncWaitFrame()) .. ',' .. "
                                "tostring(Online.MatchIsRollingback()) .. ',' .. "
                                "tostring(Online.MatchIsGamePlayerDataExchanged()) .. ',' .. "
                                "tostring(Online.MatchIsInGame())";
    EXPECT_EQ(RunLua(queries), "false,false,false,false,false");
    layer.EnterSyncedGame();
    EXPECT_EQ(RunLua(queries), "true,true,true,true,true");
    // The first three answers need a running synchronisation, although the flags for waiting and
    // rolling back are still set. The data exchange and the game itself do not depend on it.
    layer.m_FlgGameSyncRunning = false;
    EXPECT_EQ(RunLua(queries), "false,false,false,true,true");
    // A ranked room with a request under way is no room.
    layer.m_FlgGameSyncRunning = true;
    // Neither flag alone hides the room: once the layer is no longer busy, the same ranked room
    // counts its two members again.
    layer.m_FlgRankMatchRoom = true;
    layer.m_FlgBusy = true;
    EXPECT_EQ(RunLua(queries), "false,false,false,false,false");
    EXPECT_EQ(RunLua("return Online.MatchRoomMemberCount()"), "0");
    layer.m_FlgBusy = false;
    EXPECT_EQ(RunLua("return Online.MatchRoomMemberCount()"), "2");
}

TEST_F(OnlineLibraryMatchTest, AReplayUploadIsAskedForOnlyForAWonRankedGameWithoutAnAnswer)
{
    tarn_test::HubFixtureRoom::Options options;
    options.m_Option = tarn_test::HubFixtureRoom::RoomOption(RoomOption::kMatchingTypeRank, 0);
    tarn_test::HubFixtureRoom room(options);
    ScopedOnlineMatching install(room.Layer());
    struct Case {
        const char* m_Name;
        // The lowest two bits tell the last game: 01 won, 10 lost, 11 drawn and 00 none. 0b1001 is
        // therefore a win after a loss. The older game in each of the first three values differs
        // from the newest, so reading the wrong pair would show.
        std::uint32_t m_History; // two bits a game, newest lowest
        bool m_InRoom;
        bool m_InGame;
        std::int32_t m_Wait;
        bool m_Asked;
    };
    // The first case meets every condition. The two rows after it change the result of the game;
    // those from "outside a room" on keep a win, 1, and take away one other condition each.
    const Case cases[] = {
        {"won", 0b1001, true, true, 2, true},
        {"lost", 0b0110, true, true, 2, false},
        {"drawn", 0b0111, true, true, 2, false},
        {"no game", 0, true, true, 2, false},
        {"outside a room", 1, false, true, 2, false},
        {"not in the game", 1, true, false, 2, false},
        {"still waiting", 1, true, true, 1, false},
        {"no upload", 1, true, true, 0, false},
    };
    for (const Case& c : cases) {
        OnlineMatchingImpl& layer = room.Layer();
        // Ends the room of the previous case, which would otherwise still be there for the case
        // outside a room.
        layer.ClearRoomSessionInternal(0);
        if (c.m_InRoom) room.EnterLayer();
        // Member 0 is the local player, whose record tells whether the last ranked game was won.
        layer.MembersForTesting().m_MemberInfo[0].m_PlayRecord.m_RankHistory = c.m_History;
        layer.SetInGameFlag(c.m_InGame);
        layer.SetReplayUploadWaitForTesting(c.m_Wait);
        EXPECT_EQ(RunLua("return Online.MatchIsWaitUploadReplay()"), c.m_Asked ? "true" : "false") << c.m_Name;
    }
    // Answered: asked no more, and the answer carries the server's time
    // for the replay store.
    room.EnterLayer();
    room.Layer().SetInGameFlag(true);
    room.Layer().SetReplayUploadWaitForTesting(2);
    room.Layer().MembersForTesting().m_MemberInfo[0].m_PlayRecord.m_RankHistory = 1;
    // Shows that the question is open, so that the "false" after the answer can only come from the
    // answer.
    ASSERT_EQ(RunLua("return Online.MatchIsWaitUploadReplay()"), "true");
    // Read before the answer is given, so the time stored with the answer can be equal or later
    // but not earlier.
    const std::uint64_t serverTime = room.Layer().GetServerFileTime();
    ASSERT_NE(serverTime, 0u);
    // By Lua's rules 0 is true and gives the permit 1; the nil further down is a refusal and gives
    // 2. Either value closes the question.
    EXPECT_EQ(RunLua("Online.MatchSetReplayUploadPermit(0)"), "nil");
    EXPECT_EQ(room.Layer().GetReplayUploadPermit(), 1);
    EXPECT_GE(GetOnlineMatching().GetReplayUploadPermitTime(), serverTime);
    EXPECT_EQ(RunLua("return Online.MatchIsWaitUploadReplay()"), "false");
    EXPECT_EQ(RunLua("Online.MatchSetReplayUploadPermit(nil)"), "nil");
    EXPECT_EQ(room.Layer().GetReplayUploadPermit(), 2);
    EXPECT_EQ(RunLua("return Online.MatchIsWaitUploadReplay()"), "false");
}

// The replay store and its record belong to the process.
TEST_F(OnlineLibraryMatchTest, TheReplayStoreSavesWithTheTimeOfTheUploadAnswer)
{
    // Adds the Replay table to the same Lua state, so that one chunk can answer the question and
    // save.
    for (const MainLuaLibrary& library : GetMainLuaLibraries()) {
        if (std::string(library.m_Name) == "Replay") library.m_Register(Main(), *m_Host);
    }
    tarn_test::HubFixtureRoom::Options options;
    tarn_test::HubFixtureRoom room(options);
    ScopedOnlineMatching install(room.Layer());
    room.EnterLayer();
    // No answer yet: the store takes time 0 (a new time of its own).
    EXPECT_EQ(RunLua("Replay.SetUploadData()"), "nil");
    // Checked first to show that the time further down really comes from the answer.
    EXPECT_EQ(ReplayFile::GetInstance().GetSaveTime(), 0u);
    // The order inside the chunk matters: the store takes the time when SetUploadData runs, so the
    // answer has to be given before.
    EXPECT_EQ(RunLua("Online.MatchSetReplayUploadPermit(true) Replay.SetUploadData()"), "nil");
    EXPECT_NE(ReplayFile::GetInstance().GetSaveTime(), 0u);
    EXPECT_EQ(ReplayFile::GetInstance().GetSaveTime(), room.Layer().GetReplayUploadPermitTime());
}

// ----- Invitations, dialogs and the quick search -----------------------------------------------

TEST_F(OnlineLibraryMatchTest, AnInvitedRoomIsJoinedOnlyWithAnAcceptedInvitation)
{
    SearchWorld world(0);
    // Without an invitation the join is refused before anything starts, so the error can be read
    // at once and no frames need to run.
    Expect({
        {"return Online.MatchIsInviteAccepted()", "false"},
        {"return Online.MatchIdleAccountInviteAccepted()", "-1"},
        {"return Online.MatchAnyAccountInviteAccepted()", "-1"},
        {"Online.MatchJoinInvitedRoom()", "nil"},
        // Nothing started: no room to join.
        {"return Online.MatchIsBusy()", "false"},
        {"return Online.MatchLastError()", "no_such_room"},
        {"return Online.MatchRoomCount()", "0"},
    });
    // Only the device changes; the layer and the Lua state are the same as before.
    m_Device.m_FlgInviteAccepted = true;
    Expect({
        {"return Online.MatchIsInviteAccepted()", "true"},
        {"return Online.MatchIdleAccountInviteAccepted()", "0"},
        {"return Online.MatchAnyAccountInviteAccepted()", "3"},
        {"Online.MatchJoinInvitedRoom()", "nil"},
        {"return Online.MatchIsBusy()", "true"},
        {"return Online.MatchLastError()", "none"},
    });
    // The room comes from the invitation and not from a list of results, so no result index is
    // set.
    EXPECT_EQ(world.Layer().RoomForTesting().m_JoinIndex, -1);
    // Asked again while the join runs: refused.
    Expect({{"Online.MatchJoinInvitedRoom()", "nil"}, {"return Online.MatchLastError()", "invalid"}});
}

TEST_F(OnlineLibraryMatchTest, ARunningSearchIsCancelledByLeaving)
{
    SearchWorld world(0);
    // "Cancellable" is true even with nothing running. Cancelling frees the layer at once, within
    // the same chunk sequence and without a frame in between.
    Expect({
        {"return Online.MatchIsCancellableAsyncProcess()", "true"},
        {"Online.MatchSearchRoom('standard')", "nil"},
        {"return Online.MatchIsBusy()", "true"},
        {"return Online.MatchCancelAsyncProcess()", "true"},
        {"return Online.MatchIsBusy()", "false"},
    });
    // Delivers the answers to the abandoned search, which must not put the layer into a room or
    // keep it from becoming idle.
    world.Settle();
    EXPECT_EQ(RunLua("return Online.MatchIsInRoom()"), "false");
}

TEST_F(OnlineLibraryMatchTest, NoRoomNameDialogExistsSoItsResultIsTheEmptyName)
{
    tarn_test::FakeOnlineMatching layer;
    // The given table is still written to: its old room_name is replaced by the empty one. An
    // argument that is no table is accepted and left alone.
    Expect({
        {"return Online.MatchShowRoomNameInputUI('Mio room')", "nil"},
        {"local t = {room_name = 'old'} local shown = Online.MatchIsRoomNameInputUIShown(t) "
         "return tostring(shown) .. ' [' .. t.room_name .. ']'",
         "false []"},
        {"return Online.MatchIsRoomNameInputUIShown('not a table')", "false"},
        {"return Online.MatchIsRoomNameInputUIShown()", "false"},
    });
}

TEST_F(OnlineLibraryMatchTest, TheQuickSearchNumbersAreReadLenientlyAndStamped)
{
    // This fixture has no clock of its own, so the test brings one to know the exact time of every
    // stamp.
    tarn_test::ManualOnlineClock clock;
    clock.AdvanceMs(123'456);
    // Before the first setting both numbers are -1 and the stamp is 0, which tells "never set"
    // from a count of 0.
    EXPECT_EQ(RunLua(ResultsOf("Online.GetSimpleSearchRoomNum_Both()")), "-1,-1");
    EXPECT_EQ(m_Device.GetLuaLibraryState().GetSimpleSearchRoomNumTime(), 0u);
    // Whatever cannot be read as a number becomes 0 and raises no error. Fractions are cut toward
    // zero, so -7.9 gives -7, and numbers too large are held at the ends of the 32-bit range: 1e12
    // gives 2147483647.
    const std::pair<const char*, const char*> cases[] = {
        {"'x', 3", "0,3"},
        {"' 12 ', '0x1F'", "12,31"},
        {"7.9, -7.9", "7,-7"},
        {"{}, nil", "0,0"},
        {"1e12, -1e12", "2147483647,-2147483648"},
        {"0/0", "0,0"},
    };
    for (const auto& [arguments, read] : cases) {
        // Moves on before every call, so that each stamp is new: the first is 123,466 ms. A stamp
        // left from the pass before would be 10 ms short.
        clock.AdvanceMs(10);
        EXPECT_EQ(RunLua(std::string("Online.SetSimpleSearchRoomNum_Both(") + arguments + ")"), "nil") << arguments;
        EXPECT_EQ(RunLua(ResultsOf("Online.GetSimpleSearchRoomNum_Both()")), read) << arguments;
        EXPECT_EQ(m_Device.GetLuaLibraryState().GetSimpleSearchRoomNumTime(),
                  static_cast<std::uint32_t>(clock.NowMs())) << arguments;
    }
    Expect({
        {"return Online.IsSimpleSearchRoomNum_Both()", "true"},
        {"return Online.SimpleSearchRoom_Preparation()", "true"},
    });
}

TEST_F(OnlineLibraryMatchTest, AQuickSearchIsRankedOnlyForTheWordRanked)
{
    tarn_test::HubFixtureRoom::Options options;
    tarn_test::HubFixtureRoom room(options);
    // The hub's one room is a listed player-match room.
    room.ClientAt(0).Matchmaking().SetLobbyData(room.LobbyId(), LobbyDataKeys::kMatchingType, "1");
    // Together with the matching type this makes the fixture's room one that a standard search
    // lists.
    room.ClientAt(0).Matchmaking().SetLobbyData(room.LobbyId(), LobbyDataKeys::kBetaVersion, "100");
    room.Pump();
    ScopedOnlineMatching install(room.Layer());
    // Only the exact word 'ranked' searches for type 0, where the one room of type 1 is not found.
    // Another spelling, a table or no argument at all falls back to the player match and raises no
    // error.
    const struct {
        const char* m_Call;
        std::int32_t m_MatchingType;
        const char* m_Found;
    } cases[] = {
        {"Online.SimpleSearchRoom('ranked')", 0, "0"},
        {"Online.SimpleSearchRoom('standard')", 1, "1"},
        {"Online.SimpleSearchRoom('Ranked')", 1, "1"},
        {"Online.SimpleSearchRoom({})", 1, "1"},
        {"Online.SimpleSearchRoom()", 1, "1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunLua(c.m_Call), "nil");
        // Every new search resets the number to -1, so the count of the previous case cannot be
        // mistaken for an answer.
        EXPECT_EQ(RunLua("return Online.GetSimpleSearchRoomNum()"), "-1") << c.m_Call; // not answered yet
        room.Pump();
        EXPECT_EQ(RunLua("return Online.GetSimpleSearchRoomNum()"), c.m_Found) << c.m_Call;
        // Guards the loop below: without a filter on the matching type its check would never run
        // and the case would pass unseen.
        bool filtered = false;
        for (const auto& filter : room.LocalClient().Matchmaking().GetLastSearchFiltersForTesting()) {
            if (filter.m_Key != LobbyDataKeys::kMatchingType) continue;
            filtered = true;
            EXPECT_EQ(filter.m_Value, c.m_MatchingType) << c.m_Call;
        }
        EXPECT_TRUE(filtered) << c.m_Call;
    }
}

// The invite dialog is the platform overlay's; the client here has none.
TEST_F(OnlineLibraryMatchTest, TheInviteDialogIsShownOnlyWhileTheOverlayIs)
{
    tarn_test::FakeOnlineMatching layer;
    // Showing and closing are accepted without an error, and the dialog still reads as not shown.
    Expect({
        {"Online.MatchShowRoomInviteUI()", "nil"},
        {"Online.MatchCloseRoomInviteUI()", "nil"},
        {"return Online.MatchIsRoomInviteUIShown()", "false"},
    });
}

} // namespace
} // namespace application
