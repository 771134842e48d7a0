// The hostile side of online_peer's "battle" mode and its victim's report
// (OnlinePeerHostile.h). The hostile messages are addressed as a genuine
// peer's are (its own id as the sender, the victim as the receiver, the
// current match's counter), so that they pass the checks of form and reach
// the readers and handlers that judge their numbers. They leave on the
// room's socket itself, past the layer's send queue, which would hold
// them back as the layer's own answers are; the flood keeps half of the
// socket's send area free, so that the hostile side's own match goes on.

#include "OnlinePeerHostile.h"

#include "OnlinePeer.h"

#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/match/OnlineMessageHeader.h"
#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/online/rollback/TitleGgpoMessage.h"
#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskMatchImpl.h"
#include "app/online/transport/OskSocket.h"
#include "app/onlinebase/OnlineWireBytes.h"

#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientCallbacks.h"

#include <climits>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <vector>

using namespace application;
using middleware::client::ClientCallbacks;

namespace online_peer {

namespace {

namespace msg = TitleGgpoMessage;
using online_wire::WriteU16;
using online_wire::WriteU32;
using online_wire::WriteU64;

// Each flood frame's share of peer messages. The receiving program's
// transport takes four messages of a peer per poll (a poll every 15 ms),
// and its client closes the session of a peer that leaves more than 4,096
// reliable messages unread: a flood much faster than that for seconds ends
// the session as the peer's leaving would. This one sends some twice what
// the receiver takes, so that a backlog builds and drains within the
// client's bound while the genuine traffic waits behind it; a scale above
// 1 multiplies the shares (--hostile-scale).
constexpr int kProbesPerFrame = 4;
constexpr int kAcksPerFrame = 1;
constexpr int kRequestsPerFrame = 1;
constexpr int kCodesPerFrame = 1;
// The rollback messages go every this many frames.
constexpr std::int32_t kRollbackEvery = 8;
// Frames near the top of the frame numbers' range and far beyond a match.
constexpr std::int32_t kNearTop = INT32_MAX - 3;
constexpr std::int32_t kFarAhead = 1000000;
// The flood stops adding to the own socket's send queue above this.
constexpr std::uint32_t kSendAreaShare = OskSocketQueue::kAreaBytes / 2;

constexpr std::size_t kPayload = OnlineMessageHeader::kSize;

// The program's connected socket (in battle mode, the room's); null when
// there is none.
OskSocket* FindConnectedSocket()
{
    OskContext& context = OskContext::GetInstance();
    std::lock_guard<std::mutex> lock(context.GetSocketListLock());
    for (OskSocket* socket : context.GetSocketList()) {
        if (socket != nullptr && socket->ReadState() == OSK_FS_CONNECTED) return socket;
    }
    return nullptr;
}

// Sends on `socket` while the flood leaves half its send area free.
class FloodSocket {
public:
    explicit FloodSocket(OskSocket* socket) : m_Socket(socket) {}

    bool Send(std::span<const std::uint8_t> bytes)
    {
        if (m_Socket == nullptr) return false;
        const auto length = static_cast<std::uint32_t>(bytes.size());
        if (m_Socket->ReadSendQueueUsed() + length + OskSocketQueue::kRecordHeaderBytes > kSendAreaShare) {
            return false;
        }
        return oskSockSend(OskContext::GetInstance(), m_Socket, bytes.data(), static_cast<std::int32_t>(length)) ==
               static_cast<std::int32_t>(length);
    }

