// The watcher's requests and what it does with the answers: each request
// prepares the one receive buffer its answer may fill, each answer is
// checked for its sender, length and ranges before anything is stored,
// and what is stored goes into the replay record, the select-scene words
// and the received-frame flags the checks read.

#include "app/online/match/WatchGameWatcher.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/match/OnlineMessageTypeId.h"
#include "app/online/match/WatchGameSlot.h"
#include "app/onlinebase/OnlineClock.h"
#include "app/onlinebase/OnlineWireBytes.h"
#include "app/replay/ReplayFile.h"
#include "app/script/GameRandom.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

using State = OnlineWatchGameState;
using namespace watch_game_data;

// Byte offset, from the start of the message, of the 32-bit value that the phase, last-frame and
// last-round answers carry. The avatar number of a select-member entry lies at the same offset.
constexpr std::size_t kValueAt = 40;
// Serves both as the largest last frame an answer may give and as the exclusive end of a chunk, so
// 9120 passes as a last frame but not as the start of a chunk.
constexpr std::int32_t kLastFrameLimit = ReplayRecord::kFramesPerSide;
// The count of rounds, accepted as a final round, while OnRoundData takes an index only below it:
// 5 passes here, 4 is the highest there.
constexpr std::int32_t kFinalRoundLimit = ReplayRecord::kRoundCount;

// Type 48's select-member entry.
constexpr std::size_t kAvatarAt = 40;
constexpr std::size_t kColorAt = 44;
// From here on the fields are single bytes: the colour fills offsets 44 to 47, then come the
// colour data, the alternative flag and the entry number.
constexpr std::size_t kColorDataAt = 48;
constexpr std::size_t kAlternativeAt = 49;
constexpr std::size_t kEntryAt = 50;
constexpr std::int32_t kLastAvatar = OnlineTeamEntry::kLastCharacter;
constexpr std::int32_t kLastColor = OnlineTeamEntry::kLastColorVariation;
// Colour variations from this one are custom colour slots.
constexpr std::int32_t kFirstCustomColor = 10;

// What a request sends and what its answer fills.
struct RequestKind {
    // The message type the request goes out with. The answer comes back under a different type,
    // m_DataType, and TakeIntoBuffer compares against that one.
    std::uint8_t m_Message = 0;
    std::uint8_t m_DataType = 0;
    // Size of the data after the header, not of the whole message. It becomes m_Expected, which
    // TakeIntoBuffer compares with the part that DataOf cuts out.
    std::size_t m_Size = 0;
    // The request carries the index.
    bool m_FlgIndexed = false;
};

std::optional<RequestKind> FindRequestKind(std::int32_t kind)
{
    // The round kinds form one contiguous range and share a single request message, so they are
    // matched as a range before the switch, and the index sent along tells which round is meant.
    if (kind >= WatchGameWatcher::kKindFirstRound && kind <= WatchGameWatcher::kKindLastRound) {
        return RequestKind{k_EMsgWatchingReq_Round, k_EMsgWatchingData_Round, WatchRoundData::kSize, true};
    }
    switch (kind) {
    case WatchGameWatcher::kKindStart:
        return RequestKind{k_EMsgLobbyWatchingOffer, k_EMsgWatchingData_Start, WatchStartData::kSize, false};
    case WatchGameWatcher::kKindCharaSelectAdvance:
        return RequestKind{k_EMsgWatchingReq_CharaSelectAdvanceData, k_EMsgWatchingData_CharaSelectAdvanceData,
                           WatchCharaSelectAdvanceData::kSize, false};
    case WatchGameWatcher::kKindCharaSelectFrames:
        // Both select scenes are answered with the same data type, so the prepared buffer cannot
        // tell them apart. OnSelectSceneFrames goes by the scene number inside the answer.
        return RequestKind{k_EMsgWatchingReq_CharaSelect, k_EMsgWatchingData_SelectFrame, WatchSelectSceneFrames::kSize,
                           true};
    case WatchGameWatcher::kKindOrderSelectAdvance:
        return RequestKind{k_EMsgWatchingReq_OrderSelectAdvanceData, k_EMsgWatchingData_OrderSelectAdvanceData,
                           WatchOrderSelectAdvanceData::kSize, false};
    case WatchGameWatcher::kKindOrderSelectFrames:
        return RequestKind{k_EMsgWatchingReq_OrderSelect, k_EMsgWatchingData_SelectFrame, WatchSelectSceneFrames::kSize,
                           true};
    case WatchGameWatcher::kKindFrames:
        return RequestKind{k_EMsgWatchingReq_Frame, k_EMsgWatchingData_Frame, WatchFrameData::kSize, true};
    default: return std::nullopt;
    }
}

// The whole message size of a data type (56 to 61); 0 for another type.
std::size_t MessageSizeOf(std::uint8_t type)
{
    // These sizes include the header, unlike the kSize values in FindRequestKind. A new data type
    // needs an entry here as well as in the switch of HandleData, or its messages are refused for
    // their length.
    switch (type) {
    case k_EMsgWatchingData_Start: return WatchStartData::kMessageSize;
    case k_EMsgWatchingData_Round: return WatchRoundData::kMessageSize;
    case k_EMsgWatchingData_Frame: return WatchFrameData::kMessageSize;
    case k_EMsgWatchingData_CharaSelectAdvanceData: return WatchCharaSelectAdvanceData::kMessageSize;
    case k_EMsgWatchingData_OrderSelectAdvanceData: return WatchOrderSelectAdvanceData::kMessageSize;
    case k_EMsgWatchingData_SelectFrame: return WatchSelectSceneFrames::kMessageSize;
    default: return 0;
    }
}

