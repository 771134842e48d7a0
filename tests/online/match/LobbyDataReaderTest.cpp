// The match layer's one reader of other members' lobby and member data, in a
// room of an in-process hub: what each kind of value reads as, for good,
// absent and refused text, and that each refusal is logged once per lobby,
// key and fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "app/online/match/LobbyDataReader.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/onlinebase/LobbyDataKeys.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/HubFixtureRoom.h"

namespace application {
namespace {

using tarn_test::HubFixtureRoom;

// A room of two: member 0 owns it and writes, the layer plays member 1 and
// reads.
class LobbyDataReaderTest : public ::testing::Test {
protected:
    LobbyDataReaderTest() : m_Room(Options()) {}

    static HubFixtureRoom::Options Options()
    {
        HubFixtureRoom::Options options;
        options.m_MemberCount = 2;
        options.m_LocalIndex = 1;
        return options;
    }

    // Written by member 0's client; the pump then carries the value to member 1's, where the layer
    // reads it. Without the pump a row could still read the value of the row before.
    void SetLobbyData(const char* key, const std::string& value)
    {
        m_Room.ClientAt(0).Matchmaking().SetLobbyData(m_Room.LobbyId(), key, value);
        m_Room.Pump();
    }
    // Member data belongs to the member that writes it, so the tests read it back with Writer(),
    // the id of client 0.
    void SetMemberData(const char* key, const std::string& value)
    {
        m_Room.ClientAt(0).Matchmaking().SetLobbyMemberData(m_Room.LobbyId(), key, value);
        m_Room.Pump();
    }
    const LobbyDataReader& Reader() { return m_Room.Layer().GetLobbyDataReader(); }
    std::uint64_t Lobby() const { return m_Room.LobbyId(); }
    std::uint64_t Writer() { return m_Room.Id(0); }
    std::size_t LogLinesWith(const std::string& text) const
    {
        const auto lines = m_Log.GetLines();
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }

