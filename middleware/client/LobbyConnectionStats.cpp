// The lobby link's statistics requests: statistics, achievements, boards and
// shared files, each answered by its own answer kind under its request id;
// a shared file moves in chunks, ahead of its share and after a download's
// head.

#include "middleware/client/LobbyConnection.h"
#include "middleware/client/UserStatsRecords.h"
#include "middleware/client/lobby/LobbyWireRecords.h"

#include "middleware/client/LobbyConnectionDetail.h"

#include <type_traits>

namespace middleware::client {

using connection_detail::StatsPending;
using lobby::LobbyFrame;
using lobby::LobbyKind;

namespace {

// The wire request of a client request, and the kind that answers it.
struct WireRequest {
    // The one kind HandleStatsFrame accepts under this request's id, apart from file chunks.
    LobbyKind m_AnswerKind;
    std::vector<std::vector<std::uint8_t>> m_Frames; // chunks first, then the request
};

// Picks the branch by the request's type at compile time. Every frame of one request carries the
// same id, which ties chunks to their share and the answer to its call.
WireRequest Encode(const UserStatsRequest& request, std::uint32_t id)
{
    return std::visit(
        [id](const auto& r) -> WireRequest {
            using Request = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<Request, StatsFetchRequest>) {
                return {LobbyKind::StatsAnswer, {lobby::EncodeLobbyMessage(lobby::RequestStatsMessage{}, id)}};
            } else if constexpr (std::is_same_v<Request, StatsStoreRequest>) {
                lobby::StoreStatsMessage message;
                for (const auto& [name, value] : r.m_Stats) message.m_Stats.push_back({name, value});
                for (const std::string& name : r.m_Achievements) message.m_Achievements.push_back({name});
                return {LobbyKind::StoreStatsAnswer, {lobby::EncodeLobbyMessage(message, id)}};
            } else if constexpr (std::is_same_v<Request, BoardFindRequest>) {
                // A plain find sends only the name; the sort method and display type matter only
                // when the board may have to be created. Both forms are answered by a BoardAnswer.
                if (!r.m_FlgCreate) {
                    return {LobbyKind::BoardAnswer, {lobby::EncodeLobbyMessage(lobby::FindBoardMessage{r.m_Name}, id)}};
                }
                const lobby::FindOrCreateBoardMessage message{r.m_Name, r.m_SortMethod, r.m_DisplayType};
                return {LobbyKind::BoardAnswer, {lobby::EncodeLobbyMessage(message, id)}};
            } else if constexpr (std::is_same_v<Request, ScoreUploadRequest>) {
                const lobby::UploadScoreMessage message{r.m_Board, r.m_Method, r.m_Score,
                                                        lobby::ToWireDetails(r.m_Details)};
                return {LobbyKind::UploadAnswer, {lobby::EncodeLobbyMessage(message, id)}};
            } else if constexpr (std::is_same_v<Request, EntriesRequest>) {
                const lobby::DownloadEntriesMessage message{r.m_Board, r.m_Kind, r.m_Start, r.m_End};
                return {LobbyKind::EntriesAnswer, {lobby::EncodeLobbyMessage(message, id)}};
            } else if constexpr (std::is_same_v<Request, UgcAttachRequest>) {
                const lobby::AttachFileMessage message{r.m_Board, r.m_File};
                return {LobbyKind::AttachAnswer, {lobby::EncodeLobbyMessage(message, id)}};
            } else if constexpr (std::is_same_v<Request, FileShareRequest>) {
                // The chunks are queued ahead of the share message, which then names the file and
                // states the total size of what was sent.
                WireRequest wire{LobbyKind::ShareAnswer, lobby::EncodeFileChunks(r.m_Bytes, id)};
                const lobby::ShareFileMessage message{r.m_Name, static_cast<std::uint32_t>(r.m_Bytes.size())};
                wire.m_Frames.push_back(lobby::EncodeLobbyMessage(message, id));
                return wire;
            } else {
                // A request type added to the variant without a branch of its own stops the build
                // here and is not sent as a download.
                static_assert(std::is_same_v<Request, FileDownloadRequest>);
                return {LobbyKind::FileAnswer,
                        {lobby::EncodeLobbyMessage(lobby::DownloadFileMessage{r.m_File}, id)}};
            }
        },
        request);
}

template <class Message>
bool Decode(const LobbyFrame& frame, Message& message, std::string& fault)
{
    return lobby::DecodeLobbyMessage(frame, message, fault);
}

// The answer of a frame of the kind the request waits for; empty with the
// fault when it does not decode.
std::optional<UserStatsAnswer> DecodeAnswer(const LobbyFrame& frame, std::string& fault)
{
    // FileAnswer has no case, because a download is complete only after its chunks;
    // HandleStatsFrame deals with its head before it gets here.
    switch (static_cast<LobbyKind>(frame.m_Kind)) {
    case LobbyKind::StatsAnswer: {
        lobby::StatsAnswerMessage message;
        if (!Decode(frame, message, fault)) return {};
        StatsFetchAnswer answer{message.m_Result, {}, {}};
        for (const lobby::WireStat& stat : message.m_Stats) answer.m_Stats.emplace_back(stat.m_Name, stat.m_Value);
        for (const lobby::WireName& name : message.m_Achievements) {
            // The wire lists names alone, with no flag; each listed name is reported as true.
            answer.m_Achievements.emplace_back(name.m_Name, true);
        }
        return answer;
    }
    case LobbyKind::StoreStatsAnswer: {
        lobby::StoreStatsAnswerMessage message;
        if (!Decode(frame, message, fault)) return {};
        return StatsStoreAnswer{message.m_Result, lobby::FromWireNames(message.m_NewAchievements)};
    }
    case LobbyKind::BoardAnswer: {
        lobby::BoardAnswerMessage message;
        if (!Decode(frame, message, fault)) return {};
        // Both tests must hold. A result of kResultOk with board 0 still gives not found, and the
        // board in the answer is then 0 whatever the service sent.
        const bool found = message.m_Result == kResultOk && message.m_Board != 0;
        return BoardFindAnswer{found, found ? message.m_Board : 0, message.m_Name};
    }
    case LobbyKind::UploadAnswer: {
        lobby::UploadAnswerMessage message;
        if (!Decode(frame, message, fault)) return {};
        // The client gets only success or failure here; the service's result code is not passed
        // on.
        return ScoreUploadAnswer{message.m_Result == kResultOk, message.m_Board,   message.m_Score,
                                 message.m_Changed != 0,        message.m_NewRank, message.m_PreviousRank};
    }
    case LobbyKind::EntriesAnswer: {
        lobby::EntriesAnswerMessage message;
        if (!Decode(frame, message, fault)) return {};
        EntriesAnswer answer{message.m_Result, message.m_Board, {}, message.m_EntryCount};
        for (const lobby::WireEntry& entry : message.m_Entries) {
            answer.m_Rows.push_back({entry.m_User, entry.m_GlobalRank, entry.m_Score,
                                     lobby::FromWireDetails(entry.m_Details), entry.m_File, entry.m_PersonaName});
        }
        return answer;
    }
    case LobbyKind::AttachAnswer: {
        lobby::AttachAnswerMessage message;
        if (!Decode(frame, message, fault)) return {};
        return UgcAttachAnswer{message.m_Result, message.m_Board};
    }
    case LobbyKind::ShareAnswer: {
        lobby::ShareAnswerMessage message;
        if (!Decode(frame, message, fault)) return {};
        return FileShareAnswer{message.m_Result, message.m_File};
    }
    default: fault = "kind " + std::to_string(frame.m_Kind) + " answers no statistics request"; return {};
    }
}

} // namespace

