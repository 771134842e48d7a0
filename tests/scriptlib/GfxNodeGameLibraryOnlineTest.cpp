// The movies' library `game` over a scripted match layer and leaderboard
// browser: room search results and features, room members, the running
// match's players, leaderboard rows and a replay's detail.
#include <string>

#include <gtest/gtest.h>

#include "MovieGameState.h"
#include "tarn_test/FakeOnlineMatching.h"
#include "tarn_test/FakeOnlineRankingBrowse.h"

namespace application {
namespace {

// The 98th (last) level threshold: 10,000 x 98 x 99 / 2.
constexpr std::uint32_t kLastThreshold = 48'510'000;

// Builds a member with just a name and an icon; the remaining fields keep their defaults, so a
// test sets only what it checks.
OnlineMemberInfo NamedMember(const std::string& name, std::uint16_t icon)
{
    OnlineMemberInfo member;
    member.SetPlayerName(name);
    member.m_PlayerIcon = icon;
    return member;
}

// Gives a room a name and matching type 1 and leaves the other options at their defaults.
RoomOption Room(const std::string& name)
{
    RoomOption room;
    room.m_RoomName = name;
    room.m_MatchingType = 1;
    return room;
}

// Holds the two fakes that the movie functions read from. Tests change the fakes' fields and then
// run chunks, and each result is worked out from the fields as they stand at that moment.
class GfxNodeGameLibraryOnlineTest : public ::testing::Test, protected tarn_test::MovieGameState {
protected:
    GfxNodeGameLibraryOnlineTest()
    {
        m_Matching.m_OwnPlayerInfo = NamedMember("Own", 11);
        // The local player is member 1 and not 0, so an answer taken from the local player ("m1")
        // can be told from one taken from the host ("m0").
        m_Matching.m_LocalMemberIndex = 1;
    }

    // Puts the layer in a room of `count` members named m0, m1, ...
    void EnterRoom(int count)
    {
        // The count alone puts the layer in a room. Slot n gets the name "m" plus n and icon 100 +
        // n, so slot 2 is "m2" with icon 102. The count must fit into the layer's nine slots, and
        // slots past it keep what they held before.
        m_Matching.m_RoomMemberCount = count;
        for (int slot = 0; slot < count; ++slot) {
            m_Matching.m_MemberInfo[static_cast<std::size_t>(slot)] =
                NamedMember(std::string(1, 'm').append(std::to_string(slot)), static_cast<std::uint16_t>(100 + slot));
        }
    }

