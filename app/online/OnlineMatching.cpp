/*
 * Holds the default answers of the match interface, the choice of the object that answers for the
 * program, and the free functions that callers use to query it. GetOnlineMatching makes that
 * choice, and the helpers without a matching argument forward its result to the overload that
 * takes one. IsInOnlineRoom is the common gate: member lookups, battle readiness, the end of a
 * game and the sync queries all ask it first.
 */
#include "app/online/OnlineMatching.h"

#include <cstring>

#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

OnlineMatching* g_OnlineMatchingOverride = nullptr;
OnlineMatching* g_OnlineMatchingInstalled = nullptr;

// The answers of a program without a match layer: no room, no game.
class OfflineMatching final : public OnlineMatching {};

} // namespace

// Options 0 to 3 give 45, 60, 75 and 99 seconds; option 1 and every value outside the range share
// the default.
int OnlineRoomOption::GetRoundTimeSeconds(std::int32_t option) noexcept
{
    switch (option) {
    case 0: return 45;
    case 2: return 75;
    case 3: return 99;
    default: return 60;
    }
}

// Values are packed from the lowest bit up, five bits each. Value 3 starts at bit 15: byte 1 gives
// its top bit as the lowest bit of the value, and byte 2 gives the other four.
OnlineCustomColor UnpackCustomizeColorBytes(const std::array<std::uint8_t, OnlineCustomColor::kPackedSize>& packed)
{
    OnlineCustomColor color;
    for (int i = 0; i < OnlineCustomColor::kValueCount; ++i) {
        const int bit = i * 5;
        // A 5-bit value spans at most two bytes; the 24 values end at bit 120,
        // inside byte 14.
        const unsigned low = packed[static_cast<std::size_t>(bit / 8)];
        // For the last value, at bit 115, this reads byte 15, but the shift by 3 and the mask
        // leave just bits 3 to 7 of byte 14, so the flag in byte 15 does not leak into a colour.
        const unsigned high = packed[static_cast<std::size_t>(bit / 8 + 1)];
        color.m_Values[static_cast<std::size_t>(i)] = (((high << 8) | low) >> (bit % 8)) & 0x1Fu;
    }
    color.m_FlgAlternative = (packed[15] & 0x80u) != 0;
    return color;
}

// The stored option counts from zero: 0 means 2 players and 7 means 9. Anything outside 0 to 7
// gives 0.
int OnlineRoomOption::GetCapacity() const noexcept
{
    constexpr std::int32_t kLastCapacity = 7;
    constexpr int kFewestPlayers = 2;
    if (m_PeopleCapacity < 0 || m_PeopleCapacity > kLastCapacity) return 0;
    return m_PeopleCapacity + kFewestPlayers;
}

// Indices 0 to 4 succeed with both numbers zero; for another index the outputs are left untouched.
bool OnlineMatching::GetMatchId(int index, std::int32_t& first, std::int32_t& second) const
{
    if (index < 0 || index > 4) return false;
    first = 0;
    second = 0;
    return true;
}

bool OnlineMatching::GetOwnMemberInfo(OnlineMemberInfo& info) const
{
    info = GetOwnPlayerInfo();
    return true;
}

// This default cancels by leaving the room and always reports success.
bool OnlineMatching::DoCancelAsyncProcess()
{
    DoLeaveRoom();
    return true;
}

bool OnlineMatching::GetRoomNameInputResult(std::string& text) const
{
    text.clear();
    return false;
}

// Outside a room there is no member entry to read, so the player's own information stands in.
OnlineMemberInfo OnlineMatching::GetLocalMemberInfo() const
{
    if (!IsInOnlineRoom(*this)) return GetOwnPlayerInfo();
    return GetMemberInfo(GetLocalMemberIndex());
}

void OnlineMatching::SetMessageChatID(int side, int id)
{
    if (side < 0 || side >= kMessageChatIdCount) return;
    m_MessageChatIds[static_cast<std::size_t>(side)] = static_cast<std::uint8_t>(id);
    halde::DebugLogPrintf("SetMessageChatID[ %d ] = %d\n", side, id);
}

