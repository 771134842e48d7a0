#include "app/scriptlib/ReplayLibraryBattle.h"

// The battle side of replay recording and playback lives here and not in
// app/replay: the replay's files and records sit below the battle, whose
// fighters read their key entries and whose gauges and teams the record
// restores, so the replay may not name the battle. The steps that join the
// two (capture the teams, the round headers and the key queues, and put
// them back) need both, and their one caller is the Replay script library,
// which sits above both already.

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/input/InputRootConstants.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/replay/ReplayFile.h"
#include "app/replay/ReplayRecord.h"
#include "app/save/OwnerSetting.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace replay_battle_detail {

constexpr int kSideCount = ReplayRecord::kSideCount;
constexpr int kFirstCustomColor = TeamProfile::kPaletteColorCount;
// A single match is two won rounds.
constexpr std::int32_t kSingleMatchWins = 2;
constexpr float kSkillBarValue = 100.0f;

using SideEntries = std::array<std::vector<KeyOperation>, kSideCount>;

PlayerController& Player(int side) { return PlayerPort::GetInstance().GetPlayer(side); }

TeamProfile& Team(int side) { return BattleProfile::GetInstance().m_PlayerState[side].team; }

// The round index of the battle's round count; -1 when that is not 1..5.
int GetCurrentRound(const char* operation)
{
    const int round = BattleProfile::GetInstance().m_Round - 1;
    if (round >= 0 && round < ReplayRecord::kRoundCount) return round;
    halde::DebugLogPrintf("[Check_Round_Safety] %s failed. round(%d)", operation, round);
    return -1;
}

// The 24 colours of a customised colour: the peer's for a side played
// through the online layer, else the owner's.
std::array<std::int32_t, ReplayRecord::kCustomColorValueCount> GetCustomColors(int side, int character, int set)
{
    std::array<std::int32_t, ReplayRecord::kCustomColorValueCount> out{};
    const int port = BattleProfile::GetInstance().GetInputPort(side);
    if (port == InputRootConstants::kPortSyncPlayer0 || port == InputRootConstants::kPortSyncPlayer1) {
        const CustomizeColor color = GetOnlineMatching().GetPeerCustomizeColor(character, set);
        std::copy(color.m_Values.begin(), color.m_Values.end(), out.begin());
    } else if (const OwnerSetting::CustomColor* color = OwnerSetting::GetInstance().FindCustomColor(character, set)) {
        std::copy(color->m_Values.begin(), color->m_Values.end(), out.begin());
    }
    return out;
}

ReplayRecord::TeamEntry CaptureMember(int side, int member)
{
    const TeamProfile& team = Team(side);
    ReplayRecord::TeamEntry entry;
    entry.m_AvatarID = -1;
    if (static_cast<std::uint32_t>(member) >= team.m_MemberCount) return entry;
    const TeamProfile::Entry& source = team.m_Member[member];
    entry.m_AvatarID = source.avatar_id;
    entry.m_ColorVariation = static_cast<std::int32_t>(source.color_variation);
    entry.m_FlgAlternativeColor = source.color_is_alternative ? 1 : 0;
    if (entry.m_ColorVariation >= kFirstCustomColor) {
        entry.m_CustomColors = GetCustomColors(side, entry.m_AvatarID, entry.m_ColorVariation - kFirstCustomColor);
    }
    return entry;
}

void CaptureTeams()
{
    std::array<ReplayRecord::Team, kSideCount> teams;
    for (int side = 0; side < kSideCount; ++side) {
        for (int member = 0; member < ReplayRecord::kTeamSize; ++member) {
            teams[side][member] = CaptureMember(side, member);
        }
    }
    ReplayFile& replay = ReplayFile::GetInstance();
    {
        std::lock_guard lock(replay.GetRecordMutex());
        ReplayRecord* record = replay.GetRecord();
        if (!record) return;
        for (int side = 0; side < kSideCount; ++side) {
            for (int member = 0; member < ReplayRecord::kTeamSize; ++member) {
                record->SetTeamEntry(side, member, teams[side][member]);
            }
        }
    }
    replay.SetRecordState(ReplayFile::kRecordStateTeams);
}

