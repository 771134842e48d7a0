#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "app/onlinebase/OnlineMatching.h"
#include "app/replay/ReplayFile.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

constexpr int kFullTeamCount = 3;
// The member number the match list's pair names when it has none.
constexpr std::int32_t kFirstMember = 1;

// The room option whose round time a recorded match takes: the room's
// while in one with no lobby request under way (of any matching type), else
// the first room of the last search, else the empty option.
RoomOption GetRecordedRoomOption(const OnlineMatching& matching)
{
    if (matching.GetRoomMemberCount() != 0 && !matching.IsBusy()) return matching.GetRoomOption();
    if (matching.GetSearchResultCount() > 0) return matching.GetSearchResult(0).m_Option;
    return {};
}

// The names of the two fighters; empty outside a room.
std::pair<std::string, std::string> GetFighterNames(const OnlineMatching& matching)
{
    if (!IsInOnlineRoom(matching)) return {};
    std::int32_t first = 0;
    std::int32_t second = 0;
    if (matching.IsRankMatchRoom()) {
        first = 1;
        second = 2;
    } else {
        matching.GetMatchId(4, first, second);
    }
    if (first == 0 || second == 0) first = second = kFirstMember;
    return {matching.GetMemberInfo(first - 1).GetPlayerName(), matching.GetMemberInfo(second - 1).GetPlayerName()};
}

} // namespace

void ReplayFile::InitRecord()
{
    AllocRecord();
    const bool watchData = GetOnlineMatching().GetWatchGameState() != 0;
    std::lock_guard lock(m_RecordMutex);
    m_Record->SetStageId("");
    for (int side = 0; side < ReplayRecord::kSideCount; ++side) {
        for (int member = 0; member < ReplayRecord::kTeamSize; ++member) {
            m_Record->SetTeamEntry(side, member, ReplayRecord::TeamEntry{});
        }
    }
    for (int round = 0; round < ReplayRecord::kRoundCount; ++round) {
        ReplayRecord::RoundHeader header;
        m_Record->ReadRoundHeader(round, header);
        // A watched match's headers arrive with its rounds; until then a
        // round has no members.
        header.m_MemberCount.fill(watchData ? 0 : kFullTeamCount);
        m_Record->WriteRoundHeader(round, header);
        m_Record->ClearRoundKeys(round);
    }
    if (watchData) {
        m_PendingCatchUpPasses = 0;
        m_FlgWatchGamePaused = false;
    }
}

void ReplayFile::SetOnlineInfoData(std::string_view stageId)
{
    const std::string stage(stageId);
    halde::DebugLogPrintf("> ReplayFile::SetOnlineInfoData(stage_id:%s)\n", stage.c_str());
    const OnlineMatching& matching = GetOnlineMatching();
    const int roundTime = GetRecordedRoomOption(matching).GetRoundTimeSeconds();
    const auto [name0, name1] = GetFighterNames(matching);
    std::lock_guard lock(m_RecordMutex);
    if (!m_Record) return;
    m_Record->SetRoundTime(roundTime);
    m_Record->SetPlayerName(0, name0);
    m_Record->SetPlayerName(1, name1);
    m_Record->SetStageId(stageId);
}

void ReplayFile::InitRecordGame(std::string_view stageId)
{
    if (!IsRecordingMode()) return;
    InitRecord();
    SetOnlineInfoData(stageId);
}

std::optional<std::pair<int, int>> ReplayFile::GetRoundResult(int roundCount) const
{
    const int round = roundCount - 1;
    if (round < 0 || round >= ReplayRecord::kRoundCount) {
        halde::DebugLogPrintf("[Check_Round_Safety] LuaGetRoundResult failed. round(%d)", round);
        return std::nullopt;
    }
    std::lock_guard lock(m_RecordMutex);
    if (!m_Record || round == m_Record->GetFinalRound() || round + 1 >= ReplayRecord::kRoundCount) {
        return std::nullopt;
    }
    ReplayRecord::RoundHeader now;
    ReplayRecord::RoundHeader next;
    m_Record->ReadRoundHeader(round, now);
    m_Record->ReadRoundHeader(round + 1, next);
    if (next.m_MemberCount[0] == now.m_MemberCount[0]) return std::pair{0, 1};
    if (next.m_MemberCount[1] == now.m_MemberCount[1]) return std::pair{1, 0};
    return std::nullopt;
}

bool ReplayFile::IsFinalRound(int roundCount) const
{
    std::lock_guard lock(m_RecordMutex);
    return m_Record && static_cast<std::int64_t>(roundCount) == std::int64_t{m_Record->GetFinalRound()} + 1;
}

} // namespace application