void OnlineMatching::ClearMessageChatIDs()
{
    m_MessageChatIds.fill(0);
    halde::DebugLogPrintf("SetMessageChatID clear.\n");
}

// 0 is the answer both for a side out of range and for a side whose identifier was cleared.
std::uint8_t OnlineMatching::GetMessageChatID(int side) const
{
    if (side < 0 || side >= kMessageChatIdCount) return 0;
    return m_MessageChatIds[static_cast<std::size_t>(side)];
}

// DoEndGame is reached only inside a room with a game running, so a call at another time has no
// effect.
void OnlineMatching::EndGame(int gameResult)
{
    if (IsInOnlineRoom(*this) && IsInGame()) DoEndGame(gameResult);
}

bool OnlineMatching::IsSideBattleReady(int side) const
{
    if (!IsInOnlineRoom(*this)) return false;
    // Any side other than the local one is read as the peer, including numbers that are no side.
    return side == GetLocalPlayerSide() ? m_FlgLocalBattleReady : m_FlgPeerBattleReady;
}

// A scoped override wins over the installed object, and the offline one answers when neither is
// set.
OnlineMatching& GetOnlineMatching()
{
    if (g_OnlineMatchingOverride) return *g_OnlineMatchingOverride;
    if (g_OnlineMatchingInstalled) return *g_OnlineMatchingInstalled;
    static OfflineMatching offline;
    return offline;
}

// Keeps the bare pointer, so the object must outlive its use here. Null brings back the offline
// answers.
void InstallOnlineMatching(OnlineMatching* matching) { g_OnlineMatchingInstalled = matching; }

// Remembers the override it replaces, so scopes can nest. They must end in reverse order, or a
// destructor would put back an override whose scope is already over.
ScopedOnlineMatching::ScopedOnlineMatching(OnlineMatching& matching) : m_Previous(g_OnlineMatchingOverride)
{
    g_OnlineMatchingOverride = &matching;
}

ScopedOnlineMatching::~ScopedOnlineMatching() { g_OnlineMatchingOverride = m_Previous; }

bool IsInOnlineRoom(const OnlineMatching& matching)
{
    // A ranked (matching type 0) room is not entered while its create or
    // join request is still under way, even when member entries are present.
    if (matching.IsRankMatchRoom() && matching.IsBusy()) return false;
    return matching.GetRoomMemberCount() != 0;
}

bool IsInOnlineRoom() { return IsInOnlineRoom(GetOnlineMatching()); }

// While a request is under way the answer is a default option. In a room only index 0 is valid and
// means that room; otherwise the index picks a search result.
OnlineRoomOption FindRoomOption(const OnlineMatching& matching, int index)
{
    if (matching.IsBusy()) return {};
    if (matching.GetRoomMemberCount() != 0) return index == 0 ? matching.GetRoomOption() : OnlineRoomOption{};
    if (index >= 0 && index < matching.GetSearchResultCount()) return matching.GetSearchResult(index);
    return {};
}

// A slot out of range inside a room falls back to the local member instead of failing.
OnlineMemberInfo FindMemberInfo(const OnlineMatching& matching, int slot)
{
    if (!IsInOnlineRoom(matching)) return matching.GetOwnPlayerInfo();
    if (slot < 0 || slot >= OnlineMatching::kMemberSlotCount) return matching.GetLocalMemberInfo();
    return matching.GetMemberInfo(slot);
}

// The room test comes first, so the sync state is not asked for outside a room.
bool IsOnlineSyncWaitFrame(const OnlineMatching& matching)
{
    return IsInOnlineRoom(matching) && matching.IsGameSyncRunning() && matching.IsSyncWaitFrame();
}

bool IsOnlineSyncWaitFrame() { return IsOnlineSyncWaitFrame(GetOnlineMatching()); }

bool IsOnlineRollingBack(const OnlineMatching& matching)
{
    return IsInOnlineRoom(matching) && matching.IsGameSyncRunning() && matching.IsRollingBack();
}

bool IsOnlineRollingBack() { return IsOnlineRollingBack(GetOnlineMatching()); }

} // namespace application