bool LobbyConnection::IsStatsKind(std::uint16_t kind) noexcept
{
    // A range test, so it depends on the order of the enum: a statistics kind must be numbered
    // from RequestStats to ServerTimeAnswer, both included, to be recognised.
    return kind >= static_cast<std::uint16_t>(LobbyKind::RequestStats) &&
           kind <= static_cast<std::uint16_t>(LobbyKind::ServerTimeAnswer);
}

// Encodes and sends on the link's loop, where the pending map is used. The call must not be 0,
// since a pending entry with call 0 stands for a refused download whose chunks are being skipped.
void LobbyConnection::RequestUserStats(std::uint64_t call, UserStatsRequest request)
{
    asio::post(m_Sockets->m_Io, [this, call, request = std::move(request)] {
        if (m_Stage != Stage::SignedIn) {
            ReportUserStats([&](UserStatsLinkEvents& events) { events.OnUserStatsAnswer(call, std::nullopt); });
            return;
        }
        const std::uint32_t id = NextRequestId();
        WireRequest wire = Encode(request, id);
        StatsPending pending;
        pending.m_Call = call;
        pending.m_AnswerKind = wire.m_AnswerKind;
        // Stored before any frame is sent, so the answer finds its entry.
        m_StatsPending[id] = std::move(pending);
        // The order is kept, as a share's chunks must go out before the share message.
        for (Frame& frame : wire.m_Frames) Send(std::move(frame));
    });
}

// Closes a request by its id. An id with no entry is ignored, and the entry is erased before the
// report, so no call is answered twice.
void LobbyConnection::AnswerStats(std::uint32_t requestId, std::optional<UserStatsAnswer> answer)
{
    const auto found = m_StatsPending.find(requestId);
    if (found == m_StatsPending.end()) return;
    const std::uint64_t call = found->second.m_Call;
    m_StatsPending.erase(found);
    ReportUserStats([&](UserStatsLinkEvents& events) { events.OnUserStatsAnswer(call, std::move(answer)); });
}

