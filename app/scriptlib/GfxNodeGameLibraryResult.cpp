// The result and continue screens' members of the movies' library `game`.

#include <algorithm>

#include "app/battle/profile/BattleProfile.h"
#include "app/scriptlib/GfxNodeGameLibrary.h"

namespace application::gfx_game_detail {

namespace {

// Answers the result and continue screens from the BattleProfile singleton, which the members only
// read. The winner's side picks one of two player states: the result members use that one, the
// continue members the other. Nothing is kept between calls, so the answers follow the profile as
// it stands and make sense once a winner is set. Team entries go through EntryOrNone and points
// through LimitPoint before they are pushed.
constexpr std::int64_t kMaxPoint = BattleProfile::kMaxScore;

// The mask keeps the side at 0 or 1, so that it is a valid index and XOR with 1 in Loser() gives
// the other side.
int WinnerSide() { return BattleProfile::GetInstance().GetWinnerSide() & 1; }

const BattleProfile::PlayerState& Winner() { return BattleProfile::GetInstance().m_PlayerState[WinnerSide()]; }

const BattleProfile::PlayerState& Loser() { return BattleProfile::GetInstance().m_PlayerState[WinnerSide() ^ 1]; }

std::int32_t EntryOrNone(const TeamProfile& team, std::uint32_t index)
{
    // Tested against the array's capacity as well as the stored count, so a count that is too
    // large cannot lead past the array.
    const bool present = index < team.m_MemberCount && index < TeamProfile::kMaxMemberCount;
    return present ? team.m_Member[index].avatar_id : -1;
}

int GetBattleWinnerPlayerId(LuaStack& stack) { return PushNumber(stack.GetState(), WinnerSide()); }

int GetBattleWinnerTeamMemberCount(LuaStack& stack)
{
    return PushNumber(stack.GetState(), Winner().team.m_MemberCount);
}

// The members still standing first, in team order, then the retired ones
// from the front; a team with every member retired starts with entry 2.
int GetBattleWinnerTeamMember(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const std::int32_t n = ReadInt(state, 1);
    const TeamProfile& team = Winner().team;
    // Signed and wide from here on, so the subtractions may go below zero without wrapping.
    const std::int64_t count = team.m_MemberCount;
    const std::int64_t retired = team.m_RetiredMemberCount;
    const std::int64_t active = count - retired;
    std::int64_t index = 0;
    if (active == 0) {
        // Rotates the three places: n = 0, 1, 2 reads entries 2, 0, 1. An empty team also lands
        // here, and EntryOrNone then answers -1.
        index = (static_cast<std::int64_t>(n) + 2) % 3;
    } else if (n < active) {
        // Retired members sit at the front, so the standing ones start after them. With three
        // members and one retired, n = 0 and 1 read entries 1 and 2, and n = 2 falls to the branch
        // below and reads entry 0.
        index = retired + n;
    } else {
        index = n - active;
    }
    // Checked before the cast, which would otherwise wrap an index outside 32 bits into one that
    // looks valid.
    const bool inRange = index >= 0 && index <= 0xFFFFFFFF;
    return PushNumber(state, inRange ? EntryOrNone(team, static_cast<std::uint32_t>(index)) : -1);
}

// Negative points show as 0 and anything above the profile's highest score as that score.
std::int64_t LimitPoint(std::int64_t value) { return std::clamp<std::int64_t>(value, 0, kMaxPoint); }

template <std::int32_t BattleProfile::PlayerState::*Part>
int GetScorePart(LuaStack& stack)
{
    return PushNumber(stack.GetState(), static_cast<double>(LimitPoint(Winner().*Part)));
}

// The five raw parts added up, then limited; the sum is taken wide, so it
// cannot wrap.
int GetBattleScoreTotalPoint(LuaStack& stack)
{
    const BattleProfile::PlayerState& winner = Winner();
    // Because the limit comes after the sum, the total may differ from the shown parts: -50 and
    // 200 show as 0 and 200 but add up to 150.
    const std::int64_t total = static_cast<std::int64_t>(winner.health_bonus) + winner.time_bonus +
                               winner.perfect_bonus + winner.chain_bonus + winner.max_combo_score;
    return PushNumber(stack.GetState(), static_cast<double>(LimitPoint(total)));
}

int GetBattleResultRank(LuaStack& stack)
{
    const BattleProfile& profile = BattleProfile::GetInstance();
    // Stands for every rank without a case below, both under 2 and above 5.
    const char* letter = "C";
    switch (profile.GetArcadeClearRank(WinnerSide())) {
    case 5: letter = "SS"; break;
    case 4: letter = "S"; break;
    case 3: letter = "A"; break;
    case 2: letter = "B"; break;
    default: break;
    }
    lua_pushstring(stack.GetState(), letter);
    return 1;
}

// The continue service has no timer of its own on this platform.
int AnswerContinueService(LuaStack& stack) { return PushBoolean(stack.GetState(), true); }

int GetContenueMemberCount(LuaStack& stack) { return PushNumber(stack.GetState(), Loser().team.m_MemberCount); }

int GetContenueMember(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    // Plain team order, without the winner's reordering. A negative argument becomes a huge index,
    // which EntryOrNone answers with -1.
    return PushNumber(state, EntryOrNone(Loser().team, static_cast<std::uint32_t>(ReadInt(state, 1))));
}

} // namespace

void AppendResultMembers(LuaLibraryEntries& entries)
{
    using State = BattleProfile::PlayerState;
    // The score parts share one template, told apart by the field, and the four continue-service
    // names share one function that just answers true.
    entries.insert(entries.end(), {
        {"GetBattleWinnerPlayerId", &GetBattleWinnerPlayerId},
        {"GetBattleWinnerTeamMemberCount", &GetBattleWinnerTeamMemberCount},
        {"GetBattleWinnerTeamMember", &GetBattleWinnerTeamMember},
        {"GetBattleScoreLifeBonusPoint", &GetScorePart<&State::health_bonus>},
        {"GetBattleScoreTimeBonusPoint", &GetScorePart<&State::time_bonus>},
        {"GetBattleScorePerfectBonusPoint", &GetScorePart<&State::perfect_bonus>},
        {"GetBattleScoreSuccessiveVictoriesBonusPoint", &GetScorePart<&State::chain_bonus>},
        {"GetBattleScoreMaxComboCount", &GetScorePart<&State::max_combo_score>},
        {"GetBattleScoreTotalPoint", &GetBattleScoreTotalPoint},
        {"GetBattleResultRank", &GetBattleResultRank},
        {"IsPlayContinueService", &AnswerContinueService},
        {"StartContinueTimer", &AnswerContinueService},
        {"StopContinueTimer", &AnswerContinueService},
        {"StartContinueServiceTimer", &AnswerContinueService},
        {"GetContenueMemberCount", &GetContenueMemberCount},
        {"GetContenueMember", &GetContenueMember},
    });
}

} // namespace application::gfx_game_detail