// A played-back member must be one the battle can build, whatever the file
// or the peer held; its colours come from the record when it is drawn.
bool IsPlayableMember(const ReplayRecord::TeamEntry& entry)
{
    return TeamProfile::IsValidCharacter(entry.m_AvatarID) && entry.m_ColorVariation >= 0 &&
           entry.m_ColorVariation < TeamProfile::kColorCount;
}

void RestoreTeams()
{
    ReplayFile& replay = ReplayFile::GetInstance();
    std::array<ReplayRecord::Team, kSideCount> teams;
    {
        std::lock_guard lock(replay.GetRecordMutex());
        const ReplayRecord* record = replay.GetRecord();
        if (!record) return;
        for (int side = 0; side < kSideCount; ++side) teams[side] = record->GetTeam(side);
    }
    BattleProfile& profile = BattleProfile::GetInstance();
    for (int side = 0; side < kSideCount; ++side) profile.TeamDisband(side);
    for (int side = 0; side < kSideCount; ++side) {
        for (const ReplayRecord::TeamEntry& entry : teams[side]) {
            if (entry.m_AvatarID == -1 || !IsPlayableMember(entry)) continue;
            profile.TeamAppendMember(side, entry.m_AvatarID, entry.m_ColorVariation, false,
                                     entry.m_FlgAlternativeColor != 0);
        }
        Team(side).SortBySelection();
        profile.TeamRestoreRetiredMembers(side);
    }
}

std::int32_t GetRemainingMembers(const TeamProfile& team)
{
    return static_cast<std::int32_t>(team.m_MemberCount - team.m_RetiredMemberCount);
}

// In a single match a side has as many members left as the opponent still
// has to win rounds; none once its fighter is out.
std::array<std::int32_t, kSideCount> CountRemainingMembers(bool singleMatch)
{
    const BattleProfile& profile = BattleProfile::GetInstance();
    std::array<std::int32_t, kSideCount> counts{};
    for (int side = 0; side < kSideCount; ++side) {
        const TeamProfile& team = profile.m_PlayerState[side].team;
        if (!singleMatch) {
            counts[side] = GetRemainingMembers(team);
        } else if (team.m_MemberCount == team.m_RetiredMemberCount) {
            counts[side] = 0;
        } else {
            counts[side] = kSingleMatchWins - profile.m_PlayerState[1 - side].single_battle_win_count;
        }
    }
    if (singleMatch) {
        halde::DebugLogPrintf("SingleVS_Replay : member_count p1(%d), p2(%d) \n", counts[0], counts[1]);
    }
    return counts;
}

void CaptureRoundHeader(int round)
{
    ReplayFile& replay = ReplayFile::GetInstance();
    replay.ResetReplayRoundData(round);
    bool singleMatch = false;
    {
        std::lock_guard lock(replay.GetRecordMutex());
        const ReplayRecord* record = replay.GetRecord();
        if (!record) return;
        singleMatch = record->IsSingleMatch();
    }
    const std::array<std::int32_t, kSideCount> counts = CountRemainingMembers(singleMatch);
    ReplayRecord::RoundHeader header;
    for (int side = 0; side < kSideCount; ++side) {
        const PlayerController& player = Player(side);
        header.m_MemberCount[side] = counts[side];
        header.m_Health[side] = std::max(player.m_health.m_health, 0);
        const PlayerCCPower& cc = player.m_CCPower;
        header.m_CcGaugeRatio[side] = cc.m_NormalizeBaseValue > 0.0f ? cc.m_Value / cc.m_NormalizeBaseValue : 0.0f;
        header.m_SkillPower[side] = player.m_SkillPower.m_Value;
        header.m_SkillStock[side] = player.m_SkillPower.m_StockCount;
    }
    {
        std::lock_guard lock(replay.GetRecordMutex());
        ReplayRecord* record = replay.GetRecord();
        if (!record) return;
        record->WriteRoundHeader(round, header);
        record->SetFinalRound(round);
    }
    replay.SetRecordState(ReplayFile::kRecordStateRounds);
}

