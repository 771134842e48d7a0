/*
 * Keeps a lobby's table of matches: which two members meet in which match, and the digit texts
 * that carry the table between members. DecidedMatch assigns a slot and marks both members,
 * CloseMatch_toHost empties it, and RenumberLobbyMatches brings member statuses and slot flags
 * back in line with the published pairs. The recorded pairs answer IsFirstPlayer and the repeat
 * test in DecidedMatch; the published ones are what GetPairText writes out. Match and member
 * numbers start at 1 and the arrays of pairs and statuses at 0, hence the many offsets by one.
 */
#include "app/online/match/LobbyMatchList.h"

#include <algorithm>

#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

bool IsMemberNo(std::int32_t memberNo) { return memberNo >= 1 && memberNo <= LobbyMatchList::kSlotCount; }

char DigitOf(std::int32_t value)
{
    // Only single digits are ever stored; anything else would publish a
    // character other members cannot read back.
    return value >= 0 && value <= 9 ? static_cast<char>('0' + value) : '0';
}

} // namespace

int LobbyMatchList::DecidedMatch(std::int32_t a, std::int32_t b, Statuses& statuses)
{
    halde::DebugLogPrintf("OnlineMatchingImpl::DecidedMatch\n");
    // The owner hears its own lobby chat too, so a match it started is
    // decided twice: the second time it keeps the slot it has.
    int match = -1;
    bool held = false;
    for (int k = 0; k < kMatchCount; ++k) {
        // The member number test keeps a call with a = 0 from matching an unused entry.
        if (m_MatchIdList[static_cast<std::size_t>(k)] == Pair{a, b} && IsMemberNo(a)) {
            match = k + 1;
            held = true;
            break;
        }
    }
    if (!held) {
        // Takes the lowest free match number; match stays -1 when none is free.
        for (int k = 1; k <= kMatchCount; ++k) {
            if (m_MatchSlotUsed[static_cast<std::size_t>(k)] != 0) continue;
            m_MatchSlotUsed[static_cast<std::size_t>(k)] = 1;
            match = k;
            break;
        }
    }
    // A member number without a slot makes the pair incomplete as a member
    // that has left does.
    bool complete = IsMemberNo(a) && IsMemberNo(b);
    for (std::int32_t memberNo = 1; memberNo <= kSlotCount; ++memberNo) {
        if (memberNo != a && memberNo != b) continue;
        OnlineMemberStatus& status = statuses[static_cast<std::size_t>(memberNo - 1)];
        if (status.m_LobbyState == OnlineMemberStatus::kStateEmpty) {
            complete = false;
            continue;
        }
        // For the pair (2, 5) member 2 gets opponent 5 and member 5 gets opponent 2, both with the
        // same match number.
        status.m_LobbyState = OnlineMemberStatus::kStateInLobbyMatch;
        status.m_OpponentMemberNo = memberNo == a ? b : a;
        status.m_MatchNo = match;
    }
    // Pairs are written for a new match with both members present; a repeated decision has
    // refreshed the statuses and leaves the lists as they are.
    if (!complete || match == -1 || held) return match;
    m_MatchIdList[static_cast<std::size_t>(match - 1)] = Pair{a, b};
    m_PublishedPairs[static_cast<std::size_t>(match - 1)] = Pair{a, b};
    halde::DebugLogPrintf("MatchDataWrite: DecidedMatch(%d,%d) \n", a, b);
    return match;
}

bool LobbyMatchList::IsFirstPlayer(std::int32_t memberNo) const
{
    // The first entry that names the member decides; a member in no pair is not a first player.
    for (const Pair& pair : m_MatchIdList) {
        if (pair.m_First == memberNo) return true;
        if (pair.m_Second == memberNo) return false;
    }
    return false;
}

void LobbyMatchList::CloseMatch_toHost(std::int32_t a, std::int32_t b)
{
    halde::DebugLogPrintf("MatchDataWrite: CloseMatch_toHost(%d,%d) \n", a, b);
    for (int k = 0; k < kMatchCount; ++k) {
        Pair& published = m_PublishedPairs[static_cast<std::size_t>(k)];
        halde::DebugLogPrintf("MatchDataWrite Check[ %d ]( %d vs %d ) ...\n", k, published.m_First, published.m_Second);
        // The order of the two counts: closing (5, 2) does not close (2, 5).
        if (published != Pair{a, b}) continue;
        halde::DebugLogPrintf("!!! CloseMatch[ %d ]( %d vs %d ) ...\n", k, published.m_First, published.m_Second);
        published = Pair{};
        m_MatchIdList[static_cast<std::size_t>(k)] = Pair{};
        m_MatchSlotUsed[static_cast<std::size_t>(k + 1)] = 0;
    }
}