// A chunk of `count` frames from `start` lies within a round or scene.
bool IsChunkInRange(std::int32_t start, std::int32_t count)
{
    // The count is bounded first, so the subtraction cannot overflow, which adding start and count
    // could with a large start from the wire. With a limit of 9120, one frame from 9119 fits and
    // one frame from 9120 does not.
    return count >= 1 && count <= kChunkFrames && start >= 0 && start <= kLastFrameLimit - count;
}

// The handler names the answers are logged under.
const char* HandlerName(std::uint8_t type)
{
    switch (type) {
    case k_EMsgWatching_StartBattlePhase: return "OnMsgResWatching_StartBattlePhase";
    case k_EMsgWatching_SelectAvatarData: return "OnMsgResWatching_SelectAvatarData";
    case k_EMsgWatching_LastFrame: return "OnMsgResWatching_LastFrame";
    default: return "OnMsgResWatching_LastRound";
    }
}

// The message must be at least kDataOffset bytes long, which subspan does not check. HandleData
// has compared the whole length with the type's size before a handler calls this.
std::span<const std::uint8_t> DataOf(std::span<const std::uint8_t> message) { return message.subspan(kDataOffset); }

} // namespace

// The state belongs to the matching layer and the watcher only refers to it, so even a const
// method hands out a reference that can be written through.
OnlineWatchGameState& WatchGameWatcher::State() const { return m_Layer.m_Watch.m_Watcher; }

// ----- Requests ------------------------------------------------------------------------------------------

std::int32_t WatchGameWatcher::SendReqWatchGameData(std::int32_t kind, std::int32_t index)
{
    // Returns the data size the answer should have, or 0 for an unknown kind. In that case nothing
    // is sent and the buffer prepared for an earlier request stays as it was.
    const std::optional<RequestKind> request = FindRequestKind(kind);
    if (!request) {
        halde::DebugLogPrintf("[SendReqWatchGameData] not found type. type(%d) index(%d)\n", kind, index);
        return 0;
    }
    halde::DebugLogPrintf("[SendReqWatchGameData] type(%d) index(%d)\n", kind, index);
    // A round request of index 0 asks for the round of its kind.
    std::int32_t value = index;
    // The first round kind minus one less than itself gives 1, the next kind gives 2. Rounds in
    // requests therefore count from 1, while the round index in the answer is accepted from 0.
    if (request->m_Message == k_EMsgWatchingReq_Round && index == 0) value = kind - (kKindFirstRound - 1);
    // Prepared before the request goes out, so that the answer finds its buffer. There is just one
    // buffer: a new request replaces the type and size expected so far, and a late answer of
    // another type is then dropped by TakeIntoBuffer.
    State().m_Receive = OnlineWatchGameState::ReceiveBuffer{request->m_DataType, request->m_Size, 0};
    m_Layer.SendLobbyChatToMember(request->m_Message, m_Layer.m_LobbyState.m_WatchedMemberNo, {},
                                  request->m_FlgIndexed ? value : 0);
    return static_cast<std::int32_t>(request->m_Size);
}

// ----- Lobby chat answers -----------------------------------------------------------------------------------

void WatchGameWatcher::Refuse(std::int32_t senderNo, std::uint8_t type, const char* fault)
{
    // snprintf cuts the text to what fits in the buffer and still terminates it, so a long fault
    // description is shortened in the log rather than written past the end.
    char text[128];
    std::snprintf(text, sizeof text, "[WatchGameWatcher] type %d from member %d refused: %s", type, senderNo, fault);
    m_Layer.m_WatchThreads.LogDroppedOnce(senderNo, type, text);
}

void WatchGameWatcher::HandleAnswer(std::uint8_t type, std::int32_t senderNo, std::span<const std::uint8_t> message)
{
    // The sender is checked before the message is read, so an answer from a member other than the
    // watched one changes nothing in the watch state.
    if (!m_Layer.m_WatchThreads.IsFromWatchedMember(HandlerName(type), type, senderNo)) return;
    m_Layer.Trace(HandlerName(type));
    // Read once for all types. For a select-member entry these bytes are the avatar number, which
    // OnSelectAvatarData reads again itself together with the other fields.
    const auto value = static_cast<std::int32_t>(online_wire::ReadU32(message, kValueAt));
    switch (type) {
    case k_EMsgWatching_StartBattlePhase: OnStartBattlePhase(value); return;
    case k_EMsgWatching_SelectAvatarData: OnSelectAvatarData(message); return;
    case k_EMsgWatching_LastFrame:
        // The value was read unsigned and cast to signed, so a number with its top bit set arrives
        // negative and fails the first comparison.
        if (value < 0 || value > kLastFrameLimit) {
            Refuse(senderNo, type, "a last frame outside 0 to 9120");
            return;
        }
        OnLastFrame(value);
        return;
    case k_EMsgWatching_LastRound:
        if (value < 0 || value > kFinalRoundLimit) {
            Refuse(senderNo, type, "a final round outside 0 to 5");
            return;
        }
        OnLastRound(value);
        return;
    default: return;
    }
}