    tarn_test::FakeOnlineMatching m_Matching;
    tarn_test::FakeOnlineRankingBrowse m_Browse;
};

TEST_F(GfxNodeGameLibraryOnlineTest, WithoutRoomOrSearchTheLayersOwnRecordsAnswer)
{
    // Three kinds of empty answer are told apart here. Room features give nil when there is no
    // room at the index, search details give an empty name and zeros, and member functions fall
    // back to the player's own record for whatever slot is asked, even -4.
    ExpectResults({
        {"return game.OnlineRoomFeature_RoomName(0)", "nil"},
        {"return game.OnlineRoomFeature_CreatorName(0)", "nil"},
        {"return game.OnlineRoomFeature_Time(0)", "nil"},
        {"return game.OnlineRoomFeature_People(0)", "nil"},
        {"return game.OnlineRoomFeature_VSMode(0)", "nil"},
        {"return game.OnlineRoomFeature_NetLevel(0)", "nil"},
        {"return game.OnlineRoomSearchResultDetail_PlayerName(0)", ""},
        {"return game.OnlineRoomSearchResultDetail_Delay(0)", "0"},
        {"return game.OnlineRoomSearchResultDetail_RankIcon(0)", "0"},
        {"return game.OnlineRoomSearchResultDetail_PlayerIcon(0)", "0"},
        {"return game.OnlineRoomMemberPlayerName(3)", "Own"},
        {"return game.OnlineRoomMemberPlayerName(-4)", "Own"},
        {"return game.OnlineRoomHostMemberInfo_PlayerName()", "Own"},
        {"return game.OnlineRoomMemberPlayerName_Match(1)", "Own"},
        {"return game.RoomMemberCount()", "0"},
        {"return game.ActiveXPartyMemberCount()", "0"},
        {"return game.OnlineRoomMemberVoiceChat(1)", "false"},
    });
}

TEST_F(GfxNodeGameLibraryOnlineTest, SearchResultsAndTheirDetailsByIndex)
{
    // The first room has the "any" value in its options and the second has concrete ones, so both
    // ways of turning an option into a shown value are covered.
    RoomOption first = Room("Dojo");
    first.m_RoundTime = RoomOption::kRoundTimeAny;
    first.m_NetLevel = RoomOption::kNetLevelAny;
    first.m_PeopleCapacity = RoomOption::kPeopleAny;
    first.m_PeopleNumber = 3;
    RoomOption second = Room("Arena");
    second.m_RoundTime = 0;
    second.m_NetLevel = 2;
    second.m_PeopleCapacity = 2;
    second.m_PeopleNumber = 2;
    second.m_VsMode = 1;
    m_Matching.m_SearchResults = {first, second};
    m_Matching.m_SearchDetails = {{"Ann", 1, 2, 3}, {"Bo", 4, 5, 6}};
    // A round time of "any" shows as 60 and option 0 as 45. A net level of "any" shows as 3.
    // People are written as number/capacity, where the capacity is a translated option: value 2
    // shows as 4, giving "2/4", and "any" shows as 0, giving "3/0". An index passed as the text
    // '1' works like the number 1. Indexes -1 and 2 lie outside the two results and give nil, or
    // an empty name for the details.
    ExpectResults({
        {"return game.OnlineRoomFeature_RoomName(0)", "Dojo"},
        {"return game.OnlineRoomFeature_CreatorName(0)", ""},
        {"return game.OnlineRoomFeature_Time(0)", "60"},
        {"return game.OnlineRoomFeature_NetLevel(0)", "3"},
        {"return game.OnlineRoomFeature_People(0)", "3/0"},
        {"return game.OnlineRoomFeature_RoomName('1')", "Arena"},
        {"return game.OnlineRoomFeature_Time(1)", "45"},
        {"return game.OnlineRoomFeature_NetLevel(1)", "2"},
        {"return game.OnlineRoomFeature_People(1)", "2/4"},
        {"return game.OnlineRoomFeature_VSMode(1)", "1"},
        {"return game.OnlineRoomFeature_VSMode(-1)", "nil"},
        {"return game.OnlineRoomFeature_VSMode(2)", "nil"},
        {"return game.OnlineRoomSearchResultDetail_PlayerName(1)", "Bo"},
        {"return game.OnlineRoomSearchResultDetail_PlayerName(2)", ""},
        {"return game.OnlineRoomSearchResultDetail_PlayerName(-1)", ""},
    });
    // While a request is under way nothing of the search is shown.
    m_Matching.m_FlgBusy = true;
    // Both lists are still filled, so these empty answers come from the busy flag alone.
    ExpectResults({
        {"return game.OnlineRoomFeature_RoomName(0)", "nil"},
        {"return game.OnlineRoomSearchResultDetail_PlayerName(0)", ""},
    });
}

TEST_F(GfxNodeGameLibraryOnlineTest, InARoomIndexZeroIsTheRoomAndMembersAreItsSlots)
{
    // Search results are filled in as well, to show that the joined room wins over them: index 0
    // names "Joined", and index 1 is nil although the list has a second entry.
    m_Matching.m_SearchResults = {Room("Listed"), Room("Other")};
    m_Matching.m_RoomOption = Room("Joined");
    EnterRoom(3);
    // An empty name in a used slot is shown as five spaces, not as an empty string.
    m_Matching.m_MemberInfo[2].SetPlayerName("");
    // The -3 shows that a stored negative icon is passed on unchanged, while a team index outside
    // 0 to 2 gives -1.
    m_Matching.m_MemberInfo[1].m_OwnerTeamIcons = {-3, 20, 37};
    ExpectResults({
        {"return game.OnlineRoomFeature_RoomName(0)", "Joined"},
        {"return game.OnlineRoomFeature_RoomName(1)", "nil"},
        {"return game.OnlineRoomSearchResultDetail_PlayerName(0)", ""},
        {"return game.RoomMemberCount()", "3"},
        {"return game.OnlineRoomHostMemberInfo_PlayerName()", "m0"},
        {"return game.OnlineRoomHostMemberInfo_PlayerIcon()", "100"},
        {"return game.OnlineRoomMemberPlayerName(1)", "m1"},
        {"return game.OnlineRoomMemberPlayerName(2)", "     "},
        {"return game.OnlineRoomMemberIsHost(1)", "101"},
        {"return game.OnlineRoomMemberPlayerIcon(1)", "101"},
        {"return game.OnlineRoomMemberOwnerTeamIcon(1, 0)", "-3"},
        {"return game.OnlineRoomMemberOwnerTeamIcon(1, 2)", "37"},
        {"return game.OnlineRoomMemberOwnerTeamIcon(1, 3)", "-1"},
        {"return game.OnlineRoomMemberOwnerTeamIcon(1, -1)", "-1"},
        // A slot beyond the nine answers from the local player's record.
        {"return game.OnlineRoomMemberPlayerName(9)", "m1"},
        {"return game.OnlineRoomMemberPlayerName(-1)", "m1"},
        {"return game.OnlineRoomMemberVoiceChat(0)", "false"},
    });
    // The team index has no default: leaving it out raises a Lua argument error, whose text is
    // what RunMovie returns.
    EXPECT_NE(RunMovie("return game.OnlineRoomMemberOwnerTeamIcon(1)").find("number expected"), std::string::npos);

    // A busy rank match is no room: the own record answers.
    m_Matching.m_FlgRankMatchRoom = true;
    // The member count is still 3, so it is the two flags together that make the functions act as
    // if there were no room.
    m_Matching.m_FlgBusy = true;
    ExpectResults({
        {"return game.OnlineRoomMemberPlayerName(1)", "Own"},
        {"return game.RoomMemberCount()", "0"},
    });
}

TEST_F(GfxNodeGameLibraryOnlineTest, TheMatchPlayersAreMembersOneAndTwoOrTheLayersPair)
{
    EnterRoom(4);
    // Slot 0 gets an empty name and 7 wins as a mark, so answers taken from it can be recognised
    // below.
    m_Matching.m_MemberInfo[0].SetPlayerName("");
    m_Matching.m_MemberInfo[0].m_RoomInWin = 7;
    m_Matching.m_FlgRankMatchRoom = true;
    // Set to other members on purpose: in a rank match room this pair is ignored and players 0 and
    // 1 are simply slots 0 and 1.
    m_Matching.m_MatchMembers = {3, 4};
    ExpectResults({
        {"return game.OnlineRoomMemberPlayerName_Match(0)", ""},
        {"return game.OnlineRoomMemberPlayerName_Match(1)", "m1"},
        {"return game.OnlineRoomMemberRoomInWin_Match(0)", "7"},
    });
    // Outside a rank match the pair decides, and its numbers count from 1: {3, 4} means slots 2
    // and 3, so "m2" and "m3".
    m_Matching.m_FlgRankMatchRoom = false;
    ExpectResults({
        {"return game.OnlineRoomMemberPlayerName_Match(0)", "m2"},
        {"return game.OnlineRoomMemberPlayerName_Match(1)", "m3"},
    });
    // A 0 in the pair means that no member is set. It spoils the pair as a whole: player 1 does
    // not become slot 1 for the number 2 but answers from slot 0 like player 0, with the empty
    // name and the 7 wins.
    m_Matching.m_MatchMembers = {0, 2};
    ExpectResults({
        {"return game.OnlineRoomMemberPlayerName_Match(0)", ""},
        {"return game.OnlineRoomMemberPlayerName_Match(1)", ""},
        {"return game.OnlineRoomMemberRoomInWin_Match(1)", "7"},
    });
}

TEST_F(GfxNodeGameLibraryOnlineTest, MemberRecordsLevelsAndRates)
{
    EnterRoom(5);
    OnlinePlayRecord& member = m_Matching.m_MemberInfo[1].m_PlayRecord;
    // Reaching level n + 1 takes 10,000 x n x (n + 1) / 2 points, so level 2 starts at 10,000 and
    // level 3 at 30,000. 29,999 is therefore the last value of level 2, and member 2 below holds
    // the first value of level 3.
    member.m_Points = 29999;
    member.m_BestCharacterId = 12;
    member.m_BestCharacterPoints = 30000;
    member.m_RankClass = 8;
    // Too large for a signed 32-bit number, so reading it as signed would show up as a negative
    // result. The point gain below does not fit into 32 bits at all.
    member.m_RankPoints = 4000000000u;
    // Each match takes two bits, starting from the lowest: index 0 is 10, or 2, index 1 is 00 and
    // index 2 is 11, or 3. A missing index reads as 0, and index 10, past the ten matches, gives
    // 0.
    member.m_RankHistory = 0b11'00'10;
    member.m_LastPointGain = 5'000'000'000;
    member.m_FlgLevelChanged = 1;
    member.m_RankStartCount = 10;
    m_Matching.m_MemberInfo[2].m_PlayRecord.m_Points = 30000;
    // Members 3 and 4 stand on both sides of the last threshold: reaching it gives level 99, one
    // point less gives 98.
    m_Matching.m_MemberInfo[3].m_PlayRecord.m_Points = kLastThreshold;
    m_Matching.m_MemberInfo[4].m_PlayRecord.m_Points = kLastThreshold - 1;
    // The largest 32-bit value still gives level 99, so the level stops there however many points
    // follow.
    m_Matching.m_MemberInfo[4].m_PlayRecord.m_BestCharacterPoints = 0xFFFFFFFFu;
    // Member 2 has no rank match counts set, and its complete rate is -1 instead of a percentage,
    // so a movie can tell "no matches" from a rate of 0.
    ExpectResults({
        {"return game.OnlineRoomMemberPlayerSkillLevel(1)", "2"},
        {"return game.OnlineRoomMemberPlayerSkillLevel(2)", "3"},
        {"return game.OnlineRoomMemberPlayerSkillLevel(3)", "99"},
        {"return game.OnlineRoomMemberPlayerSkillLevel(4)", "98"},
        {"return game.OnlineRoomMemberPlayerSkillExp(1)", "29999"},
        {"return game.OnlineRoomMemberBestCharSkillLevel(1)", "3"},
        {"return game.OnlineRoomMemberBestCharSkillLevel(4)", "99"},
        {"return game.OnlineRoomMemberBestCharSkillExp(4)", "4294967295"},
        {"return game.OnlineRoomMemberBestCharIcon(1)", "12"},
        {"return game.OnlineRoomMemberRankIcon(1)", "8"},
        {"return game.OnlineRoomMemberRankExp(1)", "4000000000"},
        {"return game.OnlineRoomMemberGetPlayerSkillPoint(1)", "5000000000"},
        {"return game.OnlineRoomMemberLevelUpCheck(1)", "true"},
        {"return game.OnlineRoomMemberBattleRecordPastTen(1, 0)", "2"},
        {"return game.OnlineRoomMemberBattleRecordPastTen(1)", "2"},
        {"return game.OnlineRoomMemberBattleRecordPastTen(1, 2)", "3"},
        {"return game.OnlineRoomMemberBattleRecordPastTen(1, 10)", "0"},
        {"return game.OnlineRoomMemberBattleCompleteRate(1)", "50"},
        {"return game.OnlineRoomMemberBattleCompleteRate(2)", "-1"},
    });
}

TEST_F(GfxNodeGameLibraryOnlineTest, LeaderboardRowsAndEmptyRowsOutsideTheRange)
{
    RankingRow row;
    row.m_Rank = 4;
    // The high bits are set to show that they are dropped: the script gets 5, without bit 15 and
    // the bits above it.
    row.m_Icon = 0xFFFF8005;
    row.m_Flags = RankingRow::kFlagLocalPlayer;
    // Two teams of three in one list, found at team x 3 + member: team 1, member 2 is index 5,
    // value 6. Both numbers are checked separately, so team 0, member 3 gives -1 and does not run
    // on into team 1.
    row.m_TeamMembers = {1, 2, 3, 4, 5, 6};
    // Beyond 32 bits, so a narrowed score would be noticed. The point and the time function both
    // answer this one field.
    row.m_Score = 6'000'000'000;
    row.m_Detail2 = -2;
    row.m_PlayerName = "Kai";
    m_Browse.ShowRows({row});
    // Row 1 and row -1 do not exist and answer like an empty row, with rank 0 and an empty name.
    // The account level is 9 for a missing row too, so it does not depend on the row.
    ExpectResults({
        {"return game.OnlineRankingRank(0)", "4"},
        {"return game.OnlineRankingPlayerIconID(0)", "5"},
        {"return game.OnlineRankingReplyayFlg(0)", "false"},
        {"return game.OnlineRankingCurrentFlg(0)", "true"},
        {"return game.OnlineRankingRatingPoint(0)", "6000000000"},
        {"return game.OnlineRankingRatingPointTime(0)", "6000000000"},
        {"return game.OnlineRankingOption1(0)", "-2"},
        {"return game.OnlineRankingAcountName(0)", "Kai"},
        {"return game.OnlineRankingAcountLevel(0)", "9"},
        {"return game.OnlineRankingFriendFlg(0)", "false"},
        {"return game.RankingRePlay_TeamMember(0, 1, 2)", "6"},
        {"return game.RankingRePlay_TeamMember(0, 0, 0)", "1"},
        {"return game.RankingRePlay_TeamMember(0, 2, 0)", "-1"},
        {"return game.RankingRePlay_TeamMember(0, 0, 3)", "-1"},
        {"return game.RankingRePlay_TeamMember(0, -1, 0)", "-1"},
        {"return game.OnlineRankingRank(1)", "0"},
        {"return game.OnlineRankingAcountName(1)", ""},
        {"return game.OnlineRankingAcountLevel(-1)", "9"},
    });
    // The member number is required, as a missing one raises a Lua argument error instead of
    // counting as 0.
    EXPECT_NE(RunMovie("return game.RankingRePlay_TeamMember(0, 1)").find("number expected"), std::string::npos);
}

TEST_F(GfxNodeGameLibraryOnlineTest, ReplayDetailWhileLoadedAndAnEmptyOneOtherwise)
{
    RankingReplayDetail& detail = m_Browse.Detail();
    // 38 lies outside the character ids, so the script gets -1 for it, the same answer as for the
    // stored -1 and for places outside the three.
    detail.m_TeamMembers = {37, 38, -1};
    // Two values share one 64-bit number: the icon in the high half, 9, and the points in the low
    // half, 777. The best character's pair below is packed the same way.
    detail.m_RankPair = std::uint64_t{9} << 32 | 777;
    detail.m_BestCharPair = std::uint64_t{21} << 32 | 60000;
    // The player's level comes from this field and not from the 777 points above: 10,000 reaches
    // the first threshold, so level 2. The best character's 60,000 points reach the third, so
    // level 4.
    detail.m_PlayerSkillPoint = 10000;
    detail.m_RankMatchWin = 5;
    // The complete rate is the completed share of the battles in percent, so 30 of 30 gives 100.
    detail.m_BattleCount = 30;
    detail.m_BattleCompleteCount = 30;
    detail.m_BattleRecordPastTen = 0b01'00;
    // Shared by the checks before and after loading. An empty detail gives 0 for a member, not -1,
    // and level 1, since levels start there with no points. Its complete rate is 0, unlike the -1
    // of a room member without matches.
    const auto expectEmpty = [this] {
        ExpectResults({
            {"return game.RankingRePlay_RegMember(0)", "0"},
            {"return game.RankingRePlay_RankIcon()", "0"},
            {"return game.RankingRePlay_PlayerSkillLevel()", "1"},
            {"return game.RankingRePlay_BattleCompRate()", "0"},
            {"return game.RankingRePlay_RankMatchWinCount()", "0"},
        });
    };
    // The detail is already filled in at this point, so the empty answers show that its state
    // decides and not its contents.
    expectEmpty();
    m_Browse.SetDetailState(OnlineRankingBrowse::kDetailLoaded);
    ExpectResults({
        {"return game.RankingRePlay_RegMember(0)", "37"},
        {"return game.RankingRePlay_RegMember(1)", "-1"},
        {"return game.RankingRePlay_RegMember(2)", "-1"},
        {"return game.RankingRePlay_RegMember(3)", "-1"},
        {"return game.RankingRePlay_RegMember(-1)", "-1"},
        {"return game.RankingRePlay_RankIcon()", "9"},
        {"return game.RankingRePlay_PlayerSkillPoint()", "777"},
        {"return game.RankingRePlay_PlayerSkillLevel()", "2"},
        {"return game.RankingRePlay_BestCharLevel()", "4"},
        {"return game.RankingRePlay_BestCharPoint()", "60000"},
        {"return game.RankingRePlay_BestCharIcon()", "21"},
        {"return game.RankingRePlay_RankMatchWinCount()", "5"},
        {"return game.RankingRePlay_BattleCompRate()", "100"},
        {"return game.RankingRePlay_BattleRecord(1)", "1"},
        {"return game.RankingRePlay_BattleRecord()", "0"},
        {"return game.RankingRePlay_BattleRecord(10)", "0"},
    });
    EXPECT_NE(RunMovie("return game.RankingRePlay_RegMember()").find("number expected"), std::string::npos);
    // Leaves the loaded state without touching the detail, and the old values must no longer be
    // shown.
    m_Browse.SetDetailState(1);
    expectEmpty();
}

} // namespace
} // namespace application
