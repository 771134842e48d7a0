// A lobby search, answered in pages: the listed lobbies after the asked id,
// each in a frame of its own, up to a cap of bytes, then the answer naming
// where the next page starts, so that a small request never draws a large
// answer.

#include "middleware/client/lobby/LobbyWireRecords.h"
#include "middleware/client/service/LobbyService.h"
#include "middleware/client/service/LobbyServiceConnection.h"

namespace middleware::client::service {

using lobby::LobbyFrame;
using lobby::LobbyRefusal;
using service_detail::DecodeOrClose;
using service_detail::ServiceConnection;

void LobbyService::HandleSearchLobbies(Connection& connection, const LobbyFrame& frame)
{
    lobby::SearchLobbiesMessage message;
    if (!DecodeOrClose(connection, frame, message)) return;
    lobby::LobbySearch search;
    for (const lobby::WireFilter& filter : message.m_Filters) {
        search.m_Filters.push_back({filter.m_Key, filter.m_Value, static_cast<lobby::LobbyComparison>(filter.m_Comparison)});
    }
    LobbyRefusal refusal = LobbyRefusal::None;
    const lobby::LobbySearchAnswer answer = m_Directory.SearchLobbies(connection.m_User, search, &refusal);
    if (refusal != LobbyRefusal::None) {
        connection.Refuse(frame.m_RequestId,
                          refusal == LobbyRefusal::BadFilters ? lobby::LobbyRefusalCode::TooMany
                                                              : lobby::LobbyRefusalCode::BadRequest,
                          std::string("search: ") + lobby::GetLobbyRefusalName(refusal));
        return;
    }
    // The lobbies come in id order; a page holds at least one.
    std::size_t bytes = 0;
    std::uint16_t count = 0;
    std::uint64_t nextAfter = 0;
    for (const lobby::LobbySearchEntry& entry : answer.m_Lobbies) {
        if (entry.m_Id <= message.m_After) continue;
        std::vector<std::uint8_t> entryFrame = lobby::EncodeLobbyMessage(
            lobby::SearchEntryMessage{entry.m_Id, entry.m_MemberCount, lobby::ToWireData(entry.m_Data)},
            frame.m_RequestId);
        if (count > 0 && bytes + entryFrame.size() > m_Limits.m_MaxSearchAnswerBytes) {
            connection.LogOnce("search answered in pages of at most " +
                               std::to_string(m_Limits.m_MaxSearchAnswerBytes) + " bytes");
            break;
        }
        bytes += entryFrame.size();
        connection.Send(std::move(entryFrame));
        nextAfter = entry.m_Id;
        ++count;
    }
    if (count == 0 || nextAfter == answer.m_Lobbies.back().m_Id) nextAfter = 0;
    connection.SendMessage(lobby::SearchAnswerMessage{count, nextAfter}, frame.m_RequestId);
}

} // namespace middleware::client::service