void LobbyMatchList::RenumberLobbyMatches(Statuses& statuses, std::int32_t memberLimit)
{
    // Keeps the slot loops inside the status array whatever limit is passed.
    const int limit = std::clamp(memberLimit, 0, kSlotCount);
    for (int slot = 0; slot < limit; ++slot) {
        OnlineMemberStatus& status = statuses[static_cast<std::size_t>(slot)];
        // Members without an opponent lose their number first, so a stale one cannot mark a slot
        // as used below.
        if (status.m_OpponentMemberNo == 0) status.m_MatchNo = 0;
    }
    for (int k = 1; k <= kMatchCount; ++k) {
        const Pair& pair = m_PublishedPairs[static_cast<std::size_t>(k - 1)];
        for (const std::int32_t memberNo : {pair.m_First, pair.m_Second}) {
            if (!IsMemberNo(memberNo)) continue;
            OnlineMemberStatus& status = statuses[static_cast<std::size_t>(memberNo - 1)];
            // With (2, 5) published at index 1, both members get match 2, provided they still have
            // an opponent.
            if (status.m_OpponentMemberNo != 0) status.m_MatchNo = k;
        }
    }
    // Flags are rebuilt from the members' numbers, so a slot that no member within the limit holds
    // becomes free. Entry 0 stays taken because match numbers start at 1.
    m_MatchSlotUsed = {1, 0, 0, 0, 0};
    for (int slot = 0; slot < limit; ++slot) {
        const std::int32_t match = statuses[static_cast<std::size_t>(slot)].m_MatchNo;
        if (match >= 1 && match <= kMatchCount) m_MatchSlotUsed[static_cast<std::size_t>(match)] = 1;
    }
}

void LobbyMatchList::SetLobbyDetailMember(int slot)
{
    if (slot < 0 || slot >= kSlotCount) return;
    DetailEntry& entry = m_MemberDetail[static_cast<std::size_t>(slot)];
    // The member number is filled in once, while the value is overwritten on each call.
    if (entry.m_MemberNo == 0) entry.m_MemberNo = static_cast<std::uint8_t>(slot + 1);
    entry.m_Value = static_cast<std::uint16_t>(slot);
}

std::string LobbyMatchList::GetDetailText() const
{
    std::string text;
    for (const DetailEntry& entry : m_MemberDetail) text.push_back(DigitOf(entry.m_Value));
    return text;
}

std::string LobbyMatchList::GetPairText(int index) const
{
    if (index < 0 || index >= kMatchCount) return {};
    const Pair& pair = m_PublishedPairs[static_cast<std::size_t>(index)];
    // The braces make a string of two characters, first member then second: (2, 5) gives "25".
    return {DigitOf(pair.m_First), DigitOf(pair.m_Second)};
}

bool LobbyMatchList::ApplyDetailText(const std::string& text)
{
    // Checked as a whole before the first write, so malformed text leaves the entries unchanged.
    if (!IsDigits(text, kDetailTextSize)) return false;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        DetailEntry& entry = m_MemberDetail[static_cast<std::size_t>(slot)];
        if (entry.m_MemberNo == 0) entry.m_MemberNo = static_cast<std::uint8_t>(slot + 1);
        entry.m_Value = static_cast<std::uint16_t>(text[static_cast<std::size_t>(slot)] - '0');
    }
    return true;
}

bool LobbyMatchList::ApplyPairText(int index, const std::string& text, bool alsoRecorded)
{
    if (index < 0 || index >= kMatchCount || !IsDigits(text, kPairTextSize)) return false;
    // "25" becomes the pair (2, 5). A digit need not be a member number; code that indexes by it
    // has to test it first, as RenumberLobbyMatches does.
    const Pair pair{text[0] - '0', text[1] - '0'};
    m_PublishedPairs[static_cast<std::size_t>(index)] = pair;
    // Without this the published pair changes while IsFirstPlayer goes on answering from the old
    // one.
    if (alsoRecorded) m_MatchIdList[static_cast<std::size_t>(index)] = pair;
    return true;
}

bool LobbyMatchList::IsDigits(const std::string& text, std::size_t count) noexcept
{
    return text.size() == count && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace application