void WatchGameWatcher::OnStartBattlePhase(std::int32_t phase)
{
    // Without a current slot the phase is not stored and no data is requested; the watch data are
    // initialised instead.
    WatchGameSlot* slot = FindCurrentSlot();
    if (slot == nullptr) {
        halde::DebugLogPrintf("[OnMsgResWatching_StartBattlePhase] pData(%d) null InitWatchGameData\n",
                              m_Layer.m_Watch.m_CurrentThreadNo);
        m_Layer.InitWatchGameData();
        return;
    }
    // Set before the switch, so a phase that is none of the three known ones is passed on here
    // too, although it then leaves the stage alone and sends no request.
    State().SetStartBattlePhase(phase);
    std::int32_t kind = 0;
    // Stays at -1 for the battle phase, which has no select frames to ask the slot for; the test
    // after the send then skips the slot.
    std::int32_t request = -1;
    switch (phase) {
    case State::kPhaseBattle:
        halde::DebugLogPrintf("[OnMsgResWatching_StartBattlePhase] Battle Start\n");
        kind = kKindStart;
        break;
    case State::kPhaseCharaSelect:
        halde::DebugLogPrintf("[OnMsgResWatching_StartBattlePhase] CharaSelect Start\n");
        kind = kKindCharaSelectAdvance;
        request = WatchGameSlot::kRequestCharaSelectFrames;
        break;
    case State::kPhaseOrderSelect:
        halde::DebugLogPrintf("[OnMsgResWatching_StartBattlePhase] OrderSelect Start\n");
        kind = kKindOrderSelectAdvance;
        request = WatchGameSlot::kRequestOrderSelectFrames;
        break;
    default: halde::DebugLogPrintf("[OnMsgResWatching_StartBattlePhase] Failed.(%d)\n", phase); return;
    }
    // The stage is the kind asked for.
    State().SetStage(kind);
    // The stage has to be set by now, because OnStartData drops a start block that arrives in any
    // other stage. Index 0 is enough, since none of the three kinds chosen above carries an index.
    SendReqWatchGameData(kind, 0);
    if (request < 0) return;
    // Taken only around the write of m_Request, after the send, so the slot is not held locked
    // while the message goes out.
    std::lock_guard lock(slot->m_Mutex);
    slot->m_Request = request;
}

void WatchGameWatcher::OnSelectAvatarData(std::span<const std::uint8_t> message)
{
    // The message must reach past offset 50, because the entry number is read before the range
    // checks.
    const std::uint8_t entry = message[kEntryAt];
    const auto avatar = static_cast<std::int32_t>(online_wire::ReadU32(message, kAvatarAt));
    const auto color = static_cast<std::int32_t>(online_wire::ReadU32(message, kColorAt));
    // Splits the flat entry number into side and position: the first kTeamSize entries are side 0,
    // and entry kTeamSize is side 1, position 0. Both serve the log line only; the table and the
    // flags are indexed by the flat entry.
    const int side = entry < ReplayRecord::kTeamSize ? 0 : 1;
    const int position = entry % ReplayRecord::kTeamSize;
    halde::DebugLogPrintf("[OnMsgResWatching_SelectAvatarData] avatarData[%d][%d] = (%d)\n", side, position, avatar);
    // An avatar of -1 is accepted and stored, while a colour must be at least 0. The entry check
    // matters most, since the entry indexes both the member table and the slot's flags below.
    if (entry >= kEntryCount || avatar < -1 || avatar > kLastAvatar || color < 0 || color > kLastColor) {
        Refuse(m_Layer.m_LobbyState.m_WatchedMemberNo, k_EMsgWatching_SelectAvatarData,
               "a select member outside its ranges");
        return;
    }
    WatchGameSlot* slot = FindCurrentSlot();
    if (slot == nullptr) {
        halde::DebugLogPrintf("[OnMsgResWatching_SelectAvatarData] pData(%d) null \n",
                              m_Layer.m_Watch.m_CurrentThreadNo);
        return;
    }
    {
        WatchSelectMemberTable& table = m_Layer.m_WatchSelectMembers;
        // The inner block releases the table's mutex before the slot's is taken, so the two are
        // not held together here and no lock order arises between them.
        std::lock_guard lock(table.m_Mutex);
        table.m_Entries[entry] = WatchSelectMember{avatar, color, message[kColorDataAt], message[kAlternativeAt]};
    }
    // The flag is raised after the entry has been written, so whoever sees it set under this mutex
    // finds the member's data already in the table.
    std::lock_guard lock(slot->m_SelectMutex);
    slot->m_SelectFlags[entry] = true;
}

