// The lobby requests of signed-in users: each decoded, handed to the
// directory, and answered with the directory's answer or a refusal.

#include "middleware/client/lobby/LobbyWireRecords.h"
#include "middleware/client/service/LobbyService.h"
#include "middleware/client/service/LobbyServiceConnection.h"

namespace middleware::client::service {

using lobby::LobbyFrame;
using lobby::LobbyKind;
using lobby::LobbyRefusal;
using lobby::LobbyRefusalCode;
using service_detail::DecodeOrClose;
using service_detail::ServiceConnection;

namespace {

// Turns a signed-in user's lobby frame into a call on m_Directory and the frames that answer it,
// all under the request's id. Calls that only succeed or fail go through Answer, which sends Done
// or a refusal; creating, joining and reading data have answer messages of their own that carry
// the result. ToRefusalCode folds the directory's reasons into the fewer codes of the wire, and
// the text beside the code keeps the exact one. A frame that does not decode, or whose kind is not
// handled here, ends the connection instead of getting an answer.
LobbyRefusalCode ToRefusalCode(LobbyRefusal refusal)
{
    switch (refusal) {
    case LobbyRefusal::NotMember:
    case LobbyRefusal::NoSuchLobby: return LobbyRefusalCode::NotInLobby;
    case LobbyRefusal::NotOwner: return LobbyRefusalCode::NotOwner;
    case LobbyRefusal::BadKey:
    case LobbyRefusal::BadValue:
    case LobbyRefusal::BadChat: return LobbyRefusalCode::TooLong;
    case LobbyRefusal::DataFull:
    case LobbyRefusal::BadFilters: return LobbyRefusalCode::TooMany;
    // Reasons without a code of their own land here; None does not, since Answer deals with it
    // first.
    default: return LobbyRefusalCode::BadRequest;
    }
}

// Answers Done, or the refusal with the rule's name.
void Answer(ServiceConnection& connection, const LobbyFrame& frame, LobbyRefusal refusal, const char* what)
{
    if (refusal == LobbyRefusal::None) {
        connection.SendMessage(lobby::DoneMessage{}, frame.m_RequestId);
        return;
    }
    // A bad key in SetLobbyData goes out as TooLong with the text "set lobby data: " and the name
    // of the refusal, which tells it from a bad value.
    connection.Refuse(frame.m_RequestId, ToRefusalCode(refusal),
                      std::string(what) + ": " + lobby::GetLobbyRefusalName(refusal));
}

void SendFrames(ServiceConnection& connection, std::vector<std::vector<std::uint8_t>> frames)
{
    for (std::vector<std::uint8_t>& frame : frames) connection.Send(std::move(frame));
}

// The span only views the text, so the string must outlive the call it is passed to; here it is a
// field of the message on the caller's stack. The length comes from size(), so a NUL byte inside
// does not cut it short.
std::span<const std::uint8_t> AsBytes(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

void LobbyService::HandleLobbyRequest(ServiceConnection& connection, const LobbyFrame& frame)
{
    // The acting user is the one the connection signed in as, not one named in the frame.
    const std::uint64_t user = connection.m_User;
    const std::uint32_t id = frame.m_RequestId;
    switch (static_cast<LobbyKind>(frame.m_Kind)) {
    case LobbyKind::CreateLobby: {
        lobby::CreateLobbyMessage message;
        if (!DecodeOrClose(connection, frame, message)) return;
        const lobby::LobbyCreateAnswer answer = m_Directory.CreateLobby(user, message.m_Type, message.m_Capacity);
        // The snapshot goes out before the answer, so the client already holds the lobby's data
        // when it reads that the call succeeded.
        if (answer.m_Result == lobby::kCreateOk) SendFrames(connection, lobby::EncodeLobbySnapshot(answer.m_Lobby, id));
        if (answer.m_Result != lobby::kCreateOk) {
            connection.LogRefusalOnce("create lobby: result " + std::to_string(answer.m_Result));
        }
        connection.SendMessage(lobby::CreateAnswerMessage{answer.m_Result, answer.m_Lobby.m_Id}, id);
        return;
    }
    case LobbyKind::JoinLobby: {
        lobby::JoinLobbyMessage message;
        if (!DecodeOrClose(connection, frame, message)) return;
        const lobby::LobbyJoinAnswer answer = m_Directory.JoinLobby(user, message.m_LobbyId);
        if (answer.m_Response == lobby::kEnterSuccess) {
            SendFrames(connection, lobby::EncodeLobbySnapshot(answer.m_Lobby, id));
        } else {
            connection.LogRefusalOnce("join lobby: response " + std::to_string(answer.m_Response));
        }
        // Sent for a failed join too: the response value tells the client the outcome, so Refuse
        // is not used.
        connection.SendMessage(lobby::JoinAnswerMessage{message.m_LobbyId, answer.m_Response}, id);
        return;
    }
    case LobbyKind::LeaveLobby: {
        lobby::LeaveLobbyMessage message;
        if (!DecodeOrClose(connection, frame, message)) return;
        Answer(connection, frame, m_Directory.LeaveLobby(user, message.m_LobbyId), "leave lobby");
        return;
    }
    case LobbyKind::SetLobbyData: {
        lobby::SetLobbyDataMessage message;
        if (!DecodeOrClose(connection, frame, message)) return;
        Answer(connection, frame, m_Directory.SetLobbyData(user, message.m_LobbyId, message.m_Key, message.m_Value),
               "set lobby data");
        return;
    }
    case LobbyKind::SetMemberData: {
        lobby::SetMemberDataMessage message;
        if (!DecodeOrClose(connection, frame, message)) return;
        Answer(connection, frame, m_Directory.SetMemberData(user, message.m_LobbyId, message.m_Key, message.m_Value),
               "set member data");
        return;
    }
    case LobbyKind::SendChat: {
        lobby::SendChatMessage message;
        if (!DecodeOrClose(connection, frame, message)) return;
        Answer(connection, frame, m_Directory.SendChat(user, message.m_LobbyId, AsBytes(message.m_Entry)), "chat");
        return;
    }
    case LobbyKind::SearchLobbies: HandleSearchLobbies(connection, frame); return;
    case LobbyKind::RequestLobbyData: {
        lobby::RequestLobbyDataMessage message;
        if (!DecodeOrClose(connection, frame, message)) return;
        const lobby::LobbyDataAnswer answer = m_Directory.RequestLobbyData(user, message.m_LobbyId);
        // An unknown lobby is no refusal: the answer goes out with a found flag of 0.
        connection.SendMessage(lobby::LobbyDataAnswerMessage{message.m_LobbyId,
                                                             static_cast<std::uint8_t>(answer.m_FlgFound ? 1 : 0),
                                                             lobby::ToWireData(answer.m_Data)},
                               id);
        return;
    }
    case LobbyKind::RegisterTicket: {
        lobby::RegisterTicketMessage message;
        if (!DecodeOrClose(connection, frame, message)) return;
        Answer(connection, frame, m_Directory.RegisterTicket(user, AsBytes(message.m_Ticket), message.m_User),
               "register ticket");
        return;
    }
    case LobbyKind::CancelTicket: {
        lobby::CancelTicketMessage message;
        if (!DecodeOrClose(connection, frame, message)) return;
        // No outcome is read from the cancel, so the client gets Done whatever ticket it named.
        m_Directory.CancelTicket(user, AsBytes(message.m_Ticket));
        connection.SendMessage(lobby::DoneMessage{}, id);
        return;
    }
    case LobbyKind::CheckTicket: {
        lobby::CheckTicketMessage message;
        if (!DecodeOrClose(connection, frame, message)) return;
        Answer(connection, frame, m_Directory.CheckTicket(user, AsBytes(message.m_Ticket), message.m_User),
               "check ticket");
        return;
    }
    default:
        // The service's own kinds (answers, events) are no requests.
        connection.Close("kind " + std::to_string(frame.m_Kind) + " is no request");
        return;
    }
}

} // namespace middleware::client::service
