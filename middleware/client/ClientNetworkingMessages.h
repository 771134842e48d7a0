#pragma once

#include "middleware/client/ClientCallbacks.h"
#include "middleware/client/ClientIdentity.h"
#include "middleware/client/PeerTransport.h"
#include "middleware/client/SessionRecords.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace middleware::client {

class ClientUser;

// One received peer message; the caller releases it by dropping it.
struct PeerMessage {
    std::vector<std::uint8_t> m_Data;
    NetworkingIdentity m_Sender;
    int m_Channel = 0;
    PeerDelivery m_Delivery = PeerDelivery::Reliable; // as its sender sent it

    const void* GetData() const noexcept { return m_Data.data(); }
    int GetSize() const noexcept { return static_cast<int>(m_Data.size()); }
};

// Peer messages between users, in sessions: reliable ones in order per peer
// and channel, unreliable ones (which may be lost, doubled or overtaken) as
// they come. The first send to a user opens a session and its messages
// wait in order until the peer answers. A peer's session waits for this
// client's accept (AcceptSessionWithUser, or a send to the peer), and its
// messages are held until then; meanwhile SessionRequest is posted when it
// opens and again, at most once a second, while the peer keeps sending.
// A session that ends without a local close posts SessionFailed.
//
// Safe to call from several threads; the transports report under no lock of
// theirs. Lock order: this service's lock before the transport's.
class ClientNetworkingMessages {
public:
    using LogSink = std::function<void(const std::string& line)>;

    static constexpr int kChannelCount = 10;
    static constexpr std::uint32_t kMaxMessageBytesChannel0 = 24600;
    static constexpr std::uint32_t kMaxMessageBytesOtherChannels = 7168;
    // Send flags: bit 3 reliable, bit 0 no Nagle delay. Sends go out at once,
    // never held back to be combined, so only the no-Nagle kinds are offered.
    static constexpr int kSendFlagsUnreliable = 0;
    static constexpr int kSendFlagsNoNagle = 1;
    static constexpr int kSendFlagsReliable = 8;
    static constexpr int kSendFlagsUnreliableNoNagle = kSendFlagsUnreliable | kSendFlagsNoNagle;
    static constexpr int kSendFlagsReliableNoNagle = kSendFlagsReliable | kSendFlagsNoNagle;
    // An unreliable message travels in one datagram, unsplit: a message of
    // several datagrams would be lost whenever any one of them is.
    static constexpr std::uint32_t kMaxUnreliableMessageBytes = 1200;
    // What a session may hold unread per channel. The bytes bound what a
    // peer can make this side hold; the count is high enough for the bursts
    // of small messages that reliable delivery releases at once after a
    // resend or a stall of the reader, which a busy machine makes seconds
    // long. Past either bound the oldest unread unreliable messages of the
    // peer and channel give way; a reliable message that still does not fit
    // fails the session, an unreliable one is dropped.
    static constexpr std::size_t kMaxUnreadMessages = 4096;
    static constexpr std::size_t kMaxUnreadBytes = 1u << 20;
    static constexpr std::int64_t kRequestRepeatMs = 1000;

    static constexpr int kResultOk = 1;
    static constexpr int kResultNoConnection = 3;
    static constexpr int kResultInvalidParam = 8;
    static constexpr int kResultLimitExceeded = 25;

    static constexpr int kStateNone = 0;
    static constexpr int kStateConnecting = 1;
    static constexpr int kStateConnected = 3;
    static constexpr int kStateClosedByPeer = 4;
    static constexpr int kStateProblemDetectedLocally = 5;

    static std::uint32_t GetMaxMessageBytes(int channel) noexcept
    {
        return channel == 0 ? kMaxMessageBytesChannel0 : kMaxMessageBytesOtherChannels;
    }

    ClientNetworkingMessages(const ClientUser& user, ClientCallbacks& callbacks, LogSink log);

    ClientNetworkingMessages(const ClientNetworkingMessages&) = delete;
    ClientNetworkingMessages& operator=(const ClientNetworkingMessages&) = delete;

    // The transport; set once before any traffic, null before it goes away.
    void SetTransport(PeerTransport* transport);

    int SendMessageToUser(const NetworkingIdentity& identity, const void* data, std::uint32_t size, int sendFlags,
                          int channel);
    // Takes up to maxMessages messages of the channel, oldest first.
    int ReceiveMessagesOnChannel(int channel, std::unique_ptr<PeerMessage>* messages, int maxMessages);
    bool AcceptSessionWithUser(const NetworkingIdentity& identity);
    bool CloseSessionWithUser(const NetworkingIdentity& identity);
    // 0 none, 1 connecting, 3 connected, 4 closed by the peer, 5 problem
    // detected locally.
    int GetSessionConnectionInfo(const NetworkingIdentity& identity) const;

    // Lets the transport hand over what has become due.
    void PollTransport();

    // From the transport.
    void HandleSessionRequested(std::uint64_t peer);
    void HandleSessionConnected(std::uint64_t peer);
    void HandleSessionMessage(std::uint64_t peer, int channel, std::vector<std::uint8_t> data,
                              PeerDelivery delivery);
    void HandleSessionEnded(std::uint64_t peer, SessionEndState state, SessionEndReason reason);

private:
    enum class Phase { Opening, Requested, Connected, Ended };
    struct Unread {
        std::size_t m_Messages = 0;
        std::size_t m_Bytes = 0;
    };
    struct OutgoingMessage {
        int m_Channel;
        std::vector<std::uint8_t> m_Data;
        PeerDelivery m_Delivery;
    };
    struct Session {
        Phase m_Phase = Phase::Opening;
        int m_EndState = kStateNone;
        std::deque<OutgoingMessage> m_Pending;             // sends waiting for the peer's answer
        std::deque<std::unique_ptr<PeerMessage>> m_Held; // received before the accept
        std::array<Unread, kChannelCount> m_Unread{};
        std::int64_t m_LastRequestMs = 0;
        bool m_FlgUnreadDropLogged = false; // unreliable messages dropped unread: one line per session
    };

    int CheckSend(const NetworkingIdentity& identity, std::uint32_t size, int sendFlags, int channel);
    void AcceptLocked(Session& session);
    void FlushPendingLocked(std::uint64_t peer, Session& session);
    void PostRequestLocked(std::uint64_t peer, Session& session);
    void FailLocked(std::uint64_t peer, Session& session, int endState, SessionEndReason reason);
    bool MakeUnreadRoomLocked(std::uint64_t peer, Session& session, int channel, std::size_t bytes);
    bool DropOldestUnreliableLocked(std::uint64_t peer, Session& session, int channel);
    void LogUnreadDropLocked(std::uint64_t peer, Session& session, int channel);

    const ClientUser& m_User;
    ClientCallbacks& m_Callbacks;
    LogSink m_Log;

    mutable std::mutex m_Mutex;
    PeerTransport* m_Transport = nullptr;                               // under m_Mutex
    std::map<std::uint64_t, Session> m_Sessions;                        // under m_Mutex
    std::array<std::deque<std::unique_ptr<PeerMessage>>, kChannelCount> m_Inbox; // under m_Mutex
    std::set<std::uint64_t> m_UnreachableLogged;                         // under m_Mutex
};

} // namespace middleware::client
