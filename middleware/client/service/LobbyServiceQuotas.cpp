// The rates and caps of signed-in requests, checked before a request
// reaches its handler: chat lines, score uploads, board creation, shared
// files and their bytes per account, the bytes every unfinished upload
// parks together, and whose peer address a user may learn.

#include "middleware/client/service/LobbyService.h"
#include "middleware/client/service/LobbyServiceConnection.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace middleware::client::service {

using lobby::LobbyFrame;
using lobby::LobbyKind;
using lobby::LobbyStatsResult;
using service_detail::DecodeOrClose;
using service_detail::ServiceConnection;

namespace {

// Gates each request by its kind: CheckRequestQuota returns true to let it go on, or false once
// the frame is dropped, refused or its connection closed, so the caller has nothing left to
// answer. File chunks and shares go through CheckUpload, which weighs them against the bytes
// parked by all connections. That total, m_UnfinishedBytes, is the sum of the connections' own
// counts, and NoteUnfinished must run after an upload grows or goes to keep it so.
// DropStaleUploads frees what waited too long and prunes the rate tables.
constexpr std::int32_t kLimitExceeded = static_cast<std::int32_t>(LobbyStatsResult::LimitExceeded);

std::string UserText(std::uint64_t user) { return "user " + std::to_string(user); }

} // namespace

bool LobbyService::CheckRequestQuota(Connection& connection, const LobbyFrame& frame)
{
    // The buckets are keyed by account, so two connections of one user draw on the same tokens.
    const std::uint64_t user = connection.m_User;
    const std::uint32_t id = frame.m_RequestId;
    switch (static_cast<LobbyKind>(frame.m_Kind)) {
    case LobbyKind::SendChat:
        if (TakeRate(m_Chat, user, 1,
                     "chat of " + UserText(user) + " slowed: more than " +
                         std::to_string(m_Limits.m_ChatLines.m_Burst) + " lines in a row")) {
            return true;
        }
        connection.SendMessage(lobby::RefusalMessage{static_cast<std::uint16_t>(lobby::LobbyRefusalCode::Busy),
                                                     "chat: too many lines; try again later"},
                               id);
        return false;
    case LobbyKind::UploadScore: {
        if (!m_Stats) return true;
        // Decoded here as well as in the handler because the refusal echoes the board and the
        // score.
        lobby::UploadScoreMessage message;
        if (!DecodeOrClose(connection, frame, message)) return false;
        if (TakeRate(m_Uploads, user, 1,
                     "score uploads of " + UserText(user) + " slowed: more than " +
                         std::to_string(m_Limits.m_ScoreUploads.m_Burst) + " in a row")) {
            return true;
        }
        connection.SendMessage(lobby::UploadAnswerMessage{kLimitExceeded, message.m_Board, message.m_Score, 0, 0, 0}, id);
        return false;
    }
    case LobbyKind::FindOrCreateBoard: {
        if (!m_Stats) return true;
        lobby::FindOrCreateBoardMessage message;
        if (!DecodeOrClose(connection, frame, message)) return false;
        // Whether the board exists is not known here, so asking for one that does costs a token
        // too.
        if (TakeRate(m_BoardCreations, user, 1,
                     "board creation by " + UserText(user) + " slowed: more than " +
                         std::to_string(m_Limits.m_BoardCreations.m_Burst) + " in a row")) {
            return true;
        }
        connection.SendMessage(
            lobby::BoardAnswerMessage{kLimitExceeded, 0, message.m_Name, message.m_Sort, message.m_Display, 0}, id);
        return false;
    }
    case LobbyKind::FileChunk:
    case LobbyKind::ShareFile: return !m_Stats || CheckUpload(connection, frame);
    default: return true;
    }
}

