// The statistics, board and file requests of signed-in users: each decoded
// on the loop, handed to the statistics rules for the connection's own user
// on the database worker, and answered with the rules' result code (Timeout
// when the worker could not start it in time). A refused request is logged once per
// connection and fault and changes nothing; a frame that is not its kind's
// message ends the connection.

#include "middleware/client/lobby/LobbyWireRecords.h"
#include "middleware/client/lobby/store/LobbyNameRule.h"
#include "middleware/client/service/LobbyDatabaseWorker.h"
#include "middleware/client/service/LobbyService.h"
#include "middleware/client/service/LobbyServiceConnection.h"

namespace middleware::client::service {

using lobby::LobbyFrame;
using lobby::LobbyKind;
using lobby::LobbyStatsResult;
using service_detail::DecodeOrClose;
using service_detail::ServiceConnection;

namespace {

// Carries a statistics request from the event loop to the database worker and back.
// HandleStatsRequest decodes the frame and hands AskWorker a closure that holds copies of what it
// needs; the closure calls the rules and encodes the frames on the worker, and Deliver sends them
// back on the loop. The connection is held weakly all the while, so a client may leave in between.
// Files take two steps: HandleFileChunk gathers bytes in the connection's m_Upload, and
// HandleShareFile takes them out under the same request id and sends them to the worker.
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

// What the database worker answers: the frames to send, the result to log.
struct WorkerAnswer {
    // Read only for the log; the client gets the code from inside the first frame.
    LobbyStatsResult m_Result = LobbyStatsResult::Ok;
    // Sent in this order: the answer first, then for a downloaded file its chunks.
    std::vector<std::vector<std::uint8_t>> m_Frames;
};

// Takes the result apart from the message because the log needs it after the message is encoded;
// the caller must put the same code in both. Called from a work closure, it does the encoding on
// the worker and not on the loop.
template <class Message>
WorkerAnswer Answered(LobbyStatsResult result, const Message& message, std::uint32_t id)
{
    WorkerAnswer answer;
    answer.m_Result = result;
    answer.m_Frames.push_back(lobby::EncodeLobbyMessage(message, id));
    return answer;
}

// Sends what the worker answered, unless the client left meanwhile.
void Deliver(const std::weak_ptr<ServiceConnection>& weak, const char* what, WorkerAnswer& answer)
{
    const std::shared_ptr<ServiceConnection> connection = weak.lock();
    // A closed connection can still be kept alive by another owner, so a successful lock alone
    // does not mean that it can be written to.
    if (!connection || connection->IsClosed()) return;
    NoteResult(*connection, what, answer.m_Result);
    for (std::vector<std::uint8_t>& frame : answer.m_Frames) connection->Send(std::move(frame));
}

// A board name that is not UTF-8 or holds NUL: InvalidParam, as the rules
// answer a name of the wrong length, without asking the database.
void RefuseName(ServiceConnection& connection, std::uint32_t id, const char* what, const std::string& name)
{
    NoteResult(connection, what, LobbyStatsResult::InvalidParam);
    lobby::LobbyBoardAnswer answer;
    answer.m_Result = LobbyStatsResult::InvalidParam;
    answer.m_Board.m_Name = name;
    connection.SendMessage(ToMessage(answer), id);
}

// Decides which handler owns a kind: false sends the frame back to HandleStatsRequest's caller. A
// kind handled in the switch below has to be listed here as well, or it never gets there.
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
    // Answer is the reply type of the request's kind and needs an m_Result; the client thus gets
    // the message it waits for, only with Fail in it.
    Answer answer;
    answer.m_Result = Code(LobbyStatsResult::Fail);
    connection.SendMessage(answer, id);
}

} // namespace