void LobbyConnection::FailStatsPending()
{
    std::map<std::uint32_t, StatsPending> pending;
    // The map is emptied before the first report, so the loop walks a private copy that nothing
    // done during a report can change.
    pending.swap(m_StatsPending);
    for (const auto& entry : pending) {
        const std::uint64_t call = entry.second.m_Call;
        if (call == 0) continue; // a refused download's leftover chunks
        ReportUserStats([&](UserStatsLinkEvents& events) { events.OnUserStatsAnswer(call, std::nullopt); });
    }
}

// Most answers are a single frame and are finished here. A download's head only opens the
// transfer: it stores the answer without its bytes, and HandleFileChunk completes it.
void LobbyConnection::HandleStatsFrame(const LobbyFrame& frame)
{
    const auto kind = static_cast<LobbyKind>(frame.m_Kind);
    if (kind == LobbyKind::FileChunk) return HandleFileChunk(frame);
    const auto found = m_StatsPending.find(frame.m_RequestId);
    // Once the chunk collector exists the head has been taken, so a second head under the same id
    // is refused too.
    if (found == m_StatsPending.end() || found->second.m_AnswerKind != kind || found->second.m_Chunks) {
        Lose("an answer to no statistics request (kind " + std::to_string(frame.m_Kind) + ")");
        return;
    }
    std::string fault;
    if (kind != LobbyKind::FileAnswer) {
        std::optional<UserStatsAnswer> answer = DecodeAnswer(frame, fault);
        if (!answer) return Lose("bad answer: " + fault);
        AnswerStats(frame.m_RequestId, std::move(answer));
        return;
    }
    lobby::FileAnswerMessage head;
    if (!Decode(frame, head, fault)) return Lose("bad answer: " + fault);
    FileDownloadAnswer answer{head.m_Result, head.m_File, head.m_Owner, head.m_Name, {}};
    // No chunks follow a failed download or an empty file, so the head alone is the whole answer.
    if (head.m_Result != kResultOk || head.m_Size == 0) {
        AnswerStats(frame.m_RequestId, std::move(answer));
        return;
    }
    if (head.m_Size > lobby::kMaxSharedFileBytes) {
        // Refused before any buffer grows; the chunks announced are skipped.
        answer.m_Result = kResultLimitExceeded;
        // AnswerStats erases the entry under this id, so it has to run before the skip entry is
        // stored under the same id; the other way round, the skip entry would be erased.
        AnswerStats(frame.m_RequestId, std::move(answer));
        StatsPending skip;
        // The call stays 0, which is how HandleFileChunk and FailStatsPending know that nobody
        // waits for this entry.
        skip.m_SkipBytes = head.m_Size;
        m_StatsPending[frame.m_RequestId] = std::move(skip);
        return;
    }
    // From here the entry holds the half-made answer, the collector and the size to reach;
    // HandleFileChunk reads all three.
    found->second.m_Download = std::move(answer);
    found->second.m_Chunks.emplace(head.m_Size);
    found->second.m_ExpectedBytes = head.m_Size;
}

void LobbyConnection::HandleFileChunk(const LobbyFrame& frame)
{
    std::string fault;
    lobby::FileChunkMessage chunk;
    if (!Decode(frame, chunk, fault)) return Lose("bad frame: " + fault);
    const auto found = m_StatsPending.find(frame.m_RequestId);
    if (found == m_StatsPending.end()) {
        Lose("a file chunk for no download");
        return;
    }
    StatsPending& pending = found->second;
    if (pending.m_Call == 0) {
        // A refused download's chunks: dropped as they come.
        pending.m_SkipBytes -= std::min<std::uint64_t>(pending.m_SkipBytes, chunk.m_Bytes.size());
        // The count never drops below zero, as the subtraction is capped at what is left. With 100
        // to skip and two chunks of 60, it goes to 40 and then to 0, and the entry is erased. A
        // further chunk under this id would then count as one for no download.
        if (pending.m_SkipBytes == 0) m_StatsPending.erase(found);
        return;
    }
    // Also true for an entry of another statistics request, which never gets a collector.
    if (!pending.m_Chunks) {
        Lose("a file chunk ahead of its download's head");
        return;
    }
    if (!pending.m_Chunks->Add(chunk, fault)) return Lose("bad file chunk: " + fault);
    // With 100 bytes expected and chunks of 60 and 40, the first returns here and the second goes
    // on to the answer.
    if (pending.m_Chunks->GetSize() < pending.m_ExpectedBytes) return;
    // The answer and its bytes are moved out before AnswerStats erases the entry that `pending`
    // refers to.
    FileDownloadAnswer answer = std::move(*pending.m_Download);
    answer.m_Bytes = pending.m_Chunks->TakeBytes();
    AnswerStats(frame.m_RequestId, std::move(answer));
}

} // namespace middleware::client
