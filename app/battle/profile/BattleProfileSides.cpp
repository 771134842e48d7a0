// The sides of the battle profile: game states with their book-keeping,
// inputs, ranks, the winner and the online character records.

#include <algorithm>

#include "app/battle/profile/BattleProfile.h"
#include "app/battle/profile/BattleProfileEnvironment.h"
#include "app/onlinebase/SyncSettledFrames.h"
#include "app/save/OwnerSetting.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

using Environment = BattleProfileEnvironment;

// The online ports run downwards, so kPortOnlineSecond is the lower end of the range that
// GetRegisteredTeamMember accepts, -3 to 3.
constexpr int kPortOnlineFirst = -2;
constexpr int kPortOnlineSecond = -3;
constexpr int kPortLast = 3;

// A counter at the cap stays there, and one above it is brought down to it.
void AddCapped(std::int32_t& counter) { counter = std::min(counter + 1, BattleProfile::kMaxScore); }

// Unlike the signed form, leaves a counter that is already above the cap unchanged.
void AddCapped(std::uint32_t& counter)
{
    if (counter < static_cast<std::uint32_t>(BattleProfile::kMaxScore)) ++counter;
}

bool IsOnlinePort(int port) { return port == kPortOnlineFirst || port == kPortOnlineSecond; }

// The room is asked first; outside a room the matching's sync state is not consulted.
bool IsGameSyncRunning(const OnlineMatching& matching)
{
    return IsInOnlineRoom(matching) && matching.IsGameSyncRunning();
}

} // namespace

// Does not check the side, so callers must pass 0 or 1. A negative slot binds the input root's
// port, and a slot without an input gives null.
void BattleProfile::BindInput(int side, int slot)
{
    m_PlayerState[side].game_operation.Bind(Environment::GetCurrent().GetUserInput(slot));
}

void BattleProfile::SetPlayerInputOperation(int side, int slot)
{
    if (side < 0 || side >= kSideCount) return;
    BindInput(side, slot);
    // Comes after the binding, because it hands on the input just bound: the profile's reader and
    // the fighter's controller then work from the same Input.
    Environment::GetCurrent().SetFighterInput(side, m_PlayerState[side].game_operation.m_Input);
}

int BattleProfile::GetInputPort(int side) const
{
    // The mask turns any number into a valid side: 2 becomes 0 and -1 becomes 1.
    const halde::HdRefCountablePtr<Input>& input = m_PlayerState[side & 1].game_operation.m_Input;
    return input ? input->GetPort() : InputRootConstants::kPortUnassigned;
}

// Moves a side to a new game state and keeps the book-keeping timers in step. Ready, playing and
// game over depend on the state being left; the remaining states are simply stored. A side other
// than 0 or 1 is ignored.
void BattleProfile::SetGameState(int side, int state)
{
    if (side < 0 || side >= kSideCount) return;
    Environment& environment = Environment::GetCurrent();
    PlayerState& own = m_PlayerState[side];
    const int old = own.game_state;
    // The operating time is shared by both sides: it starts when a side starts from ready while
    // the other is not playing, and ends when a side returns to ready under the same condition. If
    // side 1 joins while side 0 plays, the running timer is left alone.
    const bool otherPlaying = IsPlaying(1 - side);
    const int playTime = side == 0 ? Environment::kTimePlay1P : Environment::kTimePlay2P;
    const int humanTime = side == 0 ? Environment::kTimeIntrudePossible1PHuman : Environment::kTimeIntrudePossible2PHuman;
    const int cpuTime = side == 0 ? Environment::kTimeIntrudePossible1PCpu : Environment::kTimeIntrudePossible2PCpu;

    switch (state) {
    case kGameStateReady:
        // Closes the timers and log entries of a finished play. With the system menu's script flag
        // set the books stay open, but the state still becomes ready.
        if ((old == kGameStatePlaying || old == kGameStateGameOver) && !environment.IsScriptFlagSet("IsSystemMenu")) {
            environment.EndTime(humanTime);
            environment.EndTime(cpuTime);
            environment.CloseLogStamp(side, Environment::kLogIntrudePossibleHuman);
            environment.CloseLogStamp(side, Environment::kLogIntrudePossibleCpu);
            environment.EndTime(playTime);
            environment.EndPlayLog(side);
            if (!otherPlaying) environment.EndTime(Environment::kTimeOperating);
        }
        own.game_state = state;
        return;
    case kGameStatePlaying:
        // A start from ready is a new play, so scores, bonuses and the lists of beaten opponents
        // begin empty.
        if (old == kGameStateReady) {
            own.stage_score = own.total_score = own.battle_score = own.win_count = 0;
            own.health_bonus = own.time_bonus = own.perfect_bonus = own.chain_bonus = 0;
            own.max_combo_score = own.coin_op_button_map = 0;
            own.lose_enemy_info1.clear();
            own.lose_enemy_info2.clear();
            own.flg_start_info = false;
            environment.StartTime(playTime);
            environment.StartPlayLog(side);
            if (!otherPlaying) environment.StartTime(Environment::kTimeOperating);
        } else if (old == kGameStateContinue) {
            // After a continue, the intrusion timers are dropped uncounted, while the play so far
            // is ended and a new one started, so each continue counts as a play of its own. The
            // scores stay, and the operating time runs on.
            environment.CancelTime(humanTime);
            environment.CancelTime(cpuTime);
            environment.EndTime(playTime);
            environment.StartTime(playTime);
            environment.EndPlayLog(side);
            environment.StartPlayLog(side);
        } else {
            // From any other state, game over for instance, the request is ignored and the
            // challenger side stays as it was.
            return;
        }
        // A side that joins while the other plays is the challenger; a side that starts alone
        // makes the other one the challenger. Side 1 joining side 0 gives 1, and so does side 0
        // starting alone.
        m_ChallengerSide = otherPlaying ? side : 1 - side;
        own.game_state = state;
        return;
    case kGameStateGameOver:
        if (old == kGameStatePlaying || old == kGameStateContinue || old == kGameStateNameEntry) {
            // Slot -1 puts the side back on the input root's port. No timer stops here; the books
            // are closed when the side goes from game over to ready.
            SetPlayerInputOperation(side, -1);
            own.game_state = state;
        }
        return;
    default:
        own.game_state = state;
        return;
    }
}