// Runs `work` (the rules, on the database) on the worker and sends its
// answer on the loop; a request that could not start in time is answered
// Timeout ("busy") in the request's own answer kind.
template <class Answer, class Work>
void LobbyService::AskWorker(Connection& connection, std::uint32_t id, const char* what, Work work)
{
    // Weak, so that queued work does not keep a departed client's connection alive. The label what
    // is kept as a bare pointer until the answer is sent, so it has to be a string literal or live
    // as long.
    std::weak_ptr<ServiceConnection> weak = connection.weak_from_this();
    SubmitToWorker(
        connection,
        [weak, what, work = std::move(work)]() -> std::function<void()> {
            // work() runs while this inner closure is being built, so on the worker; only Deliver
            // is left for the loop. The closure is mutable because Deliver moves the frames out of
            // answer.
            return [weak, what, answer = work()]() mutable { Deliver(weak, what, answer); };
        },
        [weak, what, id] {
            // Only the code is filled in: fields that normally echo the request, such as the
            // board, do not, so the client has to match this answer by its request id.
            Answer busy{};
            busy.m_Result = Code(LobbyStatsResult::Timeout);
            WorkerAnswer answer = Answered(LobbyStatsResult::Timeout, busy, id);
            Deliver(weak, what, answer);
        });
}

