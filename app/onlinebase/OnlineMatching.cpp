/*
 * Supplies default answers for a match layer, the choice of which layer is current, and the room
 * and game queries built on it. Callers reach the layer through GetOnlineMatching, which prefers a
 * scoped override, then the installed layer, then an offline one, so it always has an object to
 * return. Most queries first ask IsInOnlineRoom and fall back to the player's own data or to false
 * when it says no.
 */
#include "app/onlinebase/OnlineMatching.h"

#include <cstring>
#include <optional>

#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

// Neither pointer owns its object, and both are plain globals without locking.
OnlineMatching* g_OnlineMatchingOverride = nullptr;
OnlineMatching* g_OnlineMatchingInstalled = nullptr;

// The answers of a program without a match layer: no room, no game.
class OfflineMatching final : public OnlineMatching {};

} // namespace

bool OnlineMatching::GetMatchId(int index, std::int32_t& first, std::int32_t& second) const
{
    // Indices 0 to 4 succeed with a pair of zeros; any other leaves both outputs untouched.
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

CustomizeColor OnlineMatching::GetPeerCustomizeColor(int character, int set) const
{
    const std::span<const std::uint8_t> block = GetPeerGamePlayerData();
    // An absent block is answered here without a log line; Read logs only a block that is present
    // but too short.
    if (block.empty()) return {};
    const std::optional<GamePlayerData> data = GamePlayerData::Read(block);
    // Capping happens here because GetColor returns values as sent, and a peer's 5-bit value can
    // be 31, one above the limit.
    return data ? data->GetColor(character, set).Capped() : CustomizeColor{};
}

OnlineTeamEntries OnlineMatching::GetPeerTeamEntries() const
{
    const std::span<const std::uint8_t> block = GetPeerGamePlayerData();
    if (block.empty()) return {};
    const std::optional<GamePlayerData> data = GamePlayerData::Read(block);
    return data ? data->GetTeam() : OnlineTeamEntries{};
}

OnlineMemberInfo OnlineMatching::GetLocalMemberInfo() const
{
    // Outside a room there is no member entry to read, so the player's own info stands in.
    if (!IsInOnlineRoom(*this)) return GetOwnPlayerInfo();
    return GetMemberInfo(GetLocalMemberIndex());
}

void OnlineMatching::SetMessageChatID(int side, int id)
{
    if (side < 0 || side >= kMessageChatIdCount) return;
    // Keeps only the low 8 bits, so an ID of 256 reads back as 0.
    m_MessageChatIds[static_cast<std::size_t>(side)] = static_cast<std::uint8_t>(id);
    halde::DebugLogPrintf("SetMessageChatID[ %d ] = %d\n", side, id);
}

void OnlineMatching::ClearMessageChatIDs()
{
    m_MessageChatIds.fill(0);
    halde::DebugLogPrintf("SetMessageChatID clear.\n");
}

std::uint8_t OnlineMatching::GetMessageChatID(int side) const
{
    if (side < 0 || side >= kMessageChatIdCount) return 0;
    return m_MessageChatIds[static_cast<std::size_t>(side)];
}

void OnlineMatching::EndGame(int gameResult)
{
    // Does nothing outside a room or without a running game, so callers need not check first.
    if (IsInOnlineRoom(*this) && IsInGame()) DoEndGame(gameResult);
}

bool OnlineMatching::IsSideBattleReady(int side) const
{
    if (!IsInOnlineRoom(*this)) return false;
    // Any side other than the local one, even an out-of-range number, gets the peer's flag.
    return side == GetLocalPlayerSide() ? m_FlgLocalBattleReady : m_FlgPeerBattleReady;
}

OnlineMatching& GetOnlineMatching()
{
    if (g_OnlineMatchingOverride) return *g_OnlineMatchingOverride;
    if (g_OnlineMatchingInstalled) return *g_OnlineMatchingInstalled;
    // Built on first use and shared by all later calls; it adds nothing to the base class, whose
    // own methods give the answers.
    static OfflineMatching offline;
    return offline;
}

void InstallOnlineMatching(OnlineMatching* matching) { g_OnlineMatchingInstalled = matching; }

// Saves the override it replaces, so scopes can nest. They must end in reverse order, and the
// object passed in must outlive its scope.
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

RoomOption FindRoomOption(const OnlineMatching& matching, int index)
{
    // Holds for every kind of room, unlike IsInOnlineRoom, where a pending request matters only
    // for ranked ones.
    if (matching.IsBusy()) return {};
    // Inside a room, index 0 means that room and other indices give an empty option; search
    // results are reachable only from outside.
    if (matching.GetRoomMemberCount() != 0) return index == 0 ? matching.GetRoomOption() : RoomOption{};
    if (index >= 0 && index < matching.GetSearchResultCount()) return matching.GetSearchResult(index).m_Option;
    return {};
}

OnlineMemberInfo FindMemberInfo(const OnlineMatching& matching, int slot)
{
    if (!IsInOnlineRoom(matching)) return matching.GetOwnPlayerInfo();
    // An out-of-range slot falls back to the local member instead of failing.
    if (slot < 0 || slot >= OnlineMatching::kMemberSlotCount) return matching.GetLocalMemberInfo();
    return matching.GetMemberInfo(slot);
}

bool IsOnlineSyncWaitFrame(const OnlineMatching& matching)
{
    return IsInOnlineRoom(matching) && matching.IsGameSyncRunning() && matching.IsSyncWaitFrame();
}

bool IsOnlineSyncWaitFrame() { return IsOnlineSyncWaitFrame(GetOnlineMatching()); }

// True in the gap between the start of a game and the start of its sync. The wait-frame and
// rollback queries need the sync running, so they are false during that gap.
bool IsOnlineGameAwaitingSync(const OnlineMatching& matching)
{
    return IsInOnlineRoom(matching) && matching.IsInGame() && !matching.IsGameSyncRunning();
}

bool IsOnlineGameAwaitingSync() { return IsOnlineGameAwaitingSync(GetOnlineMatching()); }

bool IsOnlineRollingBack(const OnlineMatching& matching)
{
    return IsInOnlineRoom(matching) && matching.IsGameSyncRunning() && matching.IsRollingBack();
}

bool IsOnlineRollingBack() { return IsOnlineRollingBack(GetOnlineMatching()); }

} // namespace application
