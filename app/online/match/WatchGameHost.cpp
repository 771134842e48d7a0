// The host's side of a watched lobby match. Each connected slot steps at
// most every 10 ms plus its wait and sends its watcher at most one data
// message per step: what the slot's request asks for, from the running
// match (the replay record, the players' live key queues, the select
// scenes' input) or, for a watcher of a match already over, from the
// old-match list. The watcher's requests arrive as lobby chat and only
// change the slot's request fields; the answers are peer messages on the
// slot's channel and, for the small ones, lobby chat.

#include "app/online/match/WatchGameHost.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "app/battle/profile/BattleProfile.h"
#include "app/onlinebase/GamePlayerData.h"
#include "app/onlinebase/OnlineClock.h"
#include "app/onlinebase/OnlineWireBytes.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/match/OnlineMessageHeader.h"
#include "app/online/match/OnlineMessageTypeId.h"
#include "app/online/match/WatchGameHostDetail.h"
#include "app/replay/ReplayFile.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientCallbacks.h"
#include "halde/HdDebuggerLog.h"

namespace application {

using namespace watch_game_host_detail;


// ----- The confirmed frame ----------------------------------------------------------------------------

std::int32_t WatchGameHost::ConfirmedFrameFor(bool synced, std::int32_t confirmed, bool raw)
{
    // Zero stands for "nothing confirmed" throughout, which is why an unsynced game and a negative
    // frame both end up there. IsConfirmedPast relies on it.
    if (!synced) return 0;
    if (confirmed < 0) {
        halde::DebugLogPrintf("[GetConfirmedFrame_GetWatchGame]  UINT_MAX\n");
        return 0;
    }
    if (raw) return confirmed;
    // Watchers are kept kLiveFrameDistance frames behind the confirmed one. Early in a round, when
    // fewer frames than that are confirmed, the floor keeps the result at 0 instead of letting it
    // go negative.
    return std::max(confirmed - kLiveFrameDistance, 0);
}

// Gives 0 without a room and also in a rank match room while the layer is busy, so no live frame
// counts as confirmed there. A frame set for testing replaces the sync layer's and is treated as
// synced, but the room condition still applies to it.
std::int32_t WatchGameHost::GetConfirmedFrame_GetWatchGame(bool raw) const
{
    OnlineMatchingImpl& layer = m_Layer;
    const bool inRoom = layer.m_Room.m_RoomMemberCount != 0 && !(layer.IsRankMatchRoom() && layer.IsBusy());
    if (!inRoom) return 0;
    if (m_SyncConfirmedForTesting) return ConfirmedFrameFor(true, *m_SyncConfirmedForTesting, raw);
    return ConfirmedFrameFor(layer.IsGameSyncRunning(), layer.GetSyncConfirmedFrame(), raw);
}

bool WatchGameHost::IsConfirmedPast(std::int32_t frame, std::int32_t conf)
{
    // A chunk counts as past only when it is full and one more frame after it is below conf: frame
    // 40 needs a conf of at least 41 + kChunk. The test for 0 keeps "nothing confirmed" from being
    // taken for a frame number.
    return conf != 0 && frame < conf && conf - frame - 1 >= kChunk;
}

// ----- Finding slots -------------------------------------------------------------------------------------

WatchGameSlot* WatchGameHost::FindSlotByThread(std::int32_t threadNo)
{
    return m_Layer.m_WatchThreads.FindSlotByThread(threadNo);
}

// ----- Sending -----------------------------------------------------------------------------------------------

void WatchGameHost::SendWatcherData(WatchGameSlot& slot, std::span<const std::uint8_t> message)
{
    // Addressed by thread number rather than by the slot itself, so the layer finds the slot
    // again; callers must already hold the locks in the order SendWatchGameData takes them.
    m_Layer.SendWatcherMessage(slot.m_ThreadNo, message);
}

// Small answers go as lobby chat to the member number, with an empty payload and only the value
// set, instead of over the slot's peer channel.
void WatchGameHost::SendChatValue(const WatchGameSlot& slot, std::uint8_t type, std::int32_t value)
{
    m_Layer.SendLobbyChatToMember(type, slot.m_MemberNo, {}, value);
}

// Sends one entry of the member table as lobby chat to the slot's member alone. Member numbers
// count from 1, hence the range test and the - 1; a member id of 0 means there is nobody to send
// to, and the call then ends without sending.
void WatchGameHost::SendSelectMember(const WatchGameSlot& slot, int entry, const WatchSelectMember& member)
{
    const std::int32_t memberNo = slot.m_MemberNo;
    if (memberNo < 1 || memberNo > OnlineMatchingMemberTable::kSlotCount) return;
    const std::uint64_t target = m_Layer.m_Members.m_MemberIds[static_cast<std::size_t>(memberNo - 1)];
    if (target == 0) return;
    // The offsets below are those of the whole message; kBodyOffset is taken off because the body
    // starts after the header. The array is zeroed, so the bytes between the type and offset 40 go
    // out as 0.
    std::array<std::uint8_t, kSelectMemberMessageSize - kBodyOffset> body{};
    online_wire::WriteU16(body, 0, k_EMsgWatching_SelectAvatarData);
    online_wire::WriteU32(body, 40 - kBodyOffset, static_cast<std::uint32_t>(member.m_AvatarId));
    online_wire::WriteU32(body, 44 - kBodyOffset, static_cast<std::uint32_t>(member.m_ColorVariation));
    body[48 - kBodyOffset] = member.m_ColorDataIndex;
    body[49 - kBodyOffset] = member.m_Alternative;
    body[50 - kBodyOffset] = static_cast<std::uint8_t>(entry);
    m_Layer.SendLobbyChatMessage(k_EMsgWatching_SelectAvatarData, body, target);
}

void WatchGameHost::SendFrameData(WatchGameSlot& slot, const WatchFrameData& frames)
{
    SendData(slot, k_EMsgWatchingData_Frame, frames);
}

// ----- The step -------------------------------------------------------------------------------------------------

// The callback lock and the thread lock come first, as in the frame step
// that calls this: the sending takes the slot's locks and then queues
// messages for the slot of a thread number, which takes both again.
void WatchGameHost::SendWatchGameData(std::int32_t threadNo)
{
    middleware::client::ClientCallbacks::ScopedLock callbacks(m_Layer.m_Client.Callbacks());
    std::lock_guard threads(m_Layer.m_Watch.m_ThreadLock);
    Slot* found = FindSlotByThread(threadNo);
    if (found == nullptr) return;
    Slot& slot = *found;
    const std::int64_t now = OnlineClock::NowMs();
    // The pause set by the previous step is added to the fixed interval. With a last send at 1000,
    // an interval of 10 and no wait, a call at 1005 returns and one at 1010 goes on.
    if (now - slot.m_LastSendMs < slot.m_WaitMs + kStepIntervalMs) return;
    // The time is taken before anything is sent, so a step that finds nothing ready still uses up
    // its interval. The wait is cleared first because the handlers below may set a new one for the
    // next step.
    slot.m_LastSendMs = now;
    slot.m_WaitMs = 0;

    std::int32_t indexNow = 0;
    {
        std::lock_guard lock(m_Layer.m_WatchGameReplays.GetMutex());
        indexNow = m_Layer.m_WatchGameReplays.GetIndexNow();
    }
    // A slot keeps the index of the match it watches. Once the running match has moved on to
    // another index, its request is answered from the old-match list and never from live data.
    if (slot.m_ReplayIndex != indexNow) {
        SendWatchGame_OldMatch(slot);
        return;
    }
    // The request is copied out so that the slot's lock is not held while sending; the handlers
    // take the lock again to move the request on.
    std::int32_t request = Slot::kRequestNone;
    {
        std::lock_guard lock(slot.m_Mutex);
        request = slot.m_Request;
    }
    SendByRequest(slot, request);
}

// The request acts as the slot's state. Character-select advance, order-select advance and start
// data fall back to kRequestSteady once sent, round data goes on to kRequestFrameData, and the
// select-scene requests stay as they are in this switch, so each further step carries on with
// their stream. A handler that is not ready returns without changing the request, which makes the
// next step try again.
void WatchGameHost::SendByRequest(WatchGameSlot& slot, std::int32_t request)
{
    switch (request) {
    case Slot::kRequestCharaSelectAdvance: SendCharaSelectAdvanceData(slot); return;
    case Slot::kRequestCharaSelectFrames:
    case Slot::kRequestOrderSelectFrames:
        SendWatchGameData_SelectScene(slot, request);
        SendSelectMembers(slot);
        return;
    case Slot::kRequestOrderSelectAdvance: SendOrderSelectAdvanceData(slot); return;
    case Slot::kRequestStartData: SendStartData(slot); return;
    case Slot::kRequestRoundData: SendRoundData(slot); return;
    case Slot::kRequestFrameData: SendWatchGameFrameData(slot); return;
    case Slot::kRequestSteady: SendStartPhase(slot); return;
    default: return;
    }
}

// Orders the two players by side, not by who is local: with local side 1 the local data goes to
// m_Sides[1] and the peer's to m_Sides[0]. The & 1 keeps both indexes within 0 and 1 for whatever
// side number comes back.
WatchCharaSelectAdvanceData WatchGameHost::BuildCharaSelectAdvanceData() const
{
    WatchCharaSelectAdvanceData advance;
    const int local = m_Layer.GetLocalPlayerSide() & 1;
    advance.m_Sides[static_cast<std::size_t>(local)] = SelectDataOf(m_Layer.m_LocalGamePlayerData);
    advance.m_Sides[static_cast<std::size_t>(1 - local)] = SelectDataOf(m_Layer.m_PeerGamePlayerData);
    advance.m_RandomSeed = m_Layer.m_Peer.m_MatchRandomSeed;
    return advance;
}

void WatchGameHost::SendCharaSelectAdvanceData(WatchGameSlot& slot)
{
    HostState& host = m_Layer.m_WatchHostState;
    std::int32_t phase = 0;
    {
        std::lock_guard lock(host.m_Mutex);
        phase = host.m_SelectScenePhase;
    }
    // Before the select scenes start there is nothing to send yet. The request stays set, so the
    // data goes out in a later step, once SetWatchGamePhase has raised the phase.
    if (phase <= HostState::kPhaseNone) {
        halde::DebugLogPrintf("[SendWatchGameData] m_selectScenePhase not start(%d)\n", phase);
        return;
    }
    const WatchCharaSelectAdvanceData advance = BuildCharaSelectAdvanceData();
    halde::DebugLogPrintf("[SendWatchGameData] CharaSelectAdvanceData size(%d)\n",
                          static_cast<int>(WatchCharaSelectAdvanceData::kSize));
    halde::DebugLogPrintf("[SendWatchGameData] CharaSelectAdvanceData send. thread(%d), randomSeed(%d)\n",
                          slot.m_ThreadNo, static_cast<int>(advance.m_RandomSeed));
    SendData(slot, k_EMsgWatchingData_CharaSelectAdvanceData, advance);
    // Steady only after the send: the data goes once per request, and from then on the steps run
    // SendStartPhase.
    std::lock_guard lock(slot.m_Mutex);
    slot.m_Request = Slot::kRequestSteady;
}

// Sends the entries whose flag is up and lowers each flag after its send. The slot's select lock
// is held across the whole loop, so a member stored meanwhile raises its flag after the loop and
// is not lost. The table lock nests inside the select lock here; code that needs both must keep
// that order or risk a deadlock.
void WatchGameHost::SendSelectMembers(WatchGameSlot& slot)
{
    WatchSelectMemberTable& table = m_Layer.m_WatchSelectMembers;
    std::lock_guard selectLock(slot.m_SelectMutex);
    for (std::size_t entry = 0; entry < slot.m_SelectFlags.size(); ++entry) {
        if (!slot.m_SelectFlags[entry]) continue;
        WatchSelectMember member;
        {
            std::lock_guard tableLock(table.m_Mutex);
            member = table.m_Entries[entry];
        }
        // The entry is logged as side and position: entry 4 appears as [1][1].
        halde::DebugLogPrintf("[SendWatchGameData] Send SelectAvatarData[%d][%d] aid(%d)\n",
                              static_cast<int>(entry) / ReplayRecord::kTeamSize,
                              static_cast<int>(entry) % ReplayRecord::kTeamSize, member.m_AvatarId);
        SendSelectMember(slot, static_cast<int>(entry), member);
        slot.m_SelectFlags[entry] = false;
    }
}

// Needs three things before it sends: exchanged player data, an order select that has at least
// started running, and all six entries chosen. If one is lacking the request stays and a later
// step tries again.
void WatchGameHost::SendOrderSelectAdvanceData(WatchGameSlot& slot)
{
    if (!m_Layer.IsGamePlayerDataExchanged()) {
        halde::DebugLogPrintf("[SendWatchGameData] not Exchange PlayerData.\n");
        return;
    }
    HostState& host = m_Layer.m_WatchHostState;
    std::int32_t phase = 0;
    {
        std::lock_guard lock(host.m_Mutex);
        phase = host.m_SelectScenePhase;
    }
    if (phase < HostState::kPhaseOrderSelectRunning) {
        halde::DebugLogPrintf("[SendWatchGameData] m_selectScenePhase not start(%d)\n", phase);
        return;
    }
    WatchOrderSelectAdvanceData advance;
    WatchSelectMemberTable& table = m_Layer.m_WatchSelectMembers;
    for (std::size_t entry = 0; entry < table.m_Entries.size(); ++entry) {
        {
            std::lock_guard selectLock(slot.m_SelectMutex);
            // The record carries the member itself, so a separate message for it is no longer
            // needed. The flag falls before the table is read: a member stored after that read
            // raises the flag again, as DoPushWatchGame_SelectMember stores first and flags
            // second.
            slot.m_SelectFlags[entry] = false;
        }
        WatchSelectMember member;
        {
            std::lock_guard tableLock(table.m_Mutex);
            member = table.m_Entries[entry];
        }
        // One empty entry drops the whole record, because the watcher has no way to tell a partly
        // filled one from its six plain values.
        if (member.m_AvatarId == -1) {
            halde::DebugLogPrintf("[SendWatchGameData] orderSelect AdvanceData not IsValidData(%d)\n",
                                  static_cast<int>(entry));
            return;
        }
        advance.m_AvatarIds[entry] = member.m_AvatarId;
        advance.m_ColorVariations[entry] = member.m_ColorVariation;
        advance.m_Alternative[entry] = member.m_Alternative;
    }
    halde::DebugLogPrintf("[SendWatchGameData] OrderSelectAdvanceData size(%d)\n",
                          static_cast<int>(WatchOrderSelectAdvanceData::kSize));
    SendData(slot, k_EMsgWatchingData_OrderSelectAdvanceData, advance);
    std::lock_guard lock(slot.m_Mutex);
    slot.m_Request = Slot::kRequestSteady;
}

void WatchGameHost::SendStartData(WatchGameSlot& slot)
{
    WatchGameReplaySource& source = *m_Layer.m_ReplaySource;
    const std::int32_t state = source.GetRecordState();
    // The teams are not in the record yet. The longer wait keeps the slot from asking at every
    // interval; the request is left as it is.
    if (state < ReplayFile::kRecordStateTeams) {
        halde::DebugLogPrintf("[SendWatchGameData] GetReplayData_SetStauts_watchgame(%d)\n", state);
        slot.m_WaitMs = kNotReadyWaitMs;
        return;
    }
    WatchStartData start;
    {
        // The record may be used only under its mutex, so stage and teams are copied into a local
        // record and the lock is gone before anything is sent.
        std::lock_guard lock(source.GetRecordMutex());
        const ReplayRecord* record = source.GetRecord();
        if (record == nullptr) {
            halde::DebugLogPrintf("[SendWatchGameData] Start_Data Send: ReplayData null. thread(%d)\n",
                                  slot.m_ThreadNo);
            return;
        }
        start.m_StageId = record->GetStageId();
        for (int side = 0; side < ReplayRecord::kSideCount; ++side) {
            for (int member = 0; member < ReplayRecord::kTeamSize; ++member) {
                // Side x team size + position, the same numbering as the select-member table: side
                // 1, position 2 is entry 5.
                start.m_Teams[static_cast<std::size_t>(side * ReplayRecord::kTeamSize + member)] =
                    record->GetTeamEntry(side, member);
            }
        }
    }
    // A watcher that came after the select scenes never received the
    // match's seed with the character-select data: it gets that data
    // first, so that it never plays the battle unseeded.
    std::int32_t phase = 0;
    {
        std::lock_guard lock(m_Layer.m_WatchHostState.m_Mutex);
        phase = m_Layer.m_WatchHostState.m_SelectScenePhase;
    }
    // Either condition is enough: the agreed seed covers a battle for which the select phase reads
    // kPhaseNone. The character-select data has to be queued before the start data, so such a step
    // sends two data messages.
    if (phase > HostState::kPhaseNone || m_Layer.m_FlgBattleSeedAgreed) {
        SendData(slot, k_EMsgWatchingData_CharaSelectAdvanceData, BuildCharaSelectAdvanceData());
    }
    SendData(slot, k_EMsgWatchingData_Start, start);
    halde::DebugLogPrintf("[SendWatchGameData] WatchingData_Start send. thread(%d)\n", slot.m_ThreadNo);
    std::lock_guard lock(slot.m_Mutex);
    slot.m_Request = Slot::kRequestSteady;
}

// Rounds are asked for counting from 1 and sent counting from 0: request 3 becomes index 2. A
// request below 1 is ignored without a wait.
void WatchGameHost::SendRoundData(WatchGameSlot& slot)
{
    std::int32_t requested = 0;
    {
        std::lock_guard lock(slot.m_Mutex);
        requested = slot.m_RequestedRound;
    }
    if (requested < 1) return;
    WatchGameReplaySource& source = *m_Layer.m_ReplaySource;
    const std::int32_t state = source.GetRecordState();
    WatchRoundData round;
    round.m_RoundIndex = requested - 1;
    std::int32_t finalRound = 0;
    {
        std::lock_guard lock(source.GetRecordMutex());
        const ReplayRecord* record = source.GetRecord();
        if (record == nullptr) {
            halde::DebugLogPrintf("[SendWatchGameData] Round_Data Send: ReplayData null. thread(%d)\n",
                                  slot.m_ThreadNo);
            return;
        }
        finalRound = record->GetFinalRound();
        // Not ready covers an index above the final round, a record without rounds, and a header
        // that cannot be read. The order matters: ReadRoundHeader runs last and fills
        // round.m_Header, which is sent below. With final round 1, index 2 is put off here.
        if (round.m_RoundIndex > finalRound || state < ReplayFile::kRecordStateRounds ||
            !record->ReadRoundHeader(round.m_RoundIndex, round.m_Header)) {
            halde::DebugLogPrintf("[SendWatchGameData] Round_Data Send: not start round = %d finalRound(%d)\n",
                                  round.m_RoundIndex, finalRound);
            slot.m_WaitMs = kNotReadyWaitMs;
            return;
        }
    }
    SendData(slot, k_EMsgWatchingData_Round, round);
    halde::DebugLogPrintf("[SendWatchGameData] WatchingData_Round send round = %d. thread(%d)\n", round.m_RoundIndex,
                          slot.m_ThreadNo);
    std::lock_guard lock(slot.m_Mutex);
    // Frames follow the header without a further request: the next steps go to
    // SendWatchGameFrameData.
    slot.m_Request = Slot::kRequestFrameData;
}

// Runs on steady steps and does its work once per slot. While the battle phase is still kPhaseNone
// the sent flag stays down, so the next steady step looks again.
void WatchGameHost::SendStartPhase(WatchGameSlot& slot)
{
    if (slot.m_FlgPhaseSent) return;
    OnlineWatchGameState& watch = m_Layer.m_Watch.m_Watcher;
    {
        // The lock is held over the send so that the phase cannot change between being read and
        // being marked as sent.
        std::lock_guard lock(watch.m_StartPhaseMutex);
        const std::int32_t phase = watch.m_StartBattlePhase;
        if (phase == OnlineWatchGameState::kPhaseNone) return;
        SendChatValue(slot, k_EMsgWatching_StartBattlePhase, phase);
        halde::DebugLogPrintf("[SendWatchGameData] WatchingData_Start Phase send. (%d)\n", phase);
        slot.m_FlgPhaseSent = true;
    }
    // Members chosen before the watcher came are sent with the select
    // scene's stream.
    WatchSelectMemberTable& table = m_Layer.m_WatchSelectMembers;
    for (std::size_t entry = 0; entry < table.m_Entries.size(); ++entry) {
        bool chosen = false;
        {
            // The answer is copied out and the table lock released before the select lock is
            // taken; holding both here would reverse the order used in SendSelectMembers.
            std::lock_guard tableLock(table.m_Mutex);
            chosen = table.m_Entries[entry].m_AvatarId != -1;
        }
        if (!chosen) continue;
        std::lock_guard selectLock(slot.m_SelectMutex);
        slot.m_SelectFlags[entry] = true;
    }
}

// ----- What the battle and the scripts hand over -----------------------------------------------------------------

bool WatchGameHost::DoWatchGameSendTerm(std::int32_t finalRound)
{
    halde::DebugLogPrintf("[WatchGameSendTerm] (%d)\n", finalRound);
    std::int32_t threads = 0;
    {
        std::lock_guard lock(m_Layer.m_Watch.m_ThreadLock);
        threads = m_Layer.m_Watch.m_ThreadCount;
    }
    // Without a watcher the final round is not noted at all, and false tells the caller so.
    if (threads <= 0) return false;
    halde::DebugLogPrintf("[WatchGameSendTerm] ThreadCount(%d), final(%d)\n", threads, finalRound);
    std::lock_guard lock(m_Layer.m_WatchGameReplays.GetMutex());
    m_Layer.m_WatchGameReplays.SetFinalRound(finalRound);
    return true;
}

// The phase decides which scene the pushed words belong to and when the advance data may go out.
// It changes under the same lock that push and pop hold, so a word lands wholly in one scene.
// Words already collected are kept.
void WatchGameHost::SetWatchGamePhase(std::int32_t phase)
{
    HostState& host = m_Layer.m_WatchHostState;
    std::lock_guard lock(host.m_Mutex);
    host.m_SelectScenePhase = phase;
}

// Appends one frame's input word for a side of the running select scene; outside such a scene the
// word is dropped. A word's position in the vector is its frame number, so words must be pushed
// once per frame and in order.
void WatchGameHost::DoPushWatchGameFrames(int side, std::uint32_t word)
{
    if (side < 0 || side > 1) return;
    HostState& host = m_Layer.m_WatchHostState;
    std::lock_guard lock(host.m_Mutex);
    const std::optional<int> scene = HostState::RunningScene(host.m_SelectScenePhase);
    if (!scene) return;
    std::vector<std::uint32_t>& words = SceneWords(host, *scene, side);
    // A scene longer than a round has no place at the watcher.
    if (words.size() >= static_cast<std::size_t>(kFramesPerRound)) return;
    words.push_back(word);
}

// Returns how many words were really removed, which is less than count when the scene is shorter:
// asking for 5 of 3 words gives 3. After taking 4 of 100 words the next push becomes frame 96
// again, which keeps positions and frame numbers in step.
int WatchGameHost::DoPopWatchGameFrames(int side, int count)
{
    if (side < 0 || side > 1 || count <= 0) return 0;
    HostState& host = m_Layer.m_WatchHostState;
    std::lock_guard lock(host.m_Mutex);
    const std::optional<int> scene = HostState::RunningScene(host.m_SelectScenePhase);
    if (!scene) return 0;
    // The words taken back are the last ones: the frames a rollback plays
    // again, whose words are pushed anew.
    std::vector<std::uint32_t>& words = SceneWords(host, *scene, side);
    const auto taken = std::min(static_cast<std::size_t>(count), words.size());
    words.resize(words.size() - taken);
    return static_cast<int>(taken);
}

// Stores a chosen member in the side's first free position and raises its flag on the slots that
// watch the running match. The member must already be counted in the battle profile's team when
// this is called. True means stored, even if nobody is watching.
bool WatchGameHost::DoPushWatchGame_SelectMember(int side, std::int32_t avatarId, std::int32_t colorVariation,
                                                 std::uint8_t colorDataIndex, std::uint8_t alternative)
{
    OnlineMatchingImpl& layer = m_Layer;
    if ((layer.IsRankMatchRoom() && layer.IsBusy()) || layer.GetRoomMemberCount() == 0 || !layer.IsInGame()) {
        return false;
    }
    // Has to come before the profile is read, because side indexes m_PlayerState.
    if (side < 0 || side > 1) return false;
    const auto members = static_cast<int>(layer.GetBattleProfile().m_PlayerState[side].team.m_MemberCount);
    WatchSelectMemberTable& table = layer.m_WatchSelectMembers;
    int entry = -1;
    {
        std::lock_guard lock(table.m_Mutex);
        for (int position = 0; position < ReplayRecord::kTeamSize && members > 0; ++position) {
            const int index = side * ReplayRecord::kTeamSize + position;
            if (table.m_Entries[static_cast<std::size_t>(index)].m_AvatarId != -1) continue;
            // The free position must be that of the member just added. With 2 members on side 1
            // and position 0 taken, position 1 fits and entry 4 is filled; if position 0 were
            // still free, 1 would not equal 2 and the call is refused, so the table never has a
            // gap.
            if (position + 1 != members) {
                halde::DebugLogPrintf("[DoPushWatchGame_SelectMember] DoPushWatchGame_SelectMember failed. [%d][%d]\n",
                                      side, position);
                halde::DebugLogPrintf("[DoPushWatchGame_SelectMember] invalid dirtyID(%d). aid(%d)\n", index,
                                      avatarId);
                return false;
            }
            table.m_Entries[static_cast<std::size_t>(index)] =
                WatchSelectMember{avatarId, colorVariation, colorDataIndex, alternative};
            halde::DebugLogPrintf("[DoPushWatchGame_SelectMember] DoWatchGame_TeamAppendMember...[%d] pid(%d)\n",
                                  index, side);
            entry = index;
            break;
        }
    }
    // Reached with no entry when the team count is 0 or all three positions of the side are taken.
    if (entry < 0) {
        halde::DebugLogPrintf("[DoPushWatchGame_SelectMember] DoPushWatchGame_SelectMember failed. [%d]\n", side);
        halde::DebugLogPrintf(
            "[DoPushWatchGame_SelectMember] invalid dirtyID(%d). aid(%d), cv(%d), cd(%d) is_alt(%s)\n", entry,
            avatarId, colorVariation, colorDataIndex, alternative != 0 ? "TRUE" : "FALSE");
        return false;
    }
    std::int32_t indexNow = 0;
    {
        std::lock_guard lock(layer.m_WatchGameReplays.GetMutex());
        indexNow = layer.m_WatchGameReplays.GetIndexNow();
    }
    // The table lock is already released here, and the member is stored before any flag goes up,
    // so a step that sees the flag finds the member. Slots with thread number 0 are passed over,
    // and those on an older match must not receive members of this one.
    for (Slot& slot : layer.m_Watch.m_Slots) {
        if (slot.m_ThreadNo == 0) continue;
        if (slot.m_ReplayIndex != indexNow) {
            halde::DebugLogPrintf("[DoPushWatchGame_SelectMember] thread(%d) old replay now(%d) old(%d).\n",
                                  slot.m_ThreadNo, indexNow, slot.m_ReplayIndex);
            continue;
        }
        std::lock_guard lock(slot.m_SelectMutex);
        slot.m_SelectFlags[static_cast<std::size_t>(entry)] = true;
        halde::DebugLogPrintf("[DoPushWatchGame_SelectMember] dirtyFlg UP ID(%d) thread(%d).\n", entry,
                              slot.m_ThreadNo);
    }
    return true;
}

// ----- The watchers' requests -----------------------------------------------------------------------------------

void WatchGameHost::HandleWatcherRequest(std::uint8_t type, std::int32_t senderNo, std::int32_t value)
{
    const char* name = RequestHandlerName(type);
    // Type and sender are matched to a slot first; without one the request is dropped and nothing
    // changes.
    Slot* found = m_Layer.m_WatchThreads.FindRequestSlot(name, type, senderNo);
    if (found == nullptr) return;
    // A battle frame must be the stream-start value or lie between 0 and kLastChunkStart, while a
    // select frame may be at most kFramesPerRound - 1. Checking before the slot is touched means a
    // refused request leaves a running stream as it was.
    const bool badFrame =
        (type == k_EMsgWatchingReq_Frame && value != kStreamStartFrame && (value < 0 || value > kLastChunkStart)) ||
        ((type == k_EMsgWatchingReq_CharaSelect || type == k_EMsgWatchingReq_OrderSelect) &&
         (value < 0 || value > kFramesPerRound - 1));
    if (badFrame) {
        char text[128];
        std::snprintf(text, sizeof text, "[%s] frame(%d) out of range, refused. memberId = %d", name, value, senderNo);
        m_Layer.m_WatchThreads.LogDroppedOnce(senderNo, type, text);
        return;
    }
    Slot& slot = *found;
    std::lock_guard lock(slot.m_Mutex);
    switch (type) {
    // The round number is stored unchecked, since SendRoundData handles numbers that are too low
    // or too high. The next frame goes back to 0 because the frames of the new round are counted
    // from its start.
    case k_EMsgWatchingReq_Round:
        slot.m_Request = Slot::kRequestRoundData;
        slot.m_RequestedRound = value;
        slot.m_FrameValue = 0;
        slot.m_NextFrame = 0;
        return;
    // The request itself does not change here: SendRoundData is what switches the slot to frame
    // data. Any value but the stream start asks for one chunk again and leaves the stream's own
    // position alone.
    case k_EMsgWatchingReq_Frame:
        if (value != kStreamStartFrame) {
            QueueResend(slot, value);
            return;
        }
        // A new stream: chunks of the stream before are not asked for any
        // more.
        slot.m_ResendFrames.clear();
        slot.m_FrameValue = kStreamStartFrame;
        slot.m_NextFrame = 0;
        return;
    case k_EMsgWatchingReq_CharaSelectAdvanceData: slot.m_Request = Slot::kRequestCharaSelectAdvance; return;
    case k_EMsgWatchingReq_OrderSelectAdvanceData: slot.m_Request = Slot::kRequestOrderSelectAdvance; return;
    default: break;
    }
    const std::int32_t request =
        type == k_EMsgWatchingReq_CharaSelect ? Slot::kRequestCharaSelectFrames : Slot::kRequestOrderSelectFrames;
    // For a scene already being streamed, a frame number asks for a resend. For another scene it
    // starts the stream there: a first request with 40 sets the next frame to 40, and a later 20
    // for the same scene is only queued, so the stream goes on from where it was.
    if (slot.m_Request == request && value != kStreamStartFrame) {
        QueueResend(slot, value);
        return;
    }
    slot.m_Request = request;
    // Resends still queued belong to the stream being replaced and would mix its frames into the
    // new one.
    slot.m_ResendFrames.clear();
    slot.m_FrameValue = value;
    slot.m_NextFrame = value == kStreamStartFrame ? 0 : value;
}

// Puts the shared select state back to its start; the slots' own requests are not touched.
// Emptying the member table matters for the next match, because DoPushWatchGame_SelectMember fills
// only entries whose avatar id is -1 and would refuse new members while old ones remain.
void WatchGameHost::Reset()
{
    m_Layer.m_WatchHostState.Reset();
    m_Layer.m_WatchSelectMembers.Reset();
    m_Layer.m_Watch.m_Watcher.SetStartBattlePhase(OnlineWatchGameState::kPhaseNone);
}

} // namespace application