void WatchGameWatcher::OnLastFrame(std::int32_t lastFrame)
{
    // The answer does not say what its frame number refers to. The current stage decides: a select
    // scene's counters in the two select stages, otherwise those of the round in m_RoundIndex.
    const std::int32_t stage = State().GetStage().m_Stage;
    if (stage == State::kStageCharaSelect || stage == State::kStageOrderSelect) {
        const bool chara = stage == State::kStageCharaSelect;
        OnlineWatchGameState::SceneFrames frames = State().GetSelectFrames(chara);
        halde::DebugLogPrintf("[OnMsgResWatching_LastFrame] confirmFrame(%d) lastFrame(%d)\n", frames.m_Confirmed,
                              lastFrame);
        frames.m_Last = lastFrame;
        // Works on a copy that takes effect with the set call below. With 120 frames confirmed and
        // a last frame of 95 the count falls to 95; with 60 confirmed it stays at 60.
        frames.m_Confirmed = std::min(frames.m_Confirmed, lastFrame);
        State().SetSelectFrames(chara, frames);
    } else {
        const std::int32_t round = State().m_RoundIndex;
        OnlineWatchGameState::SceneFrames frames = State().GetRoundFrames(round);
        halde::DebugLogPrintf("[OnMsgResWatching_LastFrame] round(%d) == -1: confirmFrame(%d) lastFrame(%d)\n", round,
                              frames.m_Confirmed, lastFrame);
        frames.m_Last = lastFrame;
        // The round's last chunk may be short: what arrived ends at the
        // last frame.
        frames.m_Confirmed = std::min(frames.m_Confirmed, lastFrame);
        State().SetRoundFrames(round, frames);
    }
    // The chunk after the last frame ends the gap search there.
    const std::size_t chunk = static_cast<std::size_t>(lastFrame / kChunkFrames) + 1;
    // A last frame of 2 * kChunkFrames + 5 marks chunk 3. The test keeps the index within the
    // flags when the last frame lies near the limit. A chunk marked here counts as received, so
    // data arriving for it later are skipped by the store methods.
    if (chunk < State::kChunkCount) State().m_ReceivedChunks.set(chunk);
}

void WatchGameWatcher::OnLastRound(std::int32_t finalRound)
{
    {
        // The final round goes to the layer's watch replays under their own mutex, not into the
        // replay record; the lock ends before the log line.
        std::lock_guard lock(m_Layer.m_WatchGameReplays.GetMutex());
        m_Layer.m_WatchGameReplays.SetFinalRound(finalRound);
    }
    halde::DebugLogPrintf("[OnMsgResWatching_LastRound] WatchGame reserve Finish. final_round = %d\n", finalRound);
}

// ----- Data messages -----------------------------------------------------------------------------------------

void WatchGameWatcher::HandleData(std::span<const std::uint8_t> message)
{
    const std::uint8_t type = message[OnlineMessageHeader::kTypeOffset];
    // Data messages reach this method without a sender number, so refusals are logged against the
    // member being watched.
    const std::int32_t sender = m_Layer.m_LobbyState.m_WatchedMemberNo;
    // Its header total already equals the received length.
    if (message.size() != MessageSizeOf(type)) {
        Refuse(sender, type, "a length other than its type's size");
        return;
    }
    // Types without a case cannot get here: MessageSizeOf gives 0 for them, and a message whose
    // type byte could be read is longer than that.
    switch (type) {
    case k_EMsgWatchingData_Start: OnStartData(message); return;
    case k_EMsgWatchingData_Round: OnRoundData(message); return;
    case k_EMsgWatchingData_Frame: OnFrameData(message); return;
    case k_EMsgWatchingData_CharaSelectAdvanceData: OnCharaSelectAdvanceData(message); return;
    case k_EMsgWatchingData_OrderSelectAdvanceData: OnOrderSelectAdvanceData(message); return;
    case k_EMsgWatchingData_SelectFrame: OnSelectSceneFrames(message); return;
    default: return;
    }
}

bool WatchGameWatcher::TakeIntoBuffer(std::uint8_t type, std::span<const std::uint8_t> data)
{
    OnlineWatchGameState::ReceiveBuffer& buffer = State().m_Receive;
    // Accepts data only if the last request asked for this type and size. The type is left in
    // place afterwards, so one frames request can be followed by many chunks, each passing this
    // same check.
    if (buffer.m_Type != type || data.size() != buffer.m_Expected) {
        halde::DebugLogPrintf("[OnMsgNtfWatchingData_Start] exchange data buffer not prepared. %d\n",
                              static_cast<int>(MessageSizeOf(type)));
        return false;
    }
    // Only the length is noted here. The contents are kept by the caller in the state member for
    // its type.
    buffer.m_Length = data.size();
    return true;
}

void WatchGameWatcher::OnStartData(std::span<const std::uint8_t> message)
{
    halde::DebugLogPrintf("[OnMsgNtfWatchingData_Start] recv size(%d)\n", static_cast<int>(message.size()));
    const std::int32_t stage = State().GetStage().m_Stage;
    // Once the first start block is taken the stage moves to the first round, so a repeated block
    // ends here and cannot set up the record a second time.
    if (stage != State::kStageStart) {
        if (stage == State::kStageFirstRound) {
            halde::DebugLogPrintf("[OnMsgNtfWatchingData_Start] different! reqDataType(Round1)\n");
        } else {
            halde::DebugLogPrintf("[OnMsgNtfWatchingData_Start] different! reqDataType(%d)\n", stage);
        }
        return;
    }
    if (!TakeIntoBuffer(k_EMsgWatchingData_Start, DataOf(message))) return;
    const std::optional<WatchStartData> data = WatchStartData::Read(DataOf(message));
    if (!data) return;
    State().m_StartData = *data;
    halde::DebugLogPrintf("[OnMsgNtfWatchingData_Start] data reserve\n");
    // The record answers as a watched one from here on.
    State().m_WatchGameState.store(1, std::memory_order_release);
    // Has to come before SetReplayData(5), which stores nothing while there is no record.
    ReplayFile::GetInstance().InitRecord();
    SetReplayData(5);
    // Set before the request is sent, because OnRoundData takes a round block only in one of the
    // round stages.
    State().SetStage(State::kStageFirstRound);
    SendReqWatchGameData(kKindFirstRound, 1);
}

