// The members of the movies' library `game` for online rooms: the room
// search list and its detail window, the features of a room, the members
// of the room the player is in and the two players of the running match.
// Every member asks the match layer at each call and answers from the
// layer's own records when no room, search result or member applies.

#include <cstdio>
#include <string>

#include "app/onlinebase/OnlineMatching.h"
#include "app/scriptlib/GfxNodeGameLibrary.h"
#include "app/scriptlib/GfxNodeGameLibraryRecords.h"

namespace application::gfx_game_detail {

namespace {

// Stands in for a room whose net level is RoomOption::kNetLevelAny; OnlineRoomFeature_NetLevel
// puts it in place of that marker, so scripts never receive the marker through this member.
constexpr std::int32_t kShownNetLevels = 3;
// What the member list shows for a player without a name.
constexpr const char* kBlankName = "     ";
// The exclusive upper bound for the team slot that MemberOwnerTeamIcon accepts.
constexpr std::uint32_t kOwnerTeamSize = OnlineMemberInfo::kOwnerTeamSize;

OnlineMatching& Matching() { return GetOnlineMatching(); }

// --- Room records (search list and room features) -------------------------------

// The room record of index i; false (and nil pushed) when it stands for no
// room.
bool FindRoom(lua_State* state, RoomOption& room)
{
    // The caller's room is overwritten before the test, so after a false return it holds the
    // record that stands for no room and should not be read.
    room = FindRoomOption(Matching(), ReadInt(state, 1));
    if (room.m_MatchingType != RoomOption::kMatchingTypeNone) return true;
    // Exactly one value is on the stack when this returns false, which is why the callers answer
    // with return 1 at once; pushing something else first would hand the script that value instead
    // of nil.
    lua_pushnil(state);
    return false;
}

int OnlineRoomFeature_RoomName(LuaStack& stack)
{
    RoomOption room;
    if (!FindRoom(stack.GetState(), room)) return 1;
    return PushText(stack.GetState(), room.m_RoomName.c_str());
}

// Rooms do not publish their creator's name.
int OnlineRoomFeature_CreatorName(LuaStack& stack)
{
    RoomOption room;
    if (!FindRoom(stack.GetState(), room)) return 1;
    return PushText(stack.GetState(), "");
}

int OnlineRoomFeature_Time(LuaStack& stack)
{
    RoomOption room;
    if (!FindRoom(stack.GetState(), room)) return 1;
    // The temporary string lives until the end of this full expression, so its c_str() is valid
    // during the PushText call. Keeping the pointer for a later statement would leave it dangling.
    return PushText(stack.GetState(), std::to_string(room.GetRoundTimeSeconds()).c_str());
}

int OnlineRoomFeature_People(LuaStack& stack)
{
    RoomOption room;
    if (!FindRoom(stack.GetState(), room)) return 1;
    char text[32];
    // A room with 1 person and a capacity of 2 gives "1/2". Two 32-bit numbers take at most 11
    // characters each, so with the slash and the terminator 24 of the 32 bytes are enough.
    std::snprintf(text, sizeof text, "%d/%d", room.m_PeopleNumber, room.GetCapacity());
    return PushText(stack.GetState(), text);
}

// Pushes one 32-bit field of the room record, or nil when FindRoom finds none. The field is a
// template argument, so each instantiation is an ordinary function whose address fits the library
// table, and a further plain field needs only a table entry.
template <std::int32_t RoomOption::*Field>
int PushRoomOption(LuaStack& stack)
{
    RoomOption room;
    if (!FindRoom(stack.GetState(), room)) return 1;
    return PushNumber(stack.GetState(), room.*Field);
}

int OnlineRoomFeature_NetLevel(LuaStack& stack)
{
    RoomOption room;
    if (!FindRoom(stack.GetState(), room)) return 1;
    const bool any = room.m_NetLevel == RoomOption::kNetLevelAny;
    // Only the marker is replaced; every other level passes through unchanged.
    return PushNumber(stack.GetState(), any ? kShownNetLevels : room.m_NetLevel);
}

// Search result i's detail while the layer is idle and outside a room;
// the default detail otherwise.
RoomSearchDetail FindDetail(lua_State* state)
{
    const OnlineMatching& matching = Matching();
    const std::int32_t index = ReadInt(state, 1);
    // The index comes from a script, so both ends are checked before the layer is asked: with 3
    // results, 0 to 2 pass and -1 or 3 do not. A busy layer or a room with members rules out every
    // index.
    const bool listed = !matching.IsBusy() && matching.GetRoomMemberCount() == 0 && index >= 0 &&
                        index < matching.GetSearchResultCount();
    // The default detail means that the Detail functions push a number or a text in every case,
    // unlike the room features, which push nil when there is no room.
    return listed ? matching.GetSearchResultDetail(index) : RoomSearchDetail{};
}

// Each Detail function does its own lookup, so a script that reads several fields of one result
// repeats all of FindDetail's checks for each and may get defaults for some if the layer becomes
// busy in between.
int DetailPlayerIcon(LuaStack& stack) { return PushNumber(stack.GetState(), FindDetail(stack.GetState()).m_PlayerIcon); }

int DetailPlayerName(LuaStack& stack)
{
    return PushText(stack.GetState(), FindDetail(stack.GetState()).m_CreatorName.c_str());
}

int DetailRankIcon(LuaStack& stack) { return PushNumber(stack.GetState(), FindDetail(stack.GetState()).m_RankIcon); }

int DetailDelay(LuaStack& stack) { return PushNumber(stack.GetState(), FindDetail(stack.GetState()).m_DelayLevel); }

// --- Member records ----------------------------------------------------------------

OnlineMemberInfo Member(lua_State* state) { return FindMemberInfo(Matching(), ReadInt(state, 1)); }

// Takes member 0 as the host, the same slot that MemberVoiceChat gives the local player when that
// player hosts.
OnlineMemberInfo Host() { return FindMemberInfo(Matching(), 0); }

// The record of the running match's first (k = 0) or second player: members
// 1 and 2 in a rank match, else the match layer's pair, both 1 when either
// is missing.
OnlineMemberInfo MatchMember(lua_State* state)
{
    const OnlineMatching& matching = Matching();
    std::int32_t first = 1;
    std::int32_t second = 2;
    if (!matching.IsRankMatchRoom()) {
        // Both start at zero so that an id the layer does not fill in counts as missing in the
        // test below; the defaults 1 and 2 would otherwise pass for a real pair.
        first = second = 0;
        matching.GetMatchId(4, first, second);
        // One missing id discards the other as well: a pair of 3 and 0 becomes 1 and 1, so both
        // players then show the record of member index 0.
        if (first == 0 || second == 0) first = second = 1;
    }
    // Any number other than 0 selects the second player, so 1, 5 and -1 give the same answer.
    const std::int32_t number = ReadInt(state, 1) != 0 ? second : first;
    // Match ids count from 1 and member indices from 0. With the pair 2 and 4, k = 1 selects id 4
    // and reads member index 3.
    return FindMemberInfo(matching, number - 1);
}

int HostPlayerIcon(LuaStack& stack) { return PushNumber(stack.GetState(), Host().m_PlayerIcon); }

int HostPlayerName(LuaStack& stack) { return PushText(stack.GetState(), Host().GetPlayerName().c_str()); }

int HostRankIcon(LuaStack& stack) { return PushNumber(stack.GetState(), Host().m_PlayRecord.m_RankClass); }

int MemberPlayerIcon(LuaStack& stack) { return PushNumber(stack.GetState(), Member(stack.GetState()).m_PlayerIcon); }

int MemberPlayerName(LuaStack& stack)
{
    // The name is copied because the member record is a temporary that ends with this statement,
    // while the next line still needs the characters.
    const std::string name = Member(stack.GetState()).GetPlayerName();
    return PushText(stack.GetState(), name.empty() ? kBlankName : name.c_str());
}

int MatchPlayerName(LuaStack& stack)
{
    return PushText(stack.GetState(), MatchMember(stack.GetState()).GetPlayerName().c_str());
}

int MemberPlayerMessage(LuaStack& stack)
{
    return PushNumber(stack.GetState(), Member(stack.GetState()).m_PlayerMessageId);
}

// The layer is asked for the member's side: 1 when member i is the local
// player (slot 0 of the room the player hosts, else slot 1), else 0.
int MemberVoiceChat(LuaStack& stack)
{
    const OnlineMatching& matching = Matching();
    const std::int32_t index = ReadInt(stack.GetState(), 1);
    // The && binds tighter than the ?:, so 0 needs both conditions; outside a room the result is 1
    // even if the layer reports a host.
    const std::int32_t localIndex = IsInOnlineRoom(matching) && matching.IsHost() ? 0 : 1;
    // The index has no range check here: every value other than localIndex, including a negative
    // one, asks for side 0.
    return PushBoolean(stack.GetState(), matching.IsRoomMemberVoiceEnabled(index == localIndex ? 1 : 0));
}

int MemberOwnerTeamIcon(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const OnlineMemberInfo member = FindMemberInfo(Matching(), ReadStrictInt(state, 1));
    // The cast turns a negative slot into a large number, -1 into 4294967295, so the single
    // comparison below rejects both ends of the range.
    const auto n = static_cast<std::uint32_t>(ReadStrictInt(state, 2));
    // A slot outside the team answers -1 rather than nil, so the script gets a number either way.
    if (n >= kOwnerTeamSize) return PushNumber(state, -1);
    return PushNumber(state, member.m_OwnerTeamIcons[n]);
}

int MemberRankIcon(LuaStack& stack)
{
    return PushNumber(stack.GetState(), Member(stack.GetState()).m_PlayRecord.m_RankClass);
}

int MatchRankIcon(LuaStack& stack)
{
    return PushNumber(stack.GetState(), MatchMember(stack.GetState()).m_PlayRecord.m_RankClass);
}

int MemberBestCharIcon(LuaStack& stack)
{
    return PushNumber(stack.GetState(), Member(stack.GetState()).m_PlayRecord.m_BestCharacterId);
}

int MemberBattleRecordPastTen(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    // Argument 1 picks the member and argument 2 goes to PastTenResult together with that member's
    // rank history.
    return PushNumber(state, PastTenResult(Member(state).m_PlayRecord.m_RankHistory, ReadInt(state, 2)));
}

int MemberBestCharSkillLevel(LuaStack& stack)
{
    // The level is derived from the same points that MemberBestCharSkillExp writes out as text.
    // They are passed on as stored, whereas MemberPlayerSkillLevel narrows its points first.
    return PushNumber(stack.GetState(), ShownLevel(Member(stack.GetState()).m_PlayRecord.m_BestCharacterPoints));
}

int MemberBestCharSkillExp(LuaStack& stack)
{
    return PushLongText(stack.GetState(), Member(stack.GetState()).m_PlayRecord.m_BestCharacterPoints);
}

// Pushes a numeric field that lies directly in the member record; PushRecordNumber does the same
// for the play record inside it.
template <typename Value, Value OnlineMemberInfo::*Field>
int PushMemberNumber(LuaStack& stack)
{
    // A double holds every 16-bit and 32-bit integer exactly, but not every 64-bit one above
    // 9007199254740992. Fields of that width belong with the text members, as the table does with
    // its int64_t gains.
    return PushNumber(stack.GetState(), static_cast<double>(Member(stack.GetState()).*Field));
}

// A field of the member's play record.
template <typename Value, Value OnlinePlayRecord::*Field>
int PushRecordNumber(LuaStack& stack)
{
    return PushNumber(stack.GetState(), static_cast<double>(Member(stack.GetState()).m_PlayRecord.*Field));
}

// Writes a play record field as text through a 64-bit integer, so large values keep all their
// digits instead of passing through a double.
template <typename Value, Value OnlinePlayRecord::*Field>
int PushRecordText(LuaStack& stack)
{
    return PushLongText(stack.GetState(), static_cast<std::int64_t>(Member(stack.GetState()).m_PlayRecord.*Field));
}

// The record's points within 32 bits, as the menus read them.
std::uint32_t SkillPoints(const OnlineMemberInfo& member)
{
    // The cast keeps the value modulo 4294967296, so 4294967301 points would become 5. Level and
    // experience both go through this function and therefore agree on the narrowed value.
    return static_cast<std::uint32_t>(member.m_PlayRecord.m_Points);
}

int MemberBattleCompleteRate(LuaStack& stack)
{
    // One lookup supplies both counts, so the rate is computed from a single copy of the record;
    // two calls to Member could straddle a change in the layer.
    const OnlineMemberInfo member = Member(stack.GetState());
    const OnlinePlayRecord& record = member.m_PlayRecord;
    return PushNumber(stack.GetState(), BattleCompleteRate(record.m_RankStartCount, record.m_RankEndCount, -1));
}

int MemberPlayerSkillLevel(LuaStack& stack)
{
    return PushNumber(stack.GetState(), ShownLevel(SkillPoints(Member(stack.GetState()))));
}

// The 32-bit points are widened before they are written.
int MemberPlayerSkillExp(LuaStack& stack)
{
    return PushLongText(stack.GetState(), SkillPoints(Member(stack.GetState())));
}

int MemberLevelUpCheck(LuaStack& stack)
{
    // Any nonzero flag becomes true here, while OnlineRoomMemberRankUpCheck hands its field over
    // as the raw number.
    return PushBoolean(stack.GetState(), Member(stack.GetState()).m_PlayRecord.m_FlgLevelChanged != 0);
}

int MemberRankExp(LuaStack& stack)
{
    return PushLongText(stack.GetState(), Member(stack.GetState()).m_PlayRecord.m_RankPoints);
}

int MatchRoomInWin(LuaStack& stack) { return PushNumber(stack.GetState(), MatchMember(stack.GetState()).m_RoomInWin); }

int RoomMemberCount(LuaStack& stack)
{
    const OnlineMatching& matching = Matching();
    // While the layer is busy the count is reported as 0, so a script cannot tell a busy layer
    // from an empty room by this number alone.
    return PushNumber(stack.GetState(), matching.IsBusy() ? 0 : matching.GetRoomMemberCount());
}

int ActiveXPartyMemberCount(LuaStack& stack)
{
    // This count is passed on without the busy test that RoomMemberCount applies.
    return PushNumber(stack.GetState(), Matching().GetActivePartyMemberCount());
}

} // namespace

void AppendRoomMembers(LuaLibraryEntries& entries)
{
    using Room = RoomOption;
    using Info = OnlineMemberInfo;
    using Record = OnlinePlayRecord;
    using std::int32_t;
    using std::int64_t;
    using std::uint32_t;
    // Adds to the end and leaves entries already in the list alone. The strings are the names that
    // scripts call, so renaming a C++ function is harmless but changing a string breaks its
    // callers. The value type in each PushRecordNumber, PushRecordText or PushMemberNumber must
    // match the field's declared type exactly, because member pointers do not convert between
    // integer types; changing a field's type stops this table from compiling until its entry
    // follows.
    entries.insert(entries.end(), {
        {"OnlineRoomFeature_RoomName", &OnlineRoomFeature_RoomName},
        {"OnlineRoomFeature_CreatorName", &OnlineRoomFeature_CreatorName},
        {"OnlineRoomFeature_Time", &OnlineRoomFeature_Time},
        {"OnlineRoomFeature_People", &OnlineRoomFeature_People},
        {"OnlineRoomFeature_VSMode", &PushRoomOption<&Room::m_VsMode>},
        {"OnlineRoomFeature_Character", &PushRoomOption<&Room::m_CharacterMode>},
        {"OnlineRoomFeature_VoiceChat", &PushRoomOption<&Room::m_VoiceChat>},
        {"OnlineRoomFeature_PlayerLevel", &PushRoomOption<&Room::m_PlayerLevel>},
        {"OnlineRoomFeature_NetLevel", &OnlineRoomFeature_NetLevel},
        {"OnlineRoomSearchResultDetail_PlayerIcon", &DetailPlayerIcon},
        {"OnlineRoomSearchResultDetail_PlayerName", &DetailPlayerName},
        {"OnlineRoomSearchResultDetail_RankIcon", &DetailRankIcon},
        {"OnlineRoomSearchResultDetail_Delay", &DetailDelay},
        {"OnlineRoomHostMemberInfo_PlayerIcon", &HostPlayerIcon},
        {"OnlineRoomHostMemberInfo_PlayerName", &HostPlayerName},
        {"OnlineRoomHostMemberInfo_RankIcon", &HostRankIcon},
        {"OnlineRoomMemberIsHost", &MemberPlayerIcon},
        {"OnlineRoomMemberPlayerIcon", &MemberPlayerIcon},
        {"OnlineRoomMemberPlayerName", &MemberPlayerName},
        {"OnlineRoomMemberPlayerName_Match", &MatchPlayerName},
        {"OnlineRoomMemberPlayerMessage", &MemberPlayerMessage},
        {"OnlineRoomMemberVoiceChat", &MemberVoiceChat},
        {"OnlineRoomMemberOwnerTeamIcon", &MemberOwnerTeamIcon},
        {"OnlineRoomMemberRankIcon", &MemberRankIcon},
        {"OnlineRoomMemberRankIcon_Match", &MatchRankIcon},
        {"OnlineRoomMemberBestCharIcon", &MemberBestCharIcon},
        {"OnlineRoomMemberBattleRecordPastTen", &MemberBattleRecordPastTen},
        {"OnlineRoomMemberBestCharSkillLevel", &MemberBestCharSkillLevel},
        {"OnlineRoomMemberBestCharSkillExp", &MemberBestCharSkillExp},
        {"OnlineRoomMemberRankBattleRecordWin", &PushRecordNumber<uint32_t, &Record::m_RankWins>},
        {"OnlineRoomMemberRankBattleRecordLose", &PushRecordNumber<uint32_t, &Record::m_RankLosses>},
        {"OnlineRoomMemberMostConsecutiveWins", &PushRecordNumber<uint32_t, &Record::m_RankLongestStreak>},
        {"OnlineRoomMemberBattleCompleteRate", &MemberBattleCompleteRate},
        {"OnlineRoomMemberPlayerBattleRecordWin", &PushRecordNumber<uint32_t, &Record::m_PlayWins>},
        {"OnlineRoomMemberPlayerBattleRecordLose", &PushRecordNumber<uint32_t, &Record::m_PlayLosses>},
        {"OnlineRoomMemberGetPlayerSkillPoint", &PushRecordText<int64_t, &Record::m_LastPointGain>},
        {"OnlineRoomMemberPlayerSkillLevel", &MemberPlayerSkillLevel},
        {"OnlineRoomMemberPlayerSkillExp", &MemberPlayerSkillExp},
        {"OnlineRoomMemberLevelUpCheck", &MemberLevelUpCheck},
        {"OnlineRoomMemberGetRankPoint", &PushRecordText<int64_t, &Record::m_LastRankPointGain>},
        {"OnlineRoomMemberRankExp", &MemberRankExp},
        {"OnlineRoomMemberRankUpCheck", &PushRecordNumber<uint32_t, &Record::m_LastRankChange>},
        {"OnlineRoomMemberRoomInWin", &PushMemberNumber<int32_t, &Info::m_RoomInWin>},
        {"OnlineRoomMemberRoomInWin_Match", &MatchRoomInWin},
        {"OnlineRoomMemberRoomInLose", &PushMemberNumber<int32_t, &Info::m_RoomInLose>},
        {"OnlineRoomMemberMeasuredDelay", &PushMemberNumber<std::uint16_t, &Info::m_MeasuredDelay>},
        {"OnlineRoomMemberMeasuredNetLevel", &PushMemberNumber<std::uint32_t, &Info::m_NetLevel>},
        {"RoomMemberCount", &RoomMemberCount},
        {"ActiveXPartyMemberCount", &ActiveXPartyMemberCount},
    });
}

} // namespace application::gfx_game_detail