    std::uint32_t GetUsed() const { return m_Socket != nullptr ? m_Socket->ReadSendQueueUsed() : 0; }

private:
    OskSocket* m_Socket;
};

} // namespace

// A message of `type` in its type's size, addressed from `sender` to
// `receiver` in the session of `sessionValue`, its type repeated where its
// layout keeps it.
std::vector<std::uint8_t> HostileMessage(std::uint8_t type, std::uint64_t sender, std::uint64_t receiver,
                                         std::uint32_t sessionValue)
{
    const OnlineMessageType* entry = FindOnlineMessageType(type);
    std::vector<std::uint8_t> bytes(entry != nullptr ? entry->m_Size : OnlineMessageHeader::kSize);
    OnlineMessageHeader header;
    header.Init(type, static_cast<std::uint16_t>(bytes.size()));
    header.m_Sender = sender;
    header.m_Receiver = receiver;
    header.m_SessionValue = sessionValue;
    header.Write(bytes);
    if (entry != nullptr && entry->m_Layout == OnlineMessageLayout::Short) WriteU16(bytes, kPayload, type);
    if (entry != nullptr && entry->m_Layout == OnlineMessageLayout::Block) WriteU16(bytes, kPayload + 4, type);
    return bytes;
}

void HostileFlood::Step(OnlineMatchingImpl& layer, const TitleGgpoMatch& session)
{
    const std::int32_t frame = session.GetFrameCount();
    if (frame < m_From || m_FlgSaid) return;
    if (frame >= m_From + kFrames) {
        Say("flood sent " + Describe());
        m_FlgSaid = true;
        return;
    }
    SendFrameShare(layer, session);
}

HostileFlood::Addresses HostileFlood::ReadAddresses(OnlineMatchingImpl& layer, const TitleGgpoMatch& session)
{
    Addresses addresses;
    {
        ClientCallbacks::ScopedLock lock(layer.GetClient().Callbacks());
        addresses.m_Own = layer.GetClient().User().GetSteamID();
        addresses.m_Victim = layer.GetPeerSteamId();
        addresses.m_Lobby = layer.GetLobbyId();
    }
    // The peer messages carry the session's value, as the layer's own do:
    // the receiving context reads no further than a message of another
    // session in one poll.
    addresses.m_SessionValue = OskMatchImpl::GetMain(session.GetStack()).GetSessionValue();
    return addresses;
}

void HostileFlood::SendFrameShare(OnlineMatchingImpl& layer, const TitleGgpoMatch& session)
{
    const Addresses addresses = ReadAddresses(layer, session);
    const std::uint64_t own = addresses.m_Own;
    const std::uint64_t victim = addresses.m_Victim;
    const std::uint32_t sessionValue = addresses.m_SessionValue;
    FloodSocket socket(FindConnectedSocket());
    const auto send = [&](const std::vector<std::uint8_t>& bytes, int& count) {
        if (socket.Send(bytes)) {
            ++count;
        } else {
            ++m_Counts.m_Held;
        }
    };
    // Round-trip probes: each asks for an echo (31).
    std::vector<std::uint8_t> probe = HostileMessage(30, own, victim, sessionValue);
    for (int i = 0; i < kProbesPerFrame * m_Scale; ++i) {
        WriteU64(probe, kPayload + 12, addresses.m_Lobby);
        WriteU16(probe, kPayload + 20, static_cast<std::uint16_t>(m_Counts.m_Probes % 10));
        WriteU32(probe, kPayload + 24, static_cast<std::uint32_t>(m_Counts.m_Probes));
        send(probe, m_Counts.m_Probes);
    }
    // Sync-history acknowledgements (each answered by a code 33) and
    // requests (each answered by the values, 27), for frame 0 and for the
    // last frame a u16 names.
    for (int i = 0; i < kAcksPerFrame * m_Scale; ++i) {
        std::vector<std::uint8_t> ack = HostileMessage(28, own, victim, sessionValue);
        WriteU16(ack, kPayload + 6, m_Counts.m_Acks % 2 == 0 ? 0 : 0xFFFF);
        WriteU16(ack, kPayload + 46, static_cast<std::uint16_t>(m_Counts.m_Acks));
        send(ack, m_Counts.m_Acks);
    }
    for (int i = 0; i < kRequestsPerFrame * m_Scale; ++i) {
        std::vector<std::uint8_t> request = HostileMessage(29, own, victim, sessionValue);
        WriteU16(request, kPayload + 2, m_Counts.m_Requests % 2 == 0 ? 0 : 0xFFFF);
        send(request, m_Counts.m_Requests);
    }
    for (int i = 0; i < kCodesPerFrame * m_Scale; ++i) {
        std::vector<std::uint8_t> code = HostileMessage(32, own, victim, sessionValue);
        WriteU16(code, kPayload + 2, static_cast<std::uint16_t>(m_Counts.m_Codes));
        send(code, m_Counts.m_Codes);
    }
    if ((session.GetFrameCount() - m_From) % kRollbackEvery == 0) {
        if (socket.GetUsed() + 6 * (msg::kPayloadSize + 64) <= kSendAreaShare) {
            SendRollbackMessages(session);
        } else {
            ++m_Counts.m_Held;
        }
    }
    SendChats(layer.GetClient(), addresses);
}

// Rollback inputs and state-hash reports of the current match whose
// numbers lie beyond what the hostile side can have reached: a first frame
// near INT32_MAX (the session adds the input's index to it) and one far
// ahead, an acknowledgement near INT32_MAX, and a mismatch named at a frame
// near INT32_MAX.
void HostileFlood::SendRollbackMessages(const TitleGgpoMatch& session)
{
    OskContext& stack = session.GetStack();
    const std::uint8_t counter = session.GetMatchCounter();
    const auto sendPayload = [&stack](const msg::Payload& payload, int& count) {
        if (oskMatchSendRawData(stack, OskMatchRawPayload(payload)) > 0) ++count;
    };
    for (const std::int32_t first : {kNearTop, kFarAhead}) {
        msg::Input input;
        input.m_MatchCounter = counter;
        input.m_Count = 4;
        input.m_FirstFrame = first;
        input.m_Acknowledgement = -1;
        input.m_Words.fill(0xFFFFFFFFu);
        sendPayload(msg::Write(input), m_Counts.m_Inputs);

        msg::Report report;
        report.m_MatchCounter = counter;
        report.m_Count = 4;
        report.m_FirstFrame = first;
        report.m_Acknowledgement = -1;
        report.m_Hashes.fill(0x5A5A5A5Au);
        sendPayload(msg::Write(report), m_Counts.m_Reports);
    }
    msg::Input acknowledging;
    acknowledging.m_MatchCounter = counter;
    acknowledging.m_Acknowledgement = kNearTop;
    sendPayload(msg::Write(acknowledging), m_Counts.m_Inputs);

    msg::Report fault;
    fault.m_MatchCounter = counter;
    fault.m_FaultWord = msg::kFaultHashMismatch;
    fault.m_FaultFrame = kNearTop;
    fault.m_Acknowledgement = kNearTop;
    sendPayload(msg::Write(fault), m_Counts.m_Reports);
}

// Lobby chat entries to the victim: a member-record request (answered
// with the record, 35), a rematch choice and a watched round out of their
// ranges, and bytes without the tag.
void HostileFlood::SendChats(middleware::client::Client& client, const Addresses& addresses)
{
    const std::uint64_t own = addresses.m_Own;
    const std::uint64_t victim = addresses.m_Victim;
    const auto send = [&](const std::vector<std::uint8_t>& bytes) {
        if (client.Matchmaking().SendLobbyChatMsg(addresses.m_Lobby, bytes.data(),
                                                  static_cast<std::int32_t>(bytes.size()))) {
            ++m_Counts.m_Chats;
        } else {
            ++m_Counts.m_Held;
        }
    };
    std::vector<std::uint8_t> request = HostileMessage(34, own, victim);
    WriteU16(request, kPayload, 34);
    send(request);
    for (const std::uint8_t type : {std::uint8_t{38}, std::uint8_t{45}}) {
        std::vector<std::uint8_t> entry = HostileMessage(type, own, victim);
        WriteU16(entry, kPayload, type);
        WriteU32(entry, kPayload + 4, 99);
        send(entry);
    }
    send(std::vector<std::uint8_t>(44, 0xEE));
}

std::string HostileFlood::Describe() const
{
    return "probes=" + std::to_string(m_Counts.m_Probes) + " acks=" + std::to_string(m_Counts.m_Acks) +
           " requests=" + std::to_string(m_Counts.m_Requests) + " codes=" + std::to_string(m_Counts.m_Codes) +
           " chats=" + std::to_string(m_Counts.m_Chats) + " inputs=" + std::to_string(m_Counts.m_Inputs) +
           " reports=" + std::to_string(m_Counts.m_Reports) + " held=" + std::to_string(m_Counts.m_Held) +
           " through=" + std::to_string(m_From + kFrames - 1);
}

void SayQueues(OnlineMatchingImpl& layer, const TitleGgpoMatch& session)
{
    std::string line;
    {
        ClientCallbacks::ScopedLock lock(layer.GetClient().Callbacks());
        const PeerSendQueue& peer = layer.PeerForTesting().m_SendQueue;
        const OnlineMatchingLobbyChat& chat = layer.LobbyChatForTesting();
        line = "queues confirmed=" + std::to_string(session.GetLastConfirmedFrame()) +
               " compared=" + std::to_string(session.GetStateHashes().GetComparedCount()) +
               " next=" + std::to_string(session.GetStateHashes().GetNextCompareFrame()) +
               " peer=" + std::to_string(peer.Size()) + "/" + std::to_string(peer.Capacity()) +
               " chat=" + std::to_string(chat.m_SendQueue.Size()) + "/" + std::to_string(chat.m_SendQueue.Capacity()) +
               " received=" + std::to_string(chat.m_ReceiveList.size());
    }
    std::size_t backlog = 0;
    {
        OskContext& context = OskContext::GetInstance();
        std::lock_guard<std::mutex> listLock(context.GetSocketListLock());
        for (OskSocket* socket : context.GetSocketList()) {
            if (socket == nullptr) continue;
            std::lock_guard<std::mutex> socketLock(socket->m_Lock);
            backlog += socket->m_RecvBacklogBytes;
        }
    }
    Say(line + " backlog=" + std::to_string(backlog));
}

namespace {

// The program's log on standard error, which also says the online layers'
// refusals (the match layer's and the socket layer's lines).
class RefusalSayingLog final : public halde::HdDebuggerLog {
public:
    void Write(std::string_view utf8Text) override
    {
        std::fwrite(utf8Text.data(), 1, utf8Text.size(), stderr);
        std::fflush(stderr);
        const bool online = utf8Text.starts_with("> OnlineMatchingImpl: ") || utf8Text.starts_with("> OSK: ");
        const bool refusal =
            utf8Text.find("refused") != std::string_view::npos || utf8Text.find("dropped") != std::string_view::npos;
        if (!online || !refusal) return;
        std::string_view line = utf8Text;
        while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        Say("refusal " + std::string(line));
    }
};

} // namespace

void SayRefusalsFromLog()
{
    // Never destroyed: threads may write lines until the process ends.
    static auto* const log = new RefusalSayingLog();
    halde::HdDebuggerLog::SetInstanceForTesting(log);
}

} // namespace online_peer