void WatchGameWatcher::OnRoundData(std::span<const std::uint8_t> message)
{
    halde::DebugLogPrintf("[OnMsgNtfWatchingData_Round] recv size(%d)\n", static_cast<int>(message.size()));
    const std::int32_t stage = State().GetStage().m_Stage;
    if (stage < State::kStageFirstRound || stage > State::kStageLastRound) {
        if (stage == State::kStageFrames) {
            halde::DebugLogPrintf("[OnMsgNtfWatchingData_Round] different! reqDataType(Frame)\n");
        } else {
            halde::DebugLogPrintf("[OnMsgNtfWatchingData_Round] different! reqDataType(%d)\n", stage);
        }
        return;
    }
    const std::optional<WatchRoundData> data = WatchRoundData::Read(DataOf(message));
    // An unreadable block and an index out of range are refused alike, before the receive buffer
    // is touched. The empty case is tested first, so the index is read only from a block that
    // exists.
    if (!data || data->m_RoundIndex < 0 || data->m_RoundIndex >= ReplayRecord::kRoundCount) {
        Refuse(m_Layer.m_LobbyState.m_WatchedMemberNo, k_EMsgWatchingData_Round, "a round index outside 0 to 4");
        return;
    }
    if (!TakeIntoBuffer(k_EMsgWatchingData_Round, DataOf(message))) return;
    State().m_RoundData = *data;
    halde::DebugLogPrintf("[OnMsgNtfWatchingData_Round] data reserve. round = %d\n", data->m_RoundIndex);
    // Stores the header and sets m_RoundIndex, which must happen before frames are requested:
    // StoreFrameData files each key under that round.
    SetReplayData(6);
    // Leaves the round stages, so another copy of the round block is dropped by the stage check
    // above.
    State().SetStage(State::kStageFrames);
    SendReqWatchGameData(kKindFrames, kStreamStart);
}

void WatchGameWatcher::OnFrameData(std::span<const std::uint8_t> message)
{
    const std::optional<WatchFrameData> data = WatchFrameData::Read(DataOf(message));
    // The stage is not checked here. The prepared buffer type filters out unrequested chunks, and
    // this range check lets StoreFrameData use start and count as indexes without testing their
    // upper bounds again.
    if (!data || !IsChunkInRange(data->m_StartFrame, data->m_Count)) {
        Refuse(m_Layer.m_LobbyState.m_WatchedMemberNo, k_EMsgWatchingData_Frame, "a chunk outside the frames");
        return;
    }
    if (!TakeIntoBuffer(k_EMsgWatchingData_Frame, DataOf(message))) return;
    State().m_FrameData = *data;
    SetReplayData(7);
}

void WatchGameWatcher::OnCharaSelectAdvanceData(std::span<const std::uint8_t> message)
{
    const std::optional<WatchCharaSelectAdvanceData> data = WatchCharaSelectAdvanceData::Read(DataOf(message));
    if (!data) return;
    // A watcher that joins after the select scenes gets this block before
    // the start data: it keeps the teams, colours and the seed, and still
    // waits for the start data.
    if (State().GetStage().m_Stage == State::kStageStart && State().m_Receive.m_Type == k_EMsgWatchingData_Start) {
        // Bypasses TakeIntoBuffer on purpose of the order described above: the buffer stays
        // prepared for the start data and the stage is unchanged, so the start block is still
        // accepted when it comes.
        State().m_CharaSelectAdvance = *data;
        StoreCharaSelectAdvance();
        return;
    }
    if (!TakeIntoBuffer(k_EMsgWatchingData_CharaSelectAdvanceData, DataOf(message))) return;
    State().m_CharaSelectAdvance = *data;
    SetReplayData(1);
    // The stage must be the select scene's before its last frame is announced, since OnLastFrame
    // picks the counters by stage.
    State().SetStage(State::kStageCharaSelect);
    SendReqWatchGameData(kKindCharaSelectFrames, kStreamStart);
}

void WatchGameWatcher::OnOrderSelectAdvanceData(std::span<const std::uint8_t> message)
{
    const std::optional<WatchOrderSelectAdvanceData> data = WatchOrderSelectAdvanceData::Read(DataOf(message));
    // An unreadable block stops at the first test, so the buffer's length is only set for data
    // that can be stored.
    if (!data || !TakeIntoBuffer(k_EMsgWatchingData_OrderSelectAdvanceData, DataOf(message))) return;
    State().m_OrderSelectAdvance = *data;
    SetReplayData(3);
    State().SetStage(State::kStageOrderSelect);
    SendReqWatchGameData(kKindOrderSelectFrames, kStreamStart);
}

