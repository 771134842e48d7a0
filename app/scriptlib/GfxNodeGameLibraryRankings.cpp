// The members of the movies' library `game` for the leaderboards: the rows
// of the selected view and the record of an entry's replay. Rows outside
// the downloaded range and a browser without a loaded detail answer from
// an empty row and an empty detail.

#include <cstdint>

#include "app/online/services/OnlineRankingBrowse.h"
#include "app/scriptlib/GfxNodeGameLibrary.h"
#include "app/scriptlib/GfxNodeGameLibraryRecords.h"

namespace application::gfx_game_detail {

namespace {

// The level the leaderboard shows for every player.
constexpr std::int32_t kShownAccountLevel = 9;
// The highest character id a replay's team can hold.
constexpr std::int32_t kLastCharacter = 37;

// Takes the row number from argument 1 and returns the row by value. Each column the movie asks
// for is therefore a lookup of its own, and two columns of one line may differ if the browser's
// rows change in between.
RankingRow Row(lua_State* state) { return OnlineRankingBrowse::GetInstance().GetRow(ReadInt(state, 1)); }

const RankingReplayDetail& Detail()
{
    // Static, because the function returns a reference that must outlive the call. The braces set
    // its fields to their defaults.
    static const RankingReplayDetail kEmpty{};
    const OnlineRankingBrowse& browse = OnlineRankingBrowse::GetInstance();
    // The state is checked anew on each call, so a detail still being fetched is never shown; the
    // movie sees the empty one until loading has finished.
    return browse.GetDetailState() == OnlineRankingBrowse::kDetailLoaded ? browse.GetReplayDetail() : kEmpty;
}

int OnlineRankingRank(LuaStack& stack) { return PushNumber(stack.GetState(), Row(stack.GetState()).m_Rank); }

int OnlineRankingPlayerIconID(LuaStack& stack)
{
    // Only the bits under the mask are the player icon; the rest of m_Icon must not reach the
    // movie.
    return PushNumber(stack.GetState(), Row(stack.GetState()).m_Icon & RankingRow::kPlayerIconMask);
}

// Friends are not marked on this platform.
int OnlineRankingFriendFlg(LuaStack& stack) { return PushBoolean(stack.GetState(), false); }

int OnlineRankingReplyayFlg(LuaStack& stack)
{
    // The comparison turns the masked bit, whatever its position, into a plain boolean.
    return PushBoolean(stack.GetState(), (Row(stack.GetState()).m_Flags & RankingRow::kFlagReplay) != 0);
}

int OnlineRankingCurrentFlg(LuaStack& stack)
{
    return PushBoolean(stack.GetState(), (Row(stack.GetState()).m_Flags & RankingRow::kFlagLocalPlayer) != 0);
}

// Goes out as text because a 64-bit score may have more digits than a Lua number keeps. The table
// also offers this function as OnlineRankingRatingPointTime.
int OnlineRankingRatingPoint(LuaStack& stack)
{
    return PushLongText(stack.GetState(), Row(stack.GetState()).m_Score);
}

int OnlineRankingOption1(LuaStack& stack) { return PushLongText(stack.GetState(), Row(stack.GetState()).m_Detail2); }

int OnlineRankingAcountName(LuaStack& stack)
{
    // The row is a temporary that lives until the end of this statement, long enough for Lua to
    // copy the name. Keeping the c_str pointer for a later statement would leave it dangling.
    return PushText(stack.GetState(), Row(stack.GetState()).m_PlayerName.c_str());
}

int OnlineRankingAcountLevel(LuaStack& stack)
{
    Row(stack.GetState());
    return PushNumber(stack.GetState(), kShownAccountLevel);
}

// Team 0 or 1, member 0 to 2; -1 for any other.
int RankingRePlay_TeamMember(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const std::int32_t row = ReadStrictInt(state, 1);
    // Made unsigned so that one upper-bound test also rejects negatives: -1 becomes 4294967295.
    const auto team = static_cast<std::uint32_t>(ReadStrictInt(state, 2));
    const auto member = static_cast<std::uint32_t>(ReadStrictInt(state, 3));
    // Must come before the array access below, which has no check of its own.
    if (team >= RankingRow::kTeamCount || member >= RankingRow::kTeamSize) return PushNumber(state, -1);
    const RankingRow entry = OnlineRankingBrowse::GetInstance().GetRow(row);
    // Both teams lie in one flat array, team after team: team 1, member 2 is element 1 * 3 + 2 =
    // 5.
    return PushNumber(state, entry.m_TeamMembers[team * RankingRow::kTeamSize + member]);
}

// A stored member outside the roster (negative or above 37) reads as -1.
int RankingRePlay_RegMember(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    // The same unsigned cast as in RankingRePlay_TeamMember, so a negative n fails the size test
    // below.
    const auto n = static_cast<std::uint32_t>(ReadStrictInt(state, 1));
    if (n >= RankingReplayDetail::kTeamSize) return PushNumber(state, -1);
    // With no detail loaded this reads the empty detail, whose members are all 0, so the answer is
    // 0 and not -1.
    const std::int32_t member = Detail().m_TeamMembers[n];
    return PushNumber(state, member < 0 || member > kLastCharacter ? -1 : member);
}

// m_RankPair packs two values: the icon in the upper 32 bits and the points in the lower. A pair
// of 0x0000000500001234 gives icon 5 here and "4660" from RankingRePlay_PlayerSkillPoint.
int RankingRePlay_RankIcon(LuaStack& stack) { return PushNumber(stack.GetState(), HighHalf(Detail().m_RankPair)); }

int RankingRePlay_PlayerSkillLevel(LuaStack& stack)
{
    // Worked out from a field of its own, not from the points half of m_RankPair.
    return PushNumber(stack.GetState(), ShownLevel(Detail().m_PlayerSkillPoint));
}

int RankingRePlay_PlayerSkillPoint(LuaStack& stack)
{
    return PushLongText(stack.GetState(), LowHalf(Detail().m_RankPair));
}

int RankingRePlay_BestCharLevel(LuaStack& stack)
{
    // Level, points and icon of the best character all come from m_BestCharPair: the low half
    // holds the points, from which the level is derived, and the high half the icon.
    return PushNumber(stack.GetState(), ShownLevel(LowHalf(Detail().m_BestCharPair)));
}

int RankingRePlay_BestCharPoint(LuaStack& stack)
{
    return PushLongText(stack.GetState(), LowHalf(Detail().m_BestCharPair));
}

int RankingRePlay_BestCharIcon(LuaStack& stack)
{
    return PushNumber(stack.GetState(), HighHalf(Detail().m_BestCharPair));
}

// One function is made for each field named in the table below. The parameter type admits only
// std::int32_t fields, so a field of another width fails to compile instead of being converted.
template <std::int32_t RankingReplayDetail::*Field>
int PushDetailNumber(LuaStack& stack)
{
    return PushNumber(stack.GetState(), Detail().*Field);
}

int RankingRePlay_BattleCompRate(LuaStack& stack)
{
    const RankingReplayDetail& detail = Detail();
    // With 20 counted and 15 completed this is 25 / 30, so 83. The last argument makes a player
    // without battles read as 0, where the formula alone would give 10 / 10, so 100.
    return PushNumber(stack.GetState(), BattleCompleteRate(detail.m_BattleCount, detail.m_BattleCompleteCount, 0));
}

int RankingRePlay_BattleRecord(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    // Argument 1 counts back from the latest battle, two bits a step: a record of binary 1001
    // gives 1 for n = 0 and 2 for n = 1.
    return PushNumber(state, PastTenResult(Detail().m_BattleRecordPastTen, ReadInt(state, 1)));
}

} // namespace

void AppendRankingMembers(LuaLibraryEntries& entries)
{
    using Replay = RankingReplayDetail;
    // Plain counters need no function of their own: they are entered as PushDetailNumber with the
    // field to read.
    entries.insert(entries.end(), {
        {"OnlineRankingRank", &OnlineRankingRank},
        {"OnlineRankingPlayerIconID", &OnlineRankingPlayerIconID},
        {"OnlineRankingFriendFlg", &OnlineRankingFriendFlg},
        {"OnlineRankingReplyayFlg", &OnlineRankingReplyayFlg},
        {"OnlineRankingCurrentFlg", &OnlineRankingCurrentFlg},
        {"OnlineRankingRatingPoint", &OnlineRankingRatingPoint},
        {"OnlineRankingRatingPointTime", &OnlineRankingRatingPoint},
        {"OnlineRankingOption1", &OnlineRankingOption1},
        {"OnlineRankingAcountName", &OnlineRankingAcountName},
        {"OnlineRankingAcountLevel", &OnlineRankingAcountLevel},
        {"RankingRePlay_TeamMember", &RankingRePlay_TeamMember},
        {"RankingRePlay_RegMember", &RankingRePlay_RegMember},
        {"RankingRePlay_RankIcon", &RankingRePlay_RankIcon},
        {"RankingRePlay_PlayerSkillLevel", &RankingRePlay_PlayerSkillLevel},
        {"RankingRePlay_PlayerSkillPoint", &RankingRePlay_PlayerSkillPoint},
        {"RankingRePlay_BestCharLevel", &RankingRePlay_BestCharLevel},
        {"RankingRePlay_BestCharPoint", &RankingRePlay_BestCharPoint},
        {"RankingRePlay_BestCharIcon", &RankingRePlay_BestCharIcon},
        {"RankingRePlay_RankMatchWinCount", &PushDetailNumber<&Replay::m_RankMatchWin>},
        {"RankingRePlay_RankMatchLoseCount", &PushDetailNumber<&Replay::m_RankMatchLose>},
        {"RankingRePlay_MostConsecutiveWins", &PushDetailNumber<&Replay::m_MostConsecutiveWins>},
        {"RankingRePlay_BattleCompRate", &RankingRePlay_BattleCompRate},
        {"RankingRePlay_BattleRecord", &RankingRePlay_BattleRecord},
        {"RankingRePlay_PlayerMatchWinCount", &PushDetailNumber<&Replay::m_PlayerMatchWin>},
        {"RankingRePlay_PlayerMatchLoseCount", &PushDetailNumber<&Replay::m_PlayerMatchLose>},
    });
}

} // namespace application::gfx_game_detail