    // Declared before m_Room, so it is already there while the room is built and still there when
    // the room is taken down.
    tarn_test::CapturingLog m_Log;
    HubFixtureRoom m_Room;
};

// A negative number gives the cap, as it would if read as unsigned 32 bits: -1 is 4294967295 and
// is cut to 4, just like 5. Text that is not a plain decimal, or is above 4294967295, gives the
// default 3, and that includes a leading space or plus sign.
TEST_F(LobbyDataReaderTest, CappedNumbersTakeTheirDefaultWhenAbsentOrRefusedAndTheCapWhenNegative)
{
    // Default 3, cap 4.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"", 3},   {"0", 0},           {"2", 2},  {"4", 4},  {"5", 4},  {"4294967295", 4}, {"-1", 4},
        {"-2147483648", 4}, {"4294967296", 3}, {"1.5", 3}, {"x", 3}, {" 1", 3}, {"+1", 3}, {"-", 3},
    };
    for (const auto& [text, expected] : cases) {
        SetLobbyData(LobbyDataKeys::kPlayTime, text);
        EXPECT_EQ(Reader().ReadCapped(Lobby(), LobbyDataKeys::kPlayTime, 3, 4), expected) << text;
    }
}

// Without a cap the bounds are those of the signed type: 2147483647 passes and one more gives the
// default 4, as does -1. A lobby number is unsigned, so 4294967295 passes, and what is refused
// gives 0.
TEST_F(LobbyDataReaderTest, UncappedNumbersRefuseNegativeAndTooLargeValues)
{
    const std::pair<const char*, std::int32_t> cases[] = {
        {"", 4}, {"0", 0}, {"2", 2}, {"2147483647", 2147483647}, {"2147483648", 4}, {"-1", 4}, {"two", 4},
    };
    for (const auto& [text, expected] : cases) {
        SetLobbyData(LobbyDataKeys::kMatchingType, text);
        EXPECT_EQ(Reader().ReadInt(Lobby(), LobbyDataKeys::kMatchingType, 4), expected) << text;
    }
    const std::pair<const char*, std::uint32_t> numbers[] = {
        {"", 0u}, {"7", 7u}, {"4294967295", 4294967295u}, {"4294967296", 0u}, {"-7", 0u},
    };
    for (const auto& [text, expected] : numbers) {
        SetLobbyData(LobbyDataKeys::kLobbyNumber, text);
        EXPECT_EQ(Reader().ReadLobbyNumber(Lobby()), expected) << text;
        // The layer's own query must agree with the reader on each text, the refused ones
        // included.
        EXPECT_EQ(m_Room.Layer().GetLobbyDataInt(Lobby(), LobbyDataKeys::kLobbyNumber),
                  Reader().ReadNumber(Lobby(), LobbyDataKeys::kLobbyNumber))
            << text;
    }
}

TEST_F(LobbyDataReaderTest, UserIdsAreDecimalsOfAUsersUniverseAndType)
{
    const std::uint64_t user = middleware::client::MakeUserId(77);
    // These three differ from a good user id in one part each: the lobby's type, a universe of 0,
    // an account of 0.
    const std::uint64_t lobby = middleware::client::MakeLobbyId(77);
    const std::uint64_t noUniverse = middleware::client::MakeSteamId(0, 1, 1, 77);
    const std::uint64_t noAccount = middleware::client::MakeUserId(0);
    // A bare 77 is a number but has no universe or type bits, so it is refused.
    // 18446744073709551616 is 2 to the power of 64, one more than 64 bits hold. The text has to be
    // digits from end to end, so a sign, a trailing space or 0x makes it unfit.
    const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
        {std::to_string(user), user},
        {"", std::nullopt},
        {std::to_string(lobby), std::nullopt},
        {std::to_string(noUniverse), std::nullopt},
        {std::to_string(noAccount), std::nullopt},
        {"77", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"-" + std::to_string(user), std::nullopt},
        {std::to_string(user) + " ", std::nullopt},
        {"0x" + std::to_string(user), std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SetLobbyData(LobbyDataKeys::kOwnerId, text);
        EXPECT_EQ(Reader().ReadUserId(Lobby(), LobbyDataKeys::kOwnerId), expected) << text;
        SetMemberData(MemberDataKeys::kCheckTimedOutId, text);
        EXPECT_EQ(Reader().ReadMemberUserId(Lobby(), Writer(), MemberDataKeys::kCheckTimedOutId), expected) << text;
    }
}

TEST_F(LobbyDataReaderTest, LocationsAboveTheLimitAreIgnored)
{
    // The prefix "tarn1:" is 6 bytes, so this string is exactly as long as the limit allows; with
    // one byte more the whole text is dropped, not cut short.
    const std::string longest = "tarn1:" + std::string(LobbyDataReader::kMaxLocationBytes - 6, '1');
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"tarn1:20", "tarn1:20"}, {longest, longest}, {longest + "1", ""},
    };
    for (const auto& [text, expected] : cases) {
        SetLobbyData(LobbyDataKeys::kLocation, text);
        EXPECT_EQ(Reader().ReadLocation(Lobby()), expected) << text.size();
        SetMemberData(MemberDataKeys::kLocation, text);
        EXPECT_EQ(Reader().ReadMemberLocation(Lobby(), Writer()), expected) << text.size();
    }
}

TEST_F(LobbyDataReaderTest, MemberIdsOutsideTheSlotsPlaceNobody)
{
    // Two kinds of bad value are kept apart: text that is no number gives slot 0 like an absent
    // one, while a number outside 0 to 8 gives no slot. The low 32 bits of 4294967296 are 0, so
    // cutting it down would have passed it off as slot 0.
    const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
        {"", 0},  {"0", 0},  {"1", 1},  {"8", 8},  {"9", std::nullopt}, {"4294967296", std::nullopt},
        {"-1", std::nullopt}, {"abc", 0},
    };
    for (const auto& [text, expected] : cases) {
        SetMemberData(MemberDataKeys::kMemberId, text);
        EXPECT_EQ(Reader().ReadMemberSlot(Lobby(), Writer()), expected) << text;
    }
}