void WatchGameWatcher::OnSelectSceneFrames(std::span<const std::uint8_t> message)
{
    const std::optional<WatchSelectSceneFrames> data = WatchSelectSceneFrames::Read(DataOf(message));
    // False when nothing could be read, so the range check that follows never looks into an empty
    // result.
    const bool scene = data && (data->m_Scene == kSceneCharaSelect || data->m_Scene == kSceneOrderSelect);
    if (!scene || !IsChunkInRange(data->m_StartFrame, data->m_Count)) {
        Refuse(m_Layer.m_LobbyState.m_WatchedMemberNo, k_EMsgWatchingData_SelectFrame,
               "a select chunk outside its ranges");
        return;
    }
    if (!TakeIntoBuffer(k_EMsgWatchingData_SelectFrame, DataOf(message))) return;
    State().m_SelectFrames = *data;
    // The scene named in the message picks the destination, not the current stage: 2 fills the
    // character-select words, 4 the order-select words.
    SetReplayData(data->m_Scene == kSceneCharaSelect ? 2 : 4);
}

// ----- Storing -----------------------------------------------------------------------------------------------

void WatchGameWatcher::SetReplayData(std::int32_t kind)
{
    // The kinds here are separate numbers from the request kinds: 1 and 3 are the advance blocks,
    // 2 and 4 select frames, 5 the start, 6 a round, 7 battle frames. The chunk kinds 2, 4 and 7
    // arrive repeatedly and are left out of the log.
    const bool selectFrames = kind == 2 || kind == 4;
    if (!selectFrames && kind != 7) halde::DebugLogPrintf("[SetReplayData] (%d)\n", kind);
    // Select frames go into the scene words and need no record, so they are handled before the
    // record is looked for.
    if (selectFrames) {
        StoreSelectFrames(kind == 2);
        return;
    }
    // The seed does not wait for a record: the select scenes play before
    // the watcher has one, and the battle must start from it.
    if (kind == 1) {
        StoreCharaSelectAdvance();
        return;
    }
    {
        ReplayFile& replay = ReplayFile::GetInstance();
        // Held for this check only. The store methods take the same mutex themselves, so keeping
        // it across the switch would lock it twice on one thread; they also look the record up
        // again, as it may have changed in between.
        std::lock_guard lock(replay.GetRecordMutex());
        if (replay.GetRecord() == nullptr) return;
    }
    switch (kind) {
    // Nothing is copied for the order-select block: it was already placed in m_OrderSelectAdvance
    // by the caller.
    case 3: halde::DebugLogPrintf("[SetReplayData] m_WatchOrderSelectDataRecv\n"); return;
    case 5: StoreStartData(); return;
    case 6: StoreRoundData(); return;
    case 7: StoreFrameData(); return;
    default: return;
    }
}

void WatchGameWatcher::StoreCharaSelectAdvance()
{
    const std::uint32_t seed = State().m_CharaSelectAdvance.m_RandomSeed;
    SeedGameRandom(seed);
    m_Layer.AgreeBattleSeed(seed);
}

// Custom colours travel unpacked in the start data and packed in the
// advance data, where the figures read them: a member with a custom colour
// slot (variation 10 to 14) of a character 0 to 37 has its set packed there.
void WatchGameWatcher::PackStartColors()
{
    OnlineWatchGameState& state = State();
    const WatchStartData& data = state.m_StartData;
    for (std::size_t entry = 0; entry < data.m_Teams.size(); ++entry) {
        const ReplayRecord::TeamEntry& member = data.m_Teams[entry];
        // The variation comes from the peer as any 32-bit value: the slot
        // is taken in 64 bits, so that the lowest values cannot overflow.
        const std::int64_t slot = std::int64_t{member.m_ColorVariation} - kFirstCustomColor;
        // Variation 12 gives slot 2 and is packed; variation 9 gives -1 and is skipped, as is an
        // entry with a negative avatar. Both numbers index the colour table below, so they must be
        // in range by then.
        if (member.m_AvatarID < 0 || member.m_AvatarID > kLastAvatar || slot < 0 ||
            slot >= GamePlayerData::kColorSlotCount) {
            continue;
        }
        CustomizeColor color;
        for (std::size_t i = 0; i < color.m_Values.size(); ++i) {
            // Keeps the low five bits, so each value lies in 0 to 31: 37 becomes 5. The cast to
            // unsigned comes first, which makes the result well defined for negative input too.
            color.m_Values[i] = static_cast<std::uint32_t>(member.m_CustomColors[i]) & 0x1Fu;
        }
        color.m_FlgAlternative = member.m_FlgAlternativeColor != 0;
        SelectData& side = state.m_CharaSelectAdvance.m_Sides[entry / ReplayRecord::kTeamSize];
        // Indexed by character and slot, not by team position. If two members of one side use the
        // same character and slot, the later entry's colours remain; other sets from the advance
        // data are left untouched.
        side.m_Colors[static_cast<std::size_t>(member.m_AvatarID)][static_cast<std::size_t>(slot)] =
            PackCustomizeColor(color);
    }
}

