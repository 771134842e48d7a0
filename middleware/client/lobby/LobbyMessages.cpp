/*
 * Puts refusal codes into words and tells whether a frame decodes as the message its kind calls
 * for. CheckLobbyFrame picks the message type by kind and hands the frame to Check, which decodes
 * it and reports success or a fault. IsKnownLobbyKind sends a frame with no body through the same
 * switch and judges by the fault's opening words, so the two depend on one shared prefix. Nothing
 * is kept between calls.
 */
#include "middleware/client/lobby/LobbyMessages.h"

namespace middleware::client::lobby {

namespace {

// Both written and searched for below. No decoding fault may begin with these words, or
// IsKnownLobbyKind would take a kind that has a case for an unknown one.
constexpr char kUnknownKind[] = "unknown kind ";

// The decoded message is thrown away; only the verdict and the fault reach the caller. Whoever
// needs the fields has to decode the frame again.
template <class Message>
bool Check(const LobbyFrame& frame, std::string& fault)
{
    Message message;
    return DecodeLobbyMessage(frame, message, fault);
}

} // namespace

// Answers string literals, so the pointer is never null, stays valid for the whole run and must
// not be freed.
const char* DescribeRefusal(LobbyRefusalCode code)
{
    switch (code) {
    case LobbyRefusalCode::WrongVersion: return "another wire version";
    case LobbyRefusalCode::UnknownAccount: return "no such account";
    case LobbyRefusalCode::WrongAnswer: return "wrong sign-in answer";
    case LobbyRefusalCode::SignedInElsewhere: return "signed in from another connection";
    case LobbyRefusalCode::ServiceStopping: return "the service stops";
    case LobbyRefusalCode::BadRequest: return "bad request";
    case LobbyRefusalCode::NotInLobby: return "not in that lobby";
    case LobbyRefusalCode::NotOwner: return "not the lobby's owner";
    case LobbyRefusalCode::TooLong: return "too long";
    case LobbyRefusalCode::TooMany: return "too many";
    case LobbyRefusalCode::ServiceError: return "service error";
    case LobbyRefusalCode::Busy: return "busy: try again later";
    }
    // Reached by a code with no case above, such as a number cast to the enumeration. The switch
    // has no default, which lets compilers warn when a new enumerator lacks its text.
    return "unknown refusal";
}

bool IsKnownLobbyKind(std::uint16_t kind)
{
    // The one list of kinds is CheckLobbyFrame's.
    std::string fault;
    // The body stays empty because only the kind matters here. A message that has fields may then
    // fail to decode, but that failure still shows that its kind has a case.
    LobbyFrame frame;
    frame.m_Kind = kind;
    // The check must run first, as it fills the fault that the right side reads. Searching
    // backwards from position 0 can match only at the very start: if 9999 has no case, the fault
    // is "unknown kind 9999", the search answers 0 and the kind is unknown. Any other fault gives
    // npos, so the kind is known.
    return CheckLobbyFrame(frame, fault) || fault.rfind(kUnknownKind, 0) != 0;
}

// A new kind needs its case here; without one its frames are refused and IsKnownLobbyKind denies
// it too. The fault is of use only when the answer is false.
bool CheckLobbyFrame(const LobbyFrame& frame, std::string& fault)
{
    // The kind may be any 16-bit number. One that matches no enumerator passes through the switch
    // to the fault at the end.
    switch (static_cast<LobbyKind>(frame.m_Kind)) {
    case LobbyKind::Hello: return Check<HelloMessage>(frame, fault);
    case LobbyKind::Register: return Check<RegisterMessage>(frame, fault);
    case LobbyKind::RegisterSalt: return Check<RegisterSaltMessage>(frame, fault);
    case LobbyKind::RegisterHash: return Check<RegisterHashMessage>(frame, fault);
    case LobbyKind::Registered: return Check<RegisteredMessage>(frame, fault);
    case LobbyKind::SignIn: return Check<SignInMessage>(frame, fault);
    case LobbyKind::SignInChallenge: return Check<SignInChallengeMessage>(frame, fault);
    case LobbyKind::SignInAnswer: return Check<SignInAnswerMessage>(frame, fault);
    case LobbyKind::SignedIn: return Check<SignedInMessage>(frame, fault);
    case LobbyKind::SignedOut: return Check<SignedOutMessage>(frame, fault);
    case LobbyKind::Ping: return Check<PingMessage>(frame, fault);
    case LobbyKind::Pong: return Check<PongMessage>(frame, fault);
    case LobbyKind::ResolvePeer: return Check<ResolvePeerMessage>(frame, fault);
    case LobbyKind::PeerAddress: return Check<PeerAddressMessage>(frame, fault);
    case LobbyKind::Refusal: return Check<RefusalMessage>(frame, fault);
    case LobbyKind::Done: return Check<DoneMessage>(frame, fault);
    case LobbyKind::CreateLobby: return Check<CreateLobbyMessage>(frame, fault);
    case LobbyKind::JoinLobby: return Check<JoinLobbyMessage>(frame, fault);
    case LobbyKind::LeaveLobby: return Check<LeaveLobbyMessage>(frame, fault);
    case LobbyKind::SetLobbyData: return Check<SetLobbyDataMessage>(frame, fault);
    case LobbyKind::SetMemberData: return Check<SetMemberDataMessage>(frame, fault);
    case LobbyKind::SendChat: return Check<SendChatMessage>(frame, fault);
    case LobbyKind::SearchLobbies: return Check<SearchLobbiesMessage>(frame, fault);
    case LobbyKind::RequestLobbyData: return Check<RequestLobbyDataMessage>(frame, fault);
    case LobbyKind::RegisterTicket: return Check<RegisterTicketMessage>(frame, fault);
    case LobbyKind::CancelTicket: return Check<CancelTicketMessage>(frame, fault);
    case LobbyKind::CheckTicket: return Check<CheckTicketMessage>(frame, fault);
    case LobbyKind::LobbyHead: return Check<LobbyHeadMessage>(frame, fault);
    // The one case whose message type is not named after its kind, so the pairing cannot be
    // derived from the name alone.
    case LobbyKind::MemberData: return Check<MemberDataPartMessage>(frame, fault);
    case LobbyKind::SearchEntry: return Check<SearchEntryMessage>(frame, fault);
    case LobbyKind::CreateAnswer: return Check<CreateAnswerMessage>(frame, fault);
    case LobbyKind::JoinAnswer: return Check<JoinAnswerMessage>(frame, fault);
    case LobbyKind::SearchAnswer: return Check<SearchAnswerMessage>(frame, fault);
    case LobbyKind::LobbyDataAnswer: return Check<LobbyDataAnswerMessage>(frame, fault);
    case LobbyKind::MemberChange: return Check<MemberChangeMessage>(frame, fault);
    case LobbyKind::DataChange: return Check<DataChangeMessage>(frame, fault);
    case LobbyKind::ChatEntry: return Check<ChatEntryMessage>(frame, fault);
    case LobbyKind::Friends: return Check<FriendsMessage>(frame, fault);
    case LobbyKind::TicketVerdict: return Check<TicketVerdictMessage>(frame, fault);
    case LobbyKind::RequestStats: return Check<RequestStatsMessage>(frame, fault);
    case LobbyKind::StoreStats: return Check<StoreStatsMessage>(frame, fault);
    case LobbyKind::FindBoard: return Check<FindBoardMessage>(frame, fault);
    case LobbyKind::FindOrCreateBoard: return Check<FindOrCreateBoardMessage>(frame, fault);
    case LobbyKind::UploadScore: return Check<UploadScoreMessage>(frame, fault);
    case LobbyKind::DownloadEntries: return Check<DownloadEntriesMessage>(frame, fault);
    case LobbyKind::FileChunk: return Check<FileChunkMessage>(frame, fault);
    case LobbyKind::ShareFile: return Check<ShareFileMessage>(frame, fault);
    case LobbyKind::AttachFile: return Check<AttachFileMessage>(frame, fault);
    case LobbyKind::DownloadFile: return Check<DownloadFileMessage>(frame, fault);
    case LobbyKind::RequestServerTime: return Check<RequestServerTimeMessage>(frame, fault);
    case LobbyKind::StatsAnswer: return Check<StatsAnswerMessage>(frame, fault);
    case LobbyKind::StoreStatsAnswer: return Check<StoreStatsAnswerMessage>(frame, fault);
    case LobbyKind::BoardAnswer: return Check<BoardAnswerMessage>(frame, fault);
    case LobbyKind::UploadAnswer: return Check<UploadAnswerMessage>(frame, fault);
    case LobbyKind::EntriesAnswer: return Check<EntriesAnswerMessage>(frame, fault);
    case LobbyKind::ShareAnswer: return Check<ShareAnswerMessage>(frame, fault);
    case LobbyKind::AttachAnswer: return Check<AttachAnswerMessage>(frame, fault);
    case LobbyKind::FileAnswer: return Check<FileAnswerMessage>(frame, fault);
    case LobbyKind::ServerTimeAnswer: return Check<ServerTimeAnswerMessage>(frame, fault);
    }
    // The prefix has to stay at the front, with the number after it, since IsKnownLobbyKind looks
    // for it at position 0.
    fault = kUnknownKind + std::to_string(frame.m_Kind);
    return false;
}

} // namespace middleware::client::lobby