bool LobbyService::HandleStatsRequest(Connection& connection, const LobbyFrame& frame)
{
    const LobbyKind kind = static_cast<LobbyKind>(frame.m_Kind);
    // False leaves the frame untouched for another handler; from here on true means it was dealt
    // with, even when it ended the connection.
    if (!IsStatsKind(kind)) return false;
    const std::uint64_t user = connection.m_User;
    const std::uint32_t id = frame.m_RequestId;
    // Answered on the loop, before m_Stats is looked at, so the time is served without statistics
    // and without waiting for the worker.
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
        // No message is decoded on this path, so the frame's form is checked apart; a malformed
        // one closes the connection just as it would with statistics.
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

    // The closures keep this reference while they wait for the worker, so the rules must outlive
    // all work handed over.
    lobby::LobbyStatsRules& rules = *m_Stats;
    switch (kind) {
    case LobbyKind::RequestStats: {
        lobby::RequestStatsMessage message;
        if (!DecodeOrClose(connection, frame, message)) return true;
        AskWorker<lobby::StatsAnswerMessage>(connection, id, "request statistics", [&rules, user, id] {
            const lobby::LobbyStatsAnswer answer = rules.RequestStats(user);
            return Answered(answer.m_Result,
                            lobby::StatsAnswerMessage{Code(answer.m_Result), lobby::ToWireStats(answer.m_Stats.m_Stats),
                                                      lobby::ToWireNames(answer.m_Stats.m_Achievements)},
                            id);
        });
        return true;
    }
    case LobbyKind::StoreStats: {
        lobby::StoreStatsMessage message;
        if (!DecodeOrClose(connection, frame, message)) return true;
        lobby::LobbyStatsChange change;
        change.m_Stats = lobby::FromWireStats(message.m_Stats);
        change.m_Achievements = lobby::FromWireNames(message.m_Achievements);
        AskWorker<lobby::StoreStatsAnswerMessage>(
            connection, id, "store statistics", [&rules, user, id, change = std::move(change)] {
                const lobby::LobbyStoreStatsAnswer answer = rules.StoreStats(user, change);
                return Answered(answer.m_Result,
                                lobby::StoreStatsAnswerMessage{Code(answer.m_Result),
                                                               lobby::ToWireNames(answer.m_NewAchievements)},
                                id);
            });
        return true;
    }
    case LobbyKind::FindBoard: {
        lobby::FindBoardMessage message;
        if (!DecodeOrClose(connection, frame, message)) return true;
        // Checked before the worker is asked, so a bad name costs no place in its queue.
        if (!lobby::IsValidLobbyName(message.m_Name)) {
            RefuseName(connection, id, "find board", message.m_Name);
            return true;
        }
        AskWorker<lobby::BoardAnswerMessage>(connection, id, "find board",
                                             [&rules, id, name = std::move(message.m_Name)] {
                                                 lobby::LobbyBoardAnswer answer = rules.FindBoard(name);
                                                 // On failure the asked name is put in, so that the
                                                 // answer still tells the client which board it is
                                                 // about.
                                                 if (answer.m_Result != LobbyStatsResult::Ok) answer.m_Board.m_Name = name;
                                                 return Answered(answer.m_Result, ToMessage(answer), id);
                                             });
        return true;
    }
    case LobbyKind::FindOrCreateBoard: {
        lobby::FindOrCreateBoardMessage message;
        if (!DecodeOrClose(connection, frame, message)) return true;
        if (!lobby::IsValidLobbyName(message.m_Name)) {
            RefuseName(connection, id, "find or create board", message.m_Name);
            return true;
        }
        AskWorker<lobby::BoardAnswerMessage>(connection, id, "find or create board", [&rules, id, message] {
            lobby::LobbyBoardAnswer answer =
                rules.FindOrCreateBoard(message.m_Name, static_cast<lobby::LobbyBoardSort>(message.m_Sort),
                                        static_cast<lobby::LobbyBoardDisplay>(message.m_Display));
            if (answer.m_Result != LobbyStatsResult::Ok) answer.m_Board.m_Name = message.m_Name;
            return Answered(answer.m_Result, ToMessage(answer), id);
        });
        return true;
    }
    case LobbyKind::UploadScore: {
        lobby::UploadScoreMessage message;
        if (!DecodeOrClose(connection, frame, message)) return true;
        AskWorker<lobby::UploadAnswerMessage>(connection, id, "upload score", [&rules, user, id, message] {
            const std::vector<std::int32_t> details = lobby::FromWireDetails(message.m_Details);
            const lobby::LobbyUploadAnswer answer =
                rules.UploadScore(user, message.m_Board, static_cast<lobby::LobbyUploadMethod>(message.m_Method),
                                  message.m_Score, details);
            // Board and score are echoed from the request; the changed flag and the ranks come
            // from the rules.
            return Answered(answer.m_Result,
                            lobby::UploadAnswerMessage{Code(answer.m_Result), message.m_Board, message.m_Score,
                                                       static_cast<std::uint8_t>(answer.m_FlgChanged ? 1 : 0),
                                                       answer.m_NewRank, answer.m_PreviousRank},
                            id);
        });
        return true;
    }
    case LobbyKind::DownloadEntries: {
        lobby::DownloadEntriesMessage message;
        if (!DecodeOrClose(connection, frame, message)) return true;
        AskWorker<lobby::EntriesAnswerMessage>(connection, id, "download entries", [&rules, user, id, message] {
            const lobby::LobbyEntriesAnswer answer =
                rules.DownloadEntries(user, message.m_Board, static_cast<lobby::LobbyEntryRange>(message.m_Range),
                                      message.m_First, message.m_Last);
            // The list starts empty and is filled from the answer, so a range without entries
            // still gets a reply.
            lobby::EntriesAnswerMessage reply{Code(answer.m_Result), message.m_Board, answer.m_EntryCount, {}};
            for (const lobby::LobbyEntry& entry : answer.m_Entries) reply.m_Entries.push_back(lobby::ToWireEntry(entry));
            return Answered(answer.m_Result, reply, id);
        });
        return true;
    }
    case LobbyKind::FileChunk: HandleFileChunk(connection, frame); return true;
    case LobbyKind::ShareFile: HandleShareFile(connection, frame); return true;
    case LobbyKind::AttachFile: {
        lobby::AttachFileMessage message;
        if (!DecodeOrClose(connection, frame, message)) return true;
        AskWorker<lobby::AttachAnswerMessage>(connection, id, "attach file", [&rules, user, id, message] {
            const LobbyStatsResult result = rules.AttachFile(user, message.m_Board, message.m_File);
            return Answered(result, lobby::AttachAnswerMessage{Code(result), message.m_Board, message.m_File}, id);
        });
        return true;
    }
    case LobbyKind::DownloadFile: HandleDownloadFile(connection, frame); return true;
    // Not reached as long as this switch covers each kind that IsStatsKind lists; the server time
    // has returned above.
    default: return false;
    }
}

// Gathers one chunk and sends no answer: a fault found here is logged, and the client learns of it
// from the answer to its ShareFile.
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
    // After a fault the collector stays in place but takes no more chunks, so that HandleShareFile
    // can tell a spoiled upload from one that never came.
    if (connection.m_Upload->IsGood() && !connection.m_Upload->Add(chunk, fault)) {
        connection.LogRefusalOnce("share file: " + fault);
    }
}