bool LobbyService::CheckUpload(Connection& connection, const LobbyFrame& frame)
{
    const std::uint64_t user = connection.m_User;
    const std::uint32_t id = frame.m_RequestId;
    if (frame.m_Kind == static_cast<std::uint16_t>(LobbyKind::FileChunk)) {
        // The chunks of a refused upload are dropped until its share.
        if (connection.m_RefusedUpload == id) return false;
        // The same test as in HandleFileChunk: a chunk under a new id replaces the upload before
        // it, so the bytes held so far do not count against it. With 16000000 bytes parked by
        // others, 700000 here and a 100000 byte body, a further chunk makes 16800000, over the
        // default cap of 16777216, but a first chunk makes 16100000 and passes.
        const bool starts = !connection.m_Upload || connection.m_UploadRequestId != id;
        const std::size_t before = starts ? 0 : connection.m_UnfinishedBytes;
        const std::size_t others = m_UnfinishedBytes - connection.m_UnfinishedBytes;
        if (others + before + frame.m_Body.size() > m_Limits.m_MaxUnfinishedUploadBytes) {
            if (!m_FlgUploadsFull) {
                Log("lobby: refusing upload chunks: unfinished uploads hold " + std::to_string(m_UnfinishedBytes) +
                    " bytes, the most at once");
            }
            m_FlgUploadsFull = true;
            // Remembering the id makes the later chunks fall away silently; the client hears
            // LimitExceeded when it sends the share.
            connection.m_RefusedUpload = id;
            connection.m_Upload.reset();
            NoteUnfinished(connection);
            return false;
        }
        m_FlgUploadsFull = false;
        // Set by the first chunk only, so later chunks do not prolong the time an upload may take.
        if (starts) connection.m_UploadStartMs = NowMs();
        return true;
    }
    lobby::ShareFileMessage message;
    if (!DecodeOrClose(connection, frame, message)) return false;
    // Read before the reset, which frees the id for a fresh upload.
    bool refused = connection.m_RefusedUpload == id;
    connection.m_RefusedUpload.reset();
    if (!refused) {
        // A share refused for its count leaves the byte bucket alone, as || stops there. The bytes
        // charged are the declared size; HandleShareFile compares it with what arrived.
        refused = !TakeRate(m_Shares, user, 1,
                            "shared files of " + UserText(user) + " slowed: more than " +
                                std::to_string(m_Limits.m_SharedFiles.m_Burst) + " in a row") ||
                  !TakeRate(m_SharedBytes, user, message.m_Size,
                            "shared bytes of " + UserText(user) + " slowed: more than " +
                                std::to_string(m_Limits.m_SharedBytes.m_Burst) + " in a row");
    }
    if (!refused) return true;
    connection.m_Upload.reset();
    NoteUnfinished(connection);
    connection.SendMessage(lobby::ShareAnswerMessage{kLimitExceeded, 0}, id);
    return false;
}

void LobbyService::NoteUnfinished(Connection& connection)
{
    // Swaps the connection's old share of the total for its present one: with a total of 5000, an
    // old share of 2000 and 3000 held now, the total becomes 6000.
    const std::size_t now = connection.m_Upload ? connection.m_Upload->GetSize() : 0;
    m_UnfinishedBytes = m_UnfinishedBytes - connection.m_UnfinishedBytes + now;
    connection.m_UnfinishedBytes = now;
}

void LobbyService::DropStaleUploads(std::int64_t now)
{
    for (const std::shared_ptr<Connection>& connection : m_Connections) {
        if (!connection->m_Upload || now - connection->m_UploadStartMs < m_Limits.m_UnfinishedUploadMs) continue;
        connection->LogRefusalOnce("share file: an upload unfinished after " +
                                   std::to_string(m_Limits.m_UnfinishedUploadMs / 1000) + " s dropped");
        // Marked as refused, so that a late chunk does not start the upload anew and the share is
        // answered LimitExceeded.
        connection->m_RefusedUpload = connection->m_UploadRequestId;
        connection->m_Upload.reset();
        NoteUnfinished(*connection);
    }
    if (now - m_LastPruneMs >= 10000) {
        m_LastPruneMs = now;
        m_Registrations.Prune(now);
        m_AccountFailures.Prune(now);
        m_AddressFailures.Prune(now);
        m_Chat.Prune(now);
        m_Uploads.Prune(now);
        m_BoardCreations.Prune(now);
        m_Shares.Prune(now);
        m_SharedBytes.Prune(now);
    }
}

bool LobbyService::MayResolve(std::uint64_t asker, std::uint64_t peer)
{
    if (asker == peer) return true;
    // Ordered, so that asker 7 with peer 3 and asker 3 with peer 7 both look up (3, 7).
    const std::pair<std::uint64_t, std::uint64_t> pair = std::minmax(asker, peer);
    if (m_Contacts.contains(pair)) return true;
    std::vector<std::uint64_t> mine = m_Directory.GetLobbiesOf(asker);
    std::vector<std::uint64_t> theirs = m_Directory.GetLobbiesOf(peer);
    std::sort(mine.begin(), mine.end());
    std::sort(theirs.begin(), theirs.end());
    std::vector<std::uint64_t> shared;
    std::set_intersection(mine.begin(), mine.end(), theirs.begin(), theirs.end(), std::back_inserter(shared));
    if (shared.empty()) return false;
    // Their session outlives the lobby: both keep finding each other.
    m_Contacts.insert(pair);
    return true;
}

} // namespace middleware::client::service
