// Whether ReplayFile's current record may be played.
#include <array>

#include "app/onlinebase/OnlineMatching.h"
#include "app/replay/ReplayFile.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

// The codes follow the order in which the rules are checked, so the reported code is that of the
// first rule that fails.
enum FailCode : int {
    kFailNoRecord = 0,
    kFailStageId = 1,
    kFailRoundTime = 2,
    kFailFinalRoundMin = 3,
    kFailFinalRoundMax = 4,
    kFailMemberCount = 5,
    kFailSingleAvatar = 6,
    kFailTeamAvatar = 7,
};

constexpr std::uint32_t kMaxAvatarID = 37;

bool IsStageIdCharacter(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A stage id is a word of [A-Za-z0-9_] that blanks may follow: it becomes a
// path and a bank name, so a downloaded id with any other byte is refused.
bool IsStageIdValid(const std::array<char, ReplayRecord::kStageIdSize>& id) noexcept
{
    // The first character has to be a word character, which refuses an id of blanks only, such as
    // the one a newly initialised record carries.
    if (!IsStageIdCharacter(id[0])) return false;
    bool blankSeen = false;
    for (const char c : id) {
        if (c == ' ') {
            blankSeen = true;
        } else if (blankSeen || !IsStageIdCharacter(c)) {
            // Once a blank was seen only blanks may follow: "AB  " passes, "A B " does not. A zero
            // byte is refused too, as it is neither a blank nor a word character.
            return false;
        }
    }
    return true;
}

// The unsigned cast covers both bounds in one test: -1 becomes 4294967295 and fails, 0 to 37 pass.
bool IsAvatarValid(std::int32_t id) noexcept { return static_cast<std::uint32_t>(id) <= kMaxAvatarID; }

// The first failing rule of a recorded match's rounds and members; -1 when
// none fails.
int FindMatchFailure(const ReplayRecord& record)
{
    const bool single = record.IsSingleMatch();
    // A negative final round turns into a huge unsigned number, so it passes the minimum test and
    // is reported as kFailFinalRoundMax.
    const auto finalRound = static_cast<std::uint32_t>(record.GetFinalRound());
    // Rounds count from 0: a single match must end in round 1 or 2, a team match in round 2, 3 or
    // 4.
    if (finalRound < (single ? 1u : 2u)) return kFailFinalRoundMin;
    if (finalRound > (single ? 2u : 4u)) return kFailFinalRoundMax;
    // The limits above keep this loop within rounds 0 to 4. The final round is included, and both
    // sides need at least one remaining member in each round.
    for (int round = 0; round <= static_cast<int>(finalRound); ++round) {
        ReplayRecord::RoundHeader header;
        record.ReadRoundHeader(round, header);
        if (header.m_MemberCount[0] == 0 || header.m_MemberCount[1] == 0) return kFailMemberCount;
    }
    for (int side = 0; side < ReplayRecord::kSideCount; ++side) {
        if (single) {
            // A single match uses member 0 alone, so whatever the other two places hold is not
            // looked at.
            if (!IsAvatarValid(record.GetAvatarID(side, 0))) return kFailSingleAvatar;
            continue;
        }
        const std::int32_t a = record.GetAvatarID(side, 0);
        const std::int32_t b = record.GetAvatarID(side, 1);
        const std::int32_t c = record.GetAvatarID(side, 2);
        // The three members must also differ from each other: 5, 7, 5 fails through c == a
        // although each id is in range.
        if (!IsAvatarValid(a) || !IsAvatarValid(b) || !IsAvatarValid(c) || a == b || b == c || c == a) {
            return kFailTeamAvatar;
        }
    }
    return -1;
}

} // namespace

bool ReplayFile::CheckReplayData() const
{
    // The lock is held until the answer is returned, so the record cannot be swapped or freed
    // between the tests or while its values are logged.
    std::lock_guard lock(m_RecordMutex);
    const ReplayRecord* record = m_Record.get();
    if (!record) return ReportFailReplayData(record, kFailNoRecord);
    if (!IsStageIdValid(record->GetStageId())) return ReportFailReplayData(record, kFailStageId);
    if (record->GetRoundTime() == 0) return ReportFailReplayData(record, kFailRoundTime);
    // A watched match is still being received: its rounds are not all there.
    if (GetOnlineMatching().IsWatchGameStart()) return false;
    const int failure = FindMatchFailure(*record);
    // No failure is -1, which makes the left side false and skips the report; code 0 or above logs
    // and gives true.
    return failure >= 0 && ReportFailReplayData(record, failure);
}

bool ReplayFile::ReportFailReplayData(const ReplayRecord* record, int code)
{
    constexpr const char* kPrefix = "IsFailReplayData true: ";
    // The record may be null here, as it is for kFailNoRecord; the loops below test it again
    // before they read from it.
    const int finalRound = record ? record->GetFinalRound() : 0;
    switch (code) {
    case kFailNoRecord: halde::DebugLogPrintf("%sReplayData null", kPrefix); break;
    case kFailStageId: halde::DebugLogPrintf("%sstage_id null", kPrefix); break;
    case kFailRoundTime: halde::DebugLogPrintf("%sround_time 0", kPrefix); break;
    case kFailFinalRoundMin: halde::DebugLogPrintf("%sfinal_round MIN(%d)", kPrefix, finalRound); break;
    case kFailFinalRoundMax: halde::DebugLogPrintf("%sfinal_round MAX(%d)", kPrefix, finalRound); break;
    case kFailMemberCount:
        halde::DebugLogPrintf("%smember_count == 0 , final_round(%d)", kPrefix, finalRound);
        // The final round comes straight from the record and a caller may pass one that was not
        // range-checked, so kRoundCount bounds the loop as well.
        for (int round = 0; record && round <= finalRound && round < ReplayRecord::kRoundCount; ++round) {
            ReplayRecord::RoundHeader header;
            record->ReadRoundHeader(round, header);
            halde::DebugLogPrintf("%sround(%d), P1(%d), P2(%d)", kPrefix, round, header.m_MemberCount[0],
                                  header.m_MemberCount[1]);
        }
        break;
    case kFailSingleAvatar:
        halde::DebugLogPrintf("%sSingleVS Avatar Fail", kPrefix);
        for (int side = 0; record && side < ReplayRecord::kSideCount; ++side) {
            halde::DebugLogPrintf("%spid(%d), Avatar(%d)", kPrefix, side, record->GetAvatarID(side, 0));
        }
        break;
    case kFailTeamAvatar:
        halde::DebugLogPrintf("%sTeamVS Avatar Fail", kPrefix);
        for (int side = 0; record && side < ReplayRecord::kSideCount; ++side) {
            halde::DebugLogPrintf("%spid(%d), Avatar(%d)(%d)(%d)", kPrefix, side, record->GetAvatarID(side, 0),
                                  record->GetAvatarID(side, 1), record->GetAvatarID(side, 2));
        }
        break;
    default: break;
    }
    // The answer is true even for a code without a case, so callers can return this call's result
    // directly as "may not be played".
    return true;
}

} // namespace application