void LobbyService::HandleShareFile(Connection& connection, const LobbyFrame& frame)
{
    lobby::ShareFileMessage message;
    if (!DecodeOrClose(connection, frame, message)) return;
    std::optional<lobby::FileChunkCollector> upload;
    // Only the upload gathered under this request's id is taken. One under another id is dropped
    // by the reset below, so after a share the connection holds none, whatever the outcome.
    if (connection.m_Upload && connection.m_UploadRequestId == frame.m_RequestId) upload.swap(connection.m_Upload);
    connection.m_Upload.reset();

    LobbyStatsResult result = LobbyStatsResult::Ok;
    // The order picks the code: an upload over the limit is tested before IsGood, so it gets
    // LimitExceeded and not InvalidParam. With a valid name, a declared size of 100 without chunks
    // gives FileNotFound, 100 declared with 90 received gives InvalidParam, and 0 declared without
    // chunks stays Ok and shares an empty file.
    if (message.m_Size > lobby::kMaxSharedFileBytes || (upload && upload->IsOverLimit())) {
        result = LobbyStatsResult::LimitExceeded;
    } else if (!upload && message.m_Size != 0) {
        result = LobbyStatsResult::FileNotFound; // its bytes never came
    } else if ((upload && (!upload->IsGood() || upload->GetSize() != message.m_Size)) ||
               !lobby::IsValidLobbyName(message.m_Name)) {
        result = LobbyStatsResult::InvalidParam;
    }
    const std::uint32_t id = frame.m_RequestId;
    if (result != LobbyStatsResult::Ok) {
        NoteResult(connection, "share file", result);
        connection.SendMessage(lobby::ShareAnswerMessage{Code(result), 0}, id);
        return;
    }
    // The bytes have now left the connection: if the answer is Timeout, the client must send its
    // chunks again before another share.
    std::vector<std::uint8_t> bytes = upload ? upload->TakeBytes() : std::vector<std::uint8_t>{};
    AskWorker<lobby::ShareAnswerMessage>(
        connection, id, "share file",
        [&rules = *m_Stats, user = connection.m_User, id, name = std::move(message.m_Name), bytes = std::move(bytes)] {
            const lobby::LobbyShareAnswer answer = rules.ShareFile(user, name, bytes);
            return Answered(answer.m_Result, lobby::ShareAnswerMessage{Code(answer.m_Result), answer.m_File}, id);
        });
}

void LobbyService::HandleDownloadFile(Connection& connection, const LobbyFrame& frame)
{
    lobby::DownloadFileMessage message;
    if (!DecodeOrClose(connection, frame, message)) return;
    const std::uint32_t id = frame.m_RequestId;
    AskWorker<lobby::FileAnswerMessage>(connection, id, "download file", [&rules = *m_Stats, id, message] {
        const lobby::LobbyFileAnswer answer = rules.ReadFile(message.m_File);
        const bool found = answer.m_Result == LobbyStatsResult::Ok;
        // Without a file the owner, name and size go out as 0, empty and 0, so no field of a
        // failed answer is taken from m_File.
        WorkerAnswer reply = Answered(
            answer.m_Result,
            lobby::FileAnswerMessage{Code(answer.m_Result), message.m_File, found ? answer.m_File.m_Owner : 0,
                                     found ? answer.m_File.m_Name : std::string(),
                                     static_cast<std::uint32_t>(found ? answer.m_File.m_Bytes.size() : 0)},
            id);
        // The chunks follow the answer under the same id, so the client knows the size before the
        // first byte arrives; three chunks make four frames in all. A failed read sends the answer
        // alone.
        if (found) {
            for (std::vector<std::uint8_t>& chunk : lobby::EncodeFileChunks(answer.m_File.m_Bytes, id)) {
                reply.m_Frames.push_back(std::move(chunk));
            }
        }
        return reply;
    });
}

} // namespace middleware::client::service