TEST_F(LobbyDataReaderTest, EachRefusalIsLoggedOncePerLobbyKeyAndFault)
{
    SetLobbyData(LobbyDataKeys::kVsMode, "x");
    // Default and cap are both 2, so the result is the same for both faults and the log is what
    // tells them apart.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Reader().ReadCapped(Lobby(), LobbyDataKeys::kVsMode, 2, 2), 2);
    EXPECT_EQ(LogLinesWith("\"vs_mode\""), 1u);
    // Another fault of the same key is logged once too.
    SetLobbyData(LobbyDataKeys::kVsMode, "-3");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Reader().ReadCapped(Lobby(), LobbyDataKeys::kVsMode, 2, 2), 2);
    EXPECT_EQ(LogLinesWith("\"vs_mode\""), 2u);
    // So is the same fault of another key.
    SetLobbyData(LobbyDataKeys::kVoiceChat, "x");
    EXPECT_EQ(Reader().ReadCapped(Lobby(), LobbyDataKeys::kVoiceChat, 2, 2), 2);
    EXPECT_EQ(LogLinesWith("\"voice_chat\""), 1u);
    // Absent values are no fault.
    EXPECT_EQ(Reader().ReadCapped(Lobby(), LobbyDataKeys::kPeopleCapacity, 8, 8), 8);
    EXPECT_EQ(LogLinesWith("\"people_capacity\""), 0u);
}

TEST_F(LobbyDataReaderTest, ListedOptionsTakeDefaultsCapsVersionAndMemberCount)
{
    // The test has written nothing yet, so the options show their defaults; the people number is
    // the room's two members.
    RoomOption option = Reader().ReadListedOption(Lobby());
    EXPECT_EQ(option.m_MatchingType, 4);
    EXPECT_EQ(option.m_RoundTime, 3);
    EXPECT_EQ(option.m_VoiceChat, 2);
    EXPECT_EQ(option.m_PlayerLevel, 2);
    EXPECT_EQ(option.m_VsMode, 2);
    EXPECT_EQ(option.m_CharacterMode, 2);
    EXPECT_EQ(option.m_PeopleCapacity, 8);
    EXPECT_EQ(option.m_Version, 100);
    EXPECT_EQ(option.m_PeopleNumber, 2);

    // A play time of "-1" gives its cap 4 and not its default 3, and the level "9" is cut to 2.
    // The capacity 3 is taken as it stands.
    const std::pair<const char*, const char*> data[] = {
        {LobbyDataKeys::kMatchingType, "1"}, {LobbyDataKeys::kLobbyName, "Rin's room"},
        {LobbyDataKeys::kPlayTime, "-1"},    {LobbyDataKeys::kVoiceChat, "0"},
        {LobbyDataKeys::kPlayerLevel, "9"},  {LobbyDataKeys::kVsMode, "1"},
        {LobbyDataKeys::kCharacterModeType, "0"}, {LobbyDataKeys::kPeopleCapacity, "3"},
    };
    for (const auto& [key, value] : data) SetLobbyData(key, value);
    option = Reader().ReadListedOption(Lobby());
    EXPECT_EQ(option.m_MatchingType, 1);
    EXPECT_EQ(option.m_RoomName, "Rin's room");
    EXPECT_EQ(option.m_RoundTime, 4);
    EXPECT_EQ(option.m_VoiceChat, 0);
    EXPECT_EQ(option.m_PlayerLevel, 2);
    EXPECT_EQ(option.m_VsMode, 1);
    EXPECT_EQ(option.m_CharacterMode, 0);
    EXPECT_EQ(option.m_PeopleCapacity, 3);
}

TEST_F(LobbyDataReaderTest, VersionAndFriendsOnlyFlag)
{
    // Of these texts just "100" is listed. 4294967396 is 4294967296 + 100 and would become 100 if
    // cut to 32 bits, so it has to be refused before that.
    const std::pair<const char*, bool> versions[] = {{"", false}, {"1", false}, {"99", false}, {"100", true},
                                                     {"100 ", false}, {"4294967396", false}};
    for (const auto& [text, listed] : versions) {
        SetLobbyData(LobbyDataKeys::kBetaVersion, text);
        EXPECT_EQ(Reader().IsListedVersion(Lobby()), listed) << text;
    }
    // The flag is a comparison with 1, not a test for nonzero: "2" does not set it.
    const std::pair<const char*, bool> flags[] = {{"", false}, {"0", false}, {"1", true}, {"2", false}, {"y", false}};
    for (const auto& [text, friendsOnly] : flags) {
        SetLobbyData(LobbyDataKeys::kFriendsOnly, text);
        EXPECT_EQ(Reader().IsFriendsOnly(Lobby()), friendsOnly) << text;
    }
}

} // namespace
} // namespace application