// Retires or brings back members until the side has the header's count
// left, or a step changes nothing (a count the team cannot reach).
void RestoreTeamSize(int side, std::int32_t wanted)
{
    BattleProfile& profile = BattleProfile::GetInstance();
    TeamProfile& team = Team(side);
    while (GetRemainingMembers(team) != wanted) {
        const std::uint32_t retiredBefore = team.m_RetiredMemberCount;
        if (wanted < GetRemainingMembers(team)) {
            team.m_RetiredMemberCount = std::min(team.m_RetiredMemberCount + 1, team.m_MemberCount);
            profile.m_PlayerState[side].flg_member_changed = true;
        } else {
            team.SortBySelection();
            profile.TeamRestoreRetiredMembers(side);
        }
        if (team.m_RetiredMemberCount == retiredBefore) break;
    }
}

// A round header read from a file may hold anything. Its gauges are
// brought into what the fighter can hold before they reach it, so a damaged
// or hand-made file neither overflows a conversion nor leaves a battle whose
// snapshot its own reader refuses; a value the player could have reached is
// kept as it is. What was mended is named in one line per side.
class HeaderScreen {
public:
    HeaderScreen(int round, int side) : m_Round(round), m_Side(side) {}
    HeaderScreen(const HeaderScreen&) = delete;
    HeaderScreen& operator=(const HeaderScreen&) = delete;
    ~HeaderScreen()
    {
        if (m_Mended.empty()) return;
        halde::DebugLogPrintf("> ReplayFile: replay slot %d, round %d, side %d: %s out of range, played as the "
                              "nearest value the fighter can hold\n",
                              ReplayFile::GetInstance().GetCurrentSlot(), m_Round, m_Side, m_Mended.c_str());
    }

    // NaN and the infinities count as 0; finite values are clamped.
    float Screen(const char* what, float value, float low, float high)
    {
        const float screened = std::isfinite(value) ? std::clamp(value, low, high) : 0.0f;
        if (screened != value) Note(what);
        return screened;
    }
    std::int32_t Screen(const char* what, std::int32_t value, std::int32_t low, std::int32_t high)
    {
        const std::int32_t screened = std::clamp(value, low, high);
        if (screened != value) Note(what);
        return screened;
    }

private:
    void Note(const char* what)
    {
        if (!m_Mended.empty()) m_Mended += ", ";
        m_Mended += what;
    }

    int m_Round;
    int m_Side;
    std::string m_Mended;
};

// A CC ratio is the gauge over its base, at most 1 in any battle; the
// training setting keeps the recorded ratio, so a larger one is kept up to
// this bound, far beyond any gauge and well inside what a snapshot holds.
constexpr float kLargestCcRatio = 100.0f;

void RestoreGauges(PlayerController& player, const ReplayRecord::RoundHeader& header, int side, HeaderScreen& screen)
{
    const float ratio = screen.Screen("CC ratio", header.m_CcGaugeRatio[side], 0.0f, kLargestCcRatio);
    PlayerCCPower& cc = player.m_CCPower;
    cc.m_Value = std::clamp(ratio, 0.0f, 1.0f) * cc.m_MaxValue;
    cc.m_UpBlockFrameCount = 0;
    cc.m_FlgConsumeMode = false;
    player.m_TrainingCCGauge = ratio;

    PlayerSkillPower& skill = player.m_SkillPower;
    skill.m_Value = 0.0f;
    skill.m_StockCount = 0;
    player.m_TrainingSkillGauge = 0.0f;
    // The bar and its stocks hold (stocks + 1) bars; a bar spent below zero
    // is possible (nothing bounds it from below), never by more than that.
    const float capacity = static_cast<float>(std::uint64_t{skill.m_MaxStockCount} + 1) * kSkillBarValue;
    const float value = screen.Screen("skill value", header.m_SkillPower[side], -capacity, capacity);
    const float stocks = static_cast<float>(header.m_SkillStock[side]);
    const float total = screen.Screen("skill total", stocks * kSkillBarValue + value, -capacity, capacity);
    skill.m_Value = total;
    // Whole bars above the bar go into free stocks; with every stock full
    // the bar stops at 100.
    skill.CarryStocks();
    player.m_TrainingSkillGauge = total;
}

