// The statistics, board and file requests of signed-in users: each decoded,
// handed to the statistics rules for the connection's own user, and answered
// with the rules' result code. A refused request is logged once per
// connection and fault and changes nothing; a frame that is not its kind's
// message ends the connection.

#include "middleware/client/lobby/LobbyWireRecords.h"
#include "middleware/client/service/LobbyService.h"
#include "middleware/client/service/LobbyServiceConnection.h"

namespace middleware::client::service {

using lobby::LobbyFrame;
using lobby::LobbyKind;
using lobby::LobbyStatsResult;
using service_detail::DecodeOrClose;
using service_detail::ServiceConnection;

namespace {

std::int32_t Code(LobbyStatsResult result) { return static_cast<std::int32_t>(result); }

// Logs a refusal once per connection and fault.
void NoteResult(ServiceConnection& connection, const char* what, LobbyStatsResult result)
{
    if (result == LobbyStatsResult::Ok) return;
    connection.LogRefusalOnce(std::string(what) + ": " + lobby::DescribeStatsResult(result));
}

lobby::BoardAnswerMessage ToMessage(const lobby::LobbyBoardAnswer& answer)
{
    return {Code(answer.m_Result),
            answer.m_Board.m_Handle,
            answer.m_Board.m_Name,
            static_cast<std::int32_t>(answer.m_Board.m_Sort),
            static_cast<std::int32_t>(answer.m_Board.m_Display),
            answer.m_Board.m_EntryCount};
}

bool IsStatsKind(LobbyKind kind)
{
    switch (kind) {
    case LobbyKind::RequestStats:
    case LobbyKind::StoreStats:
    case LobbyKind::FindBoard:
    case LobbyKind::FindOrCreateBoard:
    case LobbyKind::UploadScore:
    case LobbyKind::DownloadEntries:
    case LobbyKind::FileChunk:
    case LobbyKind::ShareFile:
    case LobbyKind::AttachFile:
    case LobbyKind::DownloadFile:
    case LobbyKind::RequestServerTime: return true;
    default: return false;
    }
}

// The answer kind of a request, for the answers of a service without
// statistics.
template <class Answer>
void SendFailure(ServiceConnection& connection, std::uint32_t id)
{
    Answer answer;
    answer.m_Result = Code(LobbyStatsResult::Fail);
    connection.SendMessage(answer, id);
}

} // namespace

bool LobbyService::HandleStatsRequest(Connection& connection, const LobbyFrame& frame)
{
    const LobbyKind kind = static_cast<LobbyKind>(frame.m_Kind);
    if (!IsStatsKind(kind)) return false;
    const std::uint64_t user = connection.m_User;
    const std::uint32_t id = frame.m_RequestId;
    if (kind == LobbyKind::RequestServerTime) {
        lobby::RequestServerTimeMessage message;
        if (DecodeOrClose(connection, frame, message)) {
            connection.SendMessage(lobby::ServerTimeAnswerMessage{GetServerTime()}, id);
        }
        return true;
    }
    if (!m_Stats) {
        // Checked like any request, then answered as a store failure.
        std::string fault;
        if (!lobby::CheckLobbyFrame(frame, fault)) {
            connection.Close("bad frame: " + fault);
            return true;
        }
        connection.LogRefusalOnce("statistics request: the service keeps no statistics");
        switch (kind) {
        case LobbyKind::RequestStats: SendFailure<lobby::StatsAnswerMessage>(connection, id); break;
        case LobbyKind::StoreStats: SendFailure<lobby::StoreStatsAnswerMessage>(connection, id); break;
        case LobbyKind::FindBoard:
        case LobbyKind::FindOrCreateBoard: SendFailure<lobby::BoardAnswerMessage>(connection, id); break;
        case LobbyKind::UploadScore: SendFailure<lobby::UploadAnswerMessage>(connection, id); break;
        case LobbyKind::DownloadEntries: SendFailure<lobby::EntriesAnswerMessage>(connection, id); break;
        case LobbyKind::ShareFile: SendFailure<lobby::ShareAnswerMessage>(connection, id); break;
        case LobbyKind::AttachFile: SendFailure<lobby::AttachAnswerMessage>(connection, id); break;
        case LobbyKind::DownloadFile: SendFailure<lobby::FileAnswerMessage>(connection, id); break;
        default: break; // chunks have no answer of their own
        }
        return true;
    }

    switch (kind) {
    case LobbyKind::RequestStats: {
        lobby::RequestStatsMessage message;
        if (!DecodeOrClose(connection, frame, message)) return true;
        const lobby::LobbyStatsAnswer answer = m_Stats->RequestStats(user);
        NoteResult(connection, "request statistics", answer.m_Result);
        connection.SendMessage(lobby::StatsAnswerMessage{Code(answer.m_Result),
                                                         lobby::ToWireStats(answer.m_Stats.m_Stats),
                                                         lobby::ToWireNames(answer.m_Stats.m_Achievements)},
                               id);
        return true;
    }
    case LobbyKind::StoreStats: {
        lobby::StoreStatsMessage message;
        if (!DecodeOrClose(connection, frame, message)) return true;
        lobby::LobbyStatsChange change;
        change.m_Stats = lobby::FromWireStats(message.m_Stats);
        change.m_Achievements = lobby::FromWireNames(message.m_Achievements);
        const lobby::LobbyStoreStatsAnswer answer = m_Stats->StoreStats(user, change);
        NoteResult(connection, "store statistics", answer.m_Result);
        connection.SendMessage(
            lobby::StoreStatsAnswerMessage{Code(answer.m_Result), lobby::ToWireNames(answer.m_NewAchievements)}, id);
        return true;
    }
    case LobbyKind::FindBoard: {
        lobby::FindBoardMessage message;
        if (!DecodeOrClose(connection, frame, message)) return true;
        lobby::LobbyBoardAnswer answer = m_Stats->FindBoard(message.m_Name);
        NoteResult(connection, "find board", answer.m_Result);
        if (answer.m_Result != LobbyStatsResult::Ok) answer.m_Board.m_Name = message.m_Name;
        connection.SendMessage(ToMessage(answer), id);
        return true;
    }
    case LobbyKind::FindOrCreateBoard: {
        lobby::FindOrCreateBoardMessage message;
        if (!DecodeOrClose(connection, frame, message)) return true;
        lobby::LobbyBoardAnswer answer =
            m_Stats->FindOrCreateBoard(message.m_Name, static_cast<lobby::LobbyBoardSort>(message.m_Sort),
                                       static_cast<lobby::LobbyBoardDisplay>(message.m_Display));
        NoteResult(connection, "find or create board", answer.m_Result);
        if (answer.m_Result != LobbyStatsResult::Ok) answer.m_Board.m_Name = message.m_Name;
        connection.SendMessage(ToMessage(answer), id);
        return true;
    }
    case LobbyKind::UploadScore: {
        lobby::UploadScoreMessage message;
        if (!DecodeOrClose(connection, frame, message)) return true;
        const std::vector<std::int32_t> details = lobby::FromWireDetails(message.m_Details);
        const lobby::LobbyUploadAnswer answer =
            m_Stats->UploadScore(user, message.m_Board, static_cast<lobby::LobbyUploadMethod>(message.m_Method),
                                 message.m_Score, details);
        NoteResult(connection, "upload score", answer.m_Result);
        connection.SendMessage(lobby::UploadAnswerMessage{Code(answer.m_Result), message.m_Board, message.m_Score,
                                                          static_cast<std::uint8_t>(answer.m_FlgChanged ? 1 : 0),
                                                          answer.m_NewRank, answer.m_PreviousRank},
                               id);
        return true;
    }
    case LobbyKind::DownloadEntries: {
        lobby::DownloadEntriesMessage message;
        if (!DecodeOrClose(connection, frame, message)) return true;
        const lobby::LobbyEntriesAnswer answer =
            m_Stats->DownloadEntries(user, message.m_Board, static_cast<lobby::LobbyEntryRange>(message.m_Range),
                                     message.m_First, message.m_Last);
        NoteResult(connection, "download entries", answer.m_Result);
        lobby::EntriesAnswerMessage reply{Code(answer.m_Result), message.m_Board, answer.m_EntryCount, {}};
        for (const lobby::LobbyEntry& entry : answer.m_Entries) reply.m_Entries.push_back(lobby::ToWireEntry(entry));
        connection.SendMessage(reply, id);
        return true;
    }
    case LobbyKind::FileChunk: HandleFileChunk(connection, frame); return true;
    case LobbyKind::ShareFile: HandleShareFile(connection, frame); return true;
    case LobbyKind::AttachFile: {
        lobby::AttachFileMessage message;
        if (!DecodeOrClose(connection, frame, message)) return true;
        const LobbyStatsResult result = m_Stats->AttachFile(user, message.m_Board, message.m_File);
        NoteResult(connection, "attach file", result);
        connection.SendMessage(lobby::AttachAnswerMessage{Code(result), message.m_Board, message.m_File}, id);
        return true;
    }
    case LobbyKind::DownloadFile: HandleDownloadFile(connection, frame); return true;
    default: return false;
    }
}

void LobbyService::HandleFileChunk(Connection& connection, const LobbyFrame& frame)
{
    lobby::FileChunkMessage chunk;
    if (!DecodeOrClose(connection, frame, chunk)) return;
    // A chunk under a new request id starts a new file; the one before, never
    // shared, is dropped.
    if (!connection.m_Upload || connection.m_UploadRequestId != frame.m_RequestId) {
        connection.m_Upload.emplace();
        connection.m_UploadRequestId = frame.m_RequestId;
    }
    std::string fault;
    if (connection.m_Upload->IsGood() && !connection.m_Upload->Add(chunk, fault)) {
        connection.LogRefusalOnce("share file: " + fault);
    }
}

void LobbyService::HandleShareFile(Connection& connection, const LobbyFrame& frame)
{
    lobby::ShareFileMessage message;
    if (!DecodeOrClose(connection, frame, message)) return;
    std::optional<lobby::FileChunkCollector> upload;
    if (connection.m_Upload && connection.m_UploadRequestId == frame.m_RequestId) upload.swap(connection.m_Upload);
    connection.m_Upload.reset();

    LobbyStatsResult result = LobbyStatsResult::Ok;
    if (message.m_Size > lobby::kMaxSharedFileBytes || (upload && upload->IsOverLimit())) {
        result = LobbyStatsResult::LimitExceeded;
    } else if (!upload && message.m_Size != 0) {
        result = LobbyStatsResult::FileNotFound; // its bytes never came
    } else if (upload && (!upload->IsGood() || upload->GetSize() != message.m_Size)) {
        result = LobbyStatsResult::InvalidParam;
    }
    lobby::LobbyShareAnswer answer;
    if (result == LobbyStatsResult::Ok) {
        const std::vector<std::uint8_t> bytes = upload ? upload->TakeBytes() : std::vector<std::uint8_t>{};
        answer = m_Stats->ShareFile(connection.m_User, message.m_Name, bytes);
        result = answer.m_Result;
    }
    NoteResult(connection, "share file", result);
    connection.SendMessage(lobby::ShareAnswerMessage{Code(result), answer.m_File}, frame.m_RequestId);
}

void LobbyService::HandleDownloadFile(Connection& connection, const LobbyFrame& frame)
{
    lobby::DownloadFileMessage message;
    if (!DecodeOrClose(connection, frame, message)) return;
    const lobby::LobbyFileAnswer answer = m_Stats->ReadFile(message.m_File);
    NoteResult(connection, "download file", answer.m_Result);
    const bool found = answer.m_Result == LobbyStatsResult::Ok;
    connection.SendMessage(lobby::FileAnswerMessage{Code(answer.m_Result), message.m_File,
                                                    found ? answer.m_File.m_Owner : 0,
                                                    found ? answer.m_File.m_Name : std::string(),
                                                    static_cast<std::uint32_t>(found ? answer.m_File.m_Bytes.size() : 0)},
                           frame.m_RequestId);
    if (!found) return;
    for (std::vector<std::uint8_t>& chunk : lobby::EncodeFileChunks(answer.m_File.m_Bytes, frame.m_RequestId)) {
        connection.Send(std::move(chunk));
    }
}

} // namespace middleware::client::service