// The names of the first listed pair that holds the watched member; none
// when no pair does.
std::optional<std::array<std::string, 2>> WatchGameWatcher::WatchedPlayerNames() const
{
    const auto& pairs = m_Layer.m_Members.m_MatchList.m_MatchIdList;
    const std::int32_t watched = m_Layer.m_LobbyState.m_WatchedMemberNo;
    const auto holds = [watched](const LobbyMatchList::Pair& pair) {
        return pair.m_First == watched || pair.m_Second == watched;
    };
    const auto pair = std::find_if(pairs.begin(), pairs.end(), holds);
    if (pair == pairs.end()) return std::nullopt;
    const auto nameOf = [this](std::int32_t memberNo) {
        // Member numbers count from 1 and the table from 0. A number outside the table gives an
        // empty name, so the other player's name can still be used.
        if (memberNo < 1 || memberNo > OnlineMatchingMemberTable::kSlotCount) return std::string();
        const auto& name = m_Layer.m_Members.m_MemberInfo[static_cast<std::size_t>(memberNo - 1)].m_PlayerName;
        // The stored name may fill its array without a terminator, so the search for the end is
        // limited to the array's size.
        return std::string(name.data(), strnlen(name.data(), name.size()));
    };
    // Keeps the order of the pair, whichever of the two is being watched: the first becomes player
    // 0 in the record and the second player 1.
    return std::array<std::string, 2>{nameOf(pair->m_First), nameOf(pair->m_Second)};
}

void WatchGameWatcher::StoreStartData()
{
    PackStartColors();
    const WatchStartData& data = State().m_StartData;
    const int roundTime = RoomOption::GetRoundTimeSeconds(m_Layer.m_Room.m_RoomOption.m_RoundTime);
    // The names and the round time are gathered before the record is locked, so the lock covers
    // only the writes into it.
    const std::optional<std::array<std::string, 2>> names = WatchedPlayerNames();
    ReplayFile& replay = ReplayFile::GetInstance();
    std::lock_guard lock(replay.GetRecordMutex());
    ReplayRecord* record = replay.GetRecord();
    if (record == nullptr) return;
    // The view is given its length explicitly because the stage id is a character array that need
    // not end in a terminator; the log line limits its print to four characters for the same
    // reason.
    record->SetStageId(std::string_view(data.m_StageId.data(), data.m_StageId.size()));
    halde::DebugLogPrintf("[SetReplayData] r.stage_id(%.4s)\n", data.m_StageId.data());
    for (std::size_t entry = 0; entry < data.m_Teams.size(); ++entry) {
        record->SetTeamEntry(static_cast<int>(entry / ReplayRecord::kTeamSize),
                             static_cast<int>(entry % ReplayRecord::kTeamSize), data.m_Teams[entry]);
    }
    // The round time comes from the room's options, not from the start block.
    record->SetRoundTime(roundTime);
    // When no listed pair holds the watched member, the record keeps the names it had; everything
    // else has been stored by then.
    if (!names) return;
    record->SetPlayerName(0, (*names)[0]);
    record->SetPlayerName(1, (*names)[1]);
}

void WatchGameWatcher::StoreRoundData()
{
    const WatchRoundData& data = State().m_RoundData;
    if (data.m_RoundIndex < 0 || data.m_RoundIndex >= ReplayRecord::kRoundCount) return;
    // Set even if no record turns up below. StoreFrameData and OnLastFrame both take their round
    // from here.
    State().m_RoundIndex = data.m_RoundIndex;
    {
        ReplayFile& replay = ReplayFile::GetInstance();
        std::lock_guard lock(replay.GetRecordMutex());
        ReplayRecord* record = replay.GetRecord();
        if (record == nullptr) return;
        // The final round follows the newest round received, so it is moved on again with each
        // further round header.
        record->SetFinalRound(data.m_RoundIndex);
        record->WriteRoundHeader(data.m_RoundIndex, data.m_Header);
    }
    // Reached only after the header was written, and called once the record's lock is released.
    MarkWatchStarted("m_flgWatchGameStart true ROUND");
}

void WatchGameWatcher::StoreFrameData()
{
    OnlineWatchGameState& state = State();
    const WatchFrameData& data = state.m_FrameData;
    const auto chunk = static_cast<std::size_t>(data.m_StartFrame / kChunkFrames);
    // A chunk is known by its start frame alone, so a second one starting in the same stretch of
    // kChunkFrames frames is skipped, even if the first was short.
    if (data.m_Count < 1 || chunk >= State::kChunkCount || state.m_ReceivedChunks.test(chunk)) return;
    {
        ReplayFile& replay = ReplayFile::GetInstance();
        std::lock_guard lock(replay.GetRecordMutex());
        ReplayRecord* record = replay.GetRecord();
        if (record == nullptr) return;
        for (int side = 0; side < ReplayRecord::kSideCount; ++side) {
            const auto s = static_cast<std::size_t>(side);
            for (std::size_t i = 0; i < data.m_Count; ++i) {
                // Any nonzero flag byte is stored as 1, so the record holds only 0 or 1 whatever
                // the sender used.
                const KeyOperation key{data.m_Words[s][i], static_cast<std::uint8_t>(data.m_Flags[s][i] != 0)};
                record->WriteKeyOperation(state.m_RoundIndex, side, data.m_StartFrame + static_cast<int>(i), key);
            }
        }
    }
    // Marked after the keys are written. If the record was missing the method has already
    // returned, and the chunk can still be stored when it arrives again.
    state.m_ReceivedChunks.set(chunk);
}