int BattleProfile::GetArcadeClearRank(int side) const
{
    const PlayerState& state = m_PlayerState[side & 1];
    // The first term is widened, so the whole sum runs in 64 bits and cannot overflow. The limits
    // below are exclusive: 100000 still gives rank 1 and 100001 gives rank 2.
    const std::int64_t sum = std::int64_t{state.health_bonus} + state.time_bonus + state.perfect_bonus +
                             state.chain_bonus + state.max_combo_score;
    if (sum > 400000) return 5;
    if (sum > 300000) return 4;
    if (sum > 200000) return 3;
    if (sum > 100000) return 2;
    return 1;
}

int BattleProfile::GetWinnerSide() const
{
    const TeamProfile& first = m_PlayerState[0].team;
    const TeamProfile& second = m_PlayerState[1].team;
    // A double KO of both last members goes to the side that did not play.
    if (!first.HasFrontMember() && !second.HasFrontMember()) return IsPlaying(0) ? 1 : 0;
    const std::int32_t wins0 = m_PlayerState[0].single_battle_win_count;
    const std::int32_t wins1 = m_PlayerState[1].single_battle_win_count;
    // Once either side has a win, the larger count decides and a tie goes to side 1: 2 to 1 gives
    // side 0, 1 to 1 gives side 1.
    if (wins0 != 0 || wins1 != 0) return wins1 >= wins0 ? 1 : 0;
    // Without any wins, side 0 is the winner only if side 1 has no front member left.
    return second.HasFrontMember() ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Online records

OnlinePlayAvatarPoint& BattleProfile::GetFrontAvatarPoint(int side)
{
    PlayerState& state = m_PlayerState[side & 1];
    const auto id = static_cast<TeamProfile::AvatarID>(state.team.GetFrontCharacter());
    // Creates an empty record for a character seen for the first time. A map reference stays valid
    // when other entries are added, so callers may hold on to it.
    return state.online_avatar_point_register[id];
}

void BattleProfile::AddOnlineAvatarPoint(int side, std::int64_t amount) { GetFrontAvatarPoint(side).AddPoint(amount); }

void BattleProfile::IncrementOnlineAvatarAction(int side, int index)
{
    // Tested before the record is fetched, so a bad index does not create an entry.
    if (index < 0 || index >= kOnlineActionCount) return;
    AddCapped(GetFrontAvatarPoint(side).m_ActionCount[static_cast<std::size_t>(index)]);
}

// Credits the front member of the given side for a fight, with the other side as the beaten one. A
// win at full health whose last hit had command rank 5 brings 1000 + 2000 points and raises
// counters 1, 2, 3 and 5.
void BattleProfile::UpdateOnlineAvatarFightCount(int side, bool straightWin)
{
    side &= 1;
    Environment& environment = Environment::GetCurrent();
    const bool local = environment.IsFighterLocal(side);
    halde::DebugLogPrintf("> BattleProfile: UpdateOnlineAvatarFightCount side %d local %d\n", side, local ? 1 : 0);
    OnlinePlayAvatarPoint& record = GetFrontAvatarPoint(side);
    auto& counts = record.m_ActionCount;
    AddCapped(counts[1]);
    if (straightWin) AddCapped(m_BattleSkillHitData.straight_win);
    if (environment.IsFighterHealthFull(side)) {
        record.AddPoint(1000);
        AddCapped(counts[3]);
        // The skill-hit data is one set for the whole profile rather than one per side, so this
        // counter rises only for the program's own user.
        if (local) AddCapped(m_BattleSkillHitData.perfect_win);
    }
    const int other = 1 - side;
    // Without a health below zero on the other side there is no finish to rate, and even the 500
    // points of the default case are not given.
    if (!environment.IsFighterHealthBelowZero(other)) return;
    AddCapped(counts[2]);
    switch (environment.GetLastDamagedCommandRank(other)) {
    case 3:
    case 4:
    case 8:
    case 9:
        AddCapped(counts[4]);
        record.AddPoint(1000);
        if (local) AddCapped(m_BattleSkillHitData.super_skill_finish);
        break;
    case 5:
    case 10:
        AddCapped(counts[5]);
        record.AddPoint(2000);
        if (local) AddCapped(m_BattleSkillHitData.zenith_finish);
        break;
    default:
        record.AddPoint(500);
        break;
    }
}

// An order counts as confirmed when no member of either team is retired and, in a synchronised
// online game, the frame stamped by ConfirmOrderWhenComplete has also settled. Outside such a game
// the first condition is enough.
bool BattleProfile::IsOrderConfirmed() const
{
    if (m_PlayerState[0].team.m_RetiredMemberCount != 0 || m_PlayerState[1].team.m_RetiredMemberCount != 0) {
        return false;
    }
    const OnlineMatching& matching = GetOnlineMatching();
    if (!IsGameSyncRunning(matching)) return true;
    return matching.GetSyncFrameCount() >= GetOrderSettledFrame();
}

// Answered from the simulated frame, not from what this side has confirmed
// by now (which depends on when the peer's inputs came): a frame
// kSyncSettledFrames after the last order's frame is simulated only with
// that frame's inputs confirmed on both sides.
std::int32_t BattleProfile::GetOrderSettledFrame() const
{
    // A stamp of 0 or below counts as frame 1, so the wait is at least kSyncSettledFrames + 1; a
    // stamp of 120 gives 120 + kSyncSettledFrames.
    return std::max(m_OrderConfirmedFrame, 1) + kSyncSettledFrames;
}

void BattleProfile::MarkSelected(int side, int character)
{
    PlayerState& state = m_PlayerState[side & 1];
    // Sets the counter to 1 instead of adding, so marking the same character twice changes
    // nothing. The record is created if it is missing.
    state.online_avatar_point_register[static_cast<TeamProfile::AvatarID>(character)].m_ActionCount[0] = 1;
    halde::DebugLogPrintfCategory("OnlineTeam up select count.[0x%08x][0x%08x]\n", halde::kLogCategoryDebugText,
                                  static_cast<unsigned>(side), static_cast<unsigned>(character));
}

void BattleProfile::MarkOnlineTeamSelected(int side)
{
    const TeamProfile& team = m_PlayerState[side & 1].team;
    // Only characters the player chose count as selected: a random team is skipped whole, and a
    // randomly drawn member is skipped singly below.
    if (team.m_FlgTeamRandom) return;
    for (std::uint32_t i = 0; i < team.m_MemberCount; ++i) {
        if (!team.m_Member[i].random_selected) MarkSelected(side, team.m_Member[i].avatar_id);
    }
}

OnlineTeamEntry BattleProfile::GetRegisteredTeamMember(int side, int index) const
{
    const int port = GetInputPort(side);
    if (port < kPortOnlineSecond || port > kPortLast || index < 0 || index >= TeamProfile::kMaxMemberCount) {
        return {};
    }
    // Online ports take the peer's team as received through the matching; the remaining ports up
    // to kPortLast take the team from this machine's owner settings.
    if (IsOnlinePort(port)) return GetOnlineMatching().GetPeerTeamEntries()[static_cast<std::size_t>(index)];
    const OwnerSetting::OnlineTeamEntry& entry =
        OwnerSetting::GetInstance().GetOnlineTeam()[static_cast<std::size_t>(index)];
    return {entry.m_AvatarID, static_cast<std::int32_t>(entry.m_ColorVariation), entry.m_FlgAlternativeColor};
}

} // namespace application