void RestoreRoundHeader(int round, int part)
{
    if (part != 0 && part != 1) return;
    ReplayFile& replay = ReplayFile::GetInstance();
    ReplayRecord::RoundHeader header;
    bool singleMatch = false;
    {
        std::lock_guard lock(replay.GetRecordMutex());
        const ReplayRecord* record = replay.GetRecord();
        if (!record) return;
        record->ReadRoundHeader(round, header);
        singleMatch = record->IsSingleMatch();
    }
    for (int side = 0; side < kSideCount; ++side) {
        PlayerController& player = Player(side);
        HeaderScreen screen(round, side);
        if (part == 1) {
            const std::int32_t full = std::max(player.m_health.m_FullHealth, 0);
            player.m_health.m_health = screen.Screen("health", header.m_Health[side], 0, full);
            continue;
        }
        if (!singleMatch) RestoreTeamSize(side, header.m_MemberCount[side]);
        RestoreGauges(player, header, side, screen);
    }
}

// Empties both queues and both frame counters of every fighter; the
// caller holds the port's key-operation mutex.
void ClearKeyQueues()
{
    for (int side = 0; side < kSideCount; ++side) {
        PlayerController& player = Player(side);
        player.m_KeyOperationQueue.clear();
        player.m_KeyOperationCopy.clear();
        player.m_KeyReplay_nowIndex = 0;
        player.m_PausedKeyFrames = 0;
    }
}

void ClearInputHistories()
{
    for (int side = 0; side < kSideCount; ++side) Player(side).m_AvatarOpHistory->Clear();
}

// The first `frames` entries of each side of a round.
SideEntries ReadRoundEntries(int round, int frames)
{
    SideEntries entries;
    ReplayFile& replay = ReplayFile::GetInstance();
    std::lock_guard lock(replay.GetRecordMutex());
    const ReplayRecord* record = replay.GetRecord();
    if (!record) return entries;
    for (int side = 0; side < kSideCount; ++side) {
        entries[side].resize(static_cast<std::size_t>(frames));
        for (int frame = 0; frame < frames; ++frame) {
            record->ReadKeyOperation(round, side, frame, entries[side][static_cast<std::size_t>(frame)]);
        }
    }
    return entries;
}

std::pair<std::int32_t, std::int32_t> StartPlayback(int round)
{
    const OnlineMatching& matching = GetOnlineMatching();
    int frames = ReplayRecord::kFramesPerSide;
    if (matching.IsWatchGameStart()) {
        // A watched match is read from the record frame by frame as it
        // arrives.
        frames = 0;
        halde::DebugLogPrintf("StartReplayRecord round(%d), FrameNum(%d)", round,
                              matching.GetWatchGameConfirmFrame(round));
    }
    const SideEntries entries = ReadRoundEntries(round, frames);
    std::array<std::int32_t, kSideCount> pressed{};
    {
        std::lock_guard lock(PlayerPort::GetInstance().GetKeyOperationMutex());
        ClearKeyQueues();
        for (int side = 0; side < kSideCount; ++side) {
            Player(side).m_KeyOperationQueue.assign(entries[side].begin(), entries[side].end());
            pressed[side] = static_cast<std::int32_t>(std::count_if(
                entries[side].begin(), entries[side].end(), [](const KeyOperation& e) { return e.m_Operation != 0; }));
        }
    }
    ClearInputHistories();
    ReplayFile::GetInstance().ReplayKeyRecord(true);
    return {pressed[0], pressed[1]};
}