void WatchGameWatcher::StoreSelectFrames(bool charaSelect)
{
    OnlineWatchGameState& state = State();
    const WatchSelectSceneFrames& data = state.m_SelectFrames;
    const std::int32_t start = data.m_StartFrame;
    const std::int32_t count = data.m_Count;
    if (count < 1) return;
    bool resend = false;
    if (start != state.m_NextSelectStart) {
        halde::DebugLogPrintf("[SetReplayData] *!*! resend start_frame Change: count(%d) , start_frame(%d) "
                              "frameNum(%d)\n",
                              count, start, state.m_NextSelectStart);
        // Only affects logging. A start of 0 is not counted as a resend, and neither is a jump
        // forward; with 180 expected, a chunk from 60 is.
        resend = start != 0 && start < state.m_NextSelectStart;
    }
    // Follows whatever chunk came last, even one that turns out to be a duplicate: after a chunk
    // of 60 frames from 60, the next expected start is 120.
    state.m_NextSelectStart = start + count;
    const auto chunk = static_cast<std::size_t>(start / kChunkFrames);
    if (chunk >= State::kChunkCount) return;
    // A chunk sent again to fill a gap is not marked yet and is stored; one that already arrived
    // is dropped here, so its words are not overwritten.
    if (state.m_ReceivedChunks.test(chunk)) {
        halde::DebugLogPrintf("[SetReplayData] *!*! resend rerecv: start_frame(%d), \n", start);
        return;
    }
    {
        // Guards the words of both scenes; Reset clears them under the same mutex.
        std::lock_guard lock(state.m_SelectSceneMutex);
        OnlineWatchGameState::SelectWords& words =
            charaSelect ? *state.m_CharaSelectWords : *state.m_OrderSelectWords;
        for (std::size_t side = 0; side < words.size(); ++side) {
            for (std::int32_t i = 0; i < count; ++i) {
                const std::uint32_t word = data.m_Words[side][static_cast<std::size_t>(i)];
                words[side][static_cast<std::size_t>(start + i)] = word;
                if (resend) {
                    halde::DebugLogPrintf("[SetReplayData] Frame_Data ReSend: *!*! index(%d) recv(%d)\n", start + i,
                                          static_cast<int>(word));
                }
            }
        }
    }
    // Set once the words are in place, so a chunk marked as received has its data.
    state.m_ReceivedChunks.set(chunk);
}

void WatchGameWatcher::MarkWatchStarted(const char* line)
{
    // exchange returns the previous value, so only the call that turns the flag from false to true
    // writes the log line; later rounds return here until Reset clears it.
    if (m_Layer.m_flgWatchGameStart.exchange(true, std::memory_order_acq_rel)) return;
    halde::DebugLogPrintf("[WatchGameWatcher] %s\n", line);
}

// ----- Reset ---------------------------------------------------------------------------------------------------

void WatchGameWatcher::ClearExchangeBuffers()
{
    // The two advance blocks are not cleared here. Reset gives them their own "nothing chosen"
    // values, which differ in source from the plain defaults used below.
    OnlineWatchGameState& state = State();
    state.m_Receive = OnlineWatchGameState::ReceiveBuffer{};
    state.m_StartData = WatchStartData{};
    state.m_RoundData = WatchRoundData{};
    state.m_FrameData = WatchFrameData{};
    state.m_SelectFrames = WatchSelectSceneFrames{};
}

void WatchGameWatcher::Reset()
{
    OnlineWatchGameState& state = State();
    state.SetStage(State::kStageNone);
    state.SetStartBattlePhase(State::kPhaseNone);
    for (std::int32_t round = 0; round < State::kRoundCount; ++round) state.SetRoundFrames(round, {});
    state.SetSelectFrames(true, {});
    state.SetSelectFrames(false, {});
    state.m_RoundIndex = 0;
    // Flags left over from the previous match would make the store methods skip the new match's
    // chunks as duplicates.
    state.m_ReceivedChunks.reset();
    ClearExchangeBuffers();
    state.m_CharaSelectAdvance = OnlineWatchGameState::NoCharaSelect();
    state.m_OrderSelectAdvance = OnlineWatchGameState::NoOrder();
    {
        std::lock_guard lock(state.m_SelectSceneMutex);
        // Overwrites the words in place for both sides; the arrays themselves are kept.
        state.m_CharaSelectWords->fill({});
        state.m_OrderSelectWords->fill({});
    }
    // Matches a scene that begins at frame 0, so its first chunk is not logged as out of order.
    state.m_NextSelectStart = 0;
    state.m_PlaySpeed.store(1, std::memory_order_release);
    state.m_FlgPauseOfSelectScene.store(false, std::memory_order_release);
    state.m_FlgFrameCheckStop.store(false, std::memory_order_release);
    state.m_FlgRecvComplete = false;
    state.m_FlgWatchGameNotExist = false;
    m_Layer.m_flgWatchGameStart.store(false, std::memory_order_release);
    // Once the data of a watched match were set up, the record is known to
    // have been a watched one.
    std::int32_t expected = 1;
    // Only a state of 1, set by OnStartData, becomes -1. A watcher reset before any start data
    // keeps its value, and a second reset leaves -1 as it is.
    state.m_WatchGameState.compare_exchange_strong(expected, -1, std::memory_order_acq_rel);
}

} // namespace application