std::pair<std::int32_t, std::int32_t> StopRecording()
{
    ReplayFile& replay = ReplayFile::GetInstance();
    const int round = BattleProfile::GetInstance().m_Round - 1;
    replay.ReplayKeyRecord(false);
    replay.ResetReplayRoundData(round);
    SideEntries entries;
    {
        std::lock_guard lock(PlayerPort::GetInstance().GetKeyOperationMutex());
        for (int side = 0; side < kSideCount; ++side) {
            const std::deque<KeyOperation>& queue = Player(side).m_KeyOperationQueue;
            entries[side].assign(queue.begin(), queue.end());
        }
    }
    if (round >= 0 && round < ReplayRecord::kRoundCount) {
        std::array<std::int32_t, kSideCount> stored{};
        {
            std::lock_guard lock(replay.GetRecordMutex());
            if (ReplayRecord* record = replay.GetRecord()) {
                for (int side = 0; side < kSideCount; ++side) {
                    stored[side] = std::min(static_cast<int>(entries[side].size()), ReplayRecord::kFramesPerSide);
                    for (int frame = 0; frame < stored[side]; ++frame) {
                        record->WriteKeyOperation(round, side, frame, entries[side][static_cast<std::size_t>(frame)]);
                    }
                }
            }
        }
        // The round's frames as stored: watchers are served the round up to
        // the larger count.
        replay.SetRoundFrameCounters(round, stored);
    }
    return {static_cast<std::int32_t>(entries[0].size()), static_cast<std::int32_t>(entries[1].size())};
}

} // namespace replay_battle_detail

using namespace replay_battle_detail;

void InitReplayRecordAvatar()
{
    halde::DebugLogPrintfCategory("[TeamAppendMember] LuaInitReplayRecordAvatar\n", halde::kLogCategoryDebugText);
    if (ReplayFile::IsRecordingMode()) {
        CaptureTeams();
    } else if (ReplayFile::IsPlaybackMode()) {
        RestoreTeams();
    }
}

void InitReplayRecordRound(int part)
{
    const int round = GetCurrentRound("LuaInitReplayRecordRound");
    if (round < 0) return;
    if (ReplayFile::IsRecordingMode()) {
        if (part == 1) CaptureRoundHeader(round);
    } else if (ReplayFile::IsPlaybackMode()) {
        RestoreRoundHeader(round, part);
    }
}

std::pair<std::int32_t, std::int32_t> StartReplayRecord()
{
    const int round = GetCurrentRound("LuaStartReplayRecord");
    if (round < 0) return {0, 0};
    if (ReplayFile::IsRecordingMode()) {
        {
            std::lock_guard lock(PlayerPort::GetInstance().GetKeyOperationMutex());
            ClearKeyQueues();
        }
        ClearInputHistories();
        ReplayFile::GetInstance().ReplayKeyRecord(true);
        return {0, 0};
    }
    if (ReplayFile::IsPlaybackMode()) return StartPlayback(round);
    return {0, 0};
}

std::pair<std::int32_t, std::int32_t> StopReplayRecord()
{
    if (ReplayFile::IsPlaybackMode()) {
        {
            std::lock_guard lock(PlayerPort::GetInstance().GetKeyOperationMutex());
            ClearKeyQueues();
        }
        ReplayFile::GetInstance().ReplayKeyRecord(false);
        return {0, 0};
    }
    if (ReplayFile::IsRecordingMode()) return StopRecording();
    return {0, 0};
}

std::uint32_t GetReplayPlayedFrames()
{
    return std::max(Player(0).m_KeyReplay_nowIndex, Player(1).m_KeyReplay_nowIndex);
}

} // namespace application
