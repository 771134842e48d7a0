// online_peer's "session" mode: one match session over one socket, driven
// once a frame on the game thread while the device's network thread polls.

#include "OnlinePeer.h"

#include "app/online/transport/OskMatchImpl.h"
#include "app/online/transport/OskSocket.h"
#include "app/online/transport/OskSocketHolder.h"

#include "middleware/client/ClientIdentity.h"

#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string>

using namespace application;

namespace online_peer {
namespace {

// Client 0 writes this limit on the socket after accepting, client 1 passes it to the connect
// call.
constexpr int kSocketTimeOutMs = 10000;
constexpr std::uint32_t kStartStopTimeOutMs = 60000;
// One bound for the whole session rather than for each phase: 7200 frames, two minutes at 60
// frames a second, twice the start and stop timeout.
constexpr int kFrameBound = 60 * 120;
// Frames the run keeps polling after the goodbyes, so that the last
// acknowledgements and the own goodbye reach the peer before the close.
constexpr int kLingerFrames = 60;
constexpr std::size_t kPayloadSize = OskMatchImpl::kRawDataPayloadSize;
// A message of neither layer, sent once the stop is agreed: "BYE!" in place
// of the layer's magic, the session value at offset 16.
constexpr std::array<std::uint8_t, 4> kGoodbyeMagic = {'B', 'Y', 'E', '!'};
constexpr std::size_t kGoodbyeLength = 24;

// User message `index` of `client`: the index, then a pattern of both.
std::array<std::uint8_t, kPayloadSize> PlanPayload(int client, int index)
{
    std::array<std::uint8_t, kPayloadSize> payload{};
    for (std::size_t i = 0; i < 4; ++i) payload[i] = static_cast<std::uint8_t>(index >> (8 * i));
    // Sums past 255 wrap in the cast, identically on both sides. Client 1, index 40, byte 4 gives
    // 280 + 31 + 4 = 315, stored as 59.
    for (std::size_t i = 4; i < kPayloadSize; ++i) {
        payload[i] = static_cast<std::uint8_t>(index * 7 + client * 31 + static_cast<int>(i));
    }
    return payload;
}

// Drives the session as a chain of phases, at most one phase change a frame. The match context's
// callback points into this object, so the callback has to be removed before the object goes away.
class SessionRun {
public:
    // The peer is the other of the two numbers, 0 for 1 and 1 for 0, so the client option must be
    // one of them.
    explicit SessionRun(const Options& options) : m_Options(options), m_PeerClient(1 - options.m_Client) {}

    // Each frame polls first and hands the fresh state to Step. A failing step returns at once
    // without the end-of-frame call, while the frame that reaches Done still gets it.
    bool Run(const std::function<void()>& endOfFrame)
    {
        if (!Open()) return false;
        FramePacer pacer;
        for (int frame = 0; frame < kFrameBound; ++frame) {
            std::int32_t sub = 0;
            const std::int32_t state = oskMatchPoll(&sub, 0);
            if (state == OSK_MATCH_NSS_ERROR) {
                Say("error: the context failed with " + std::to_string(OskMatchImpl::GetMain().GetErrorCode()) +
                    " in phase " + std::to_string(static_cast<int>(m_Phase)));
                return false;
            }
            if (!Step(state, sub)) return false;
            endOfFrame();
            if (m_Phase == Phase::Done) return true;
            pacer.Wait();
        }
        Say("error: no end within the frame bound, phase " + std::to_string(static_cast<int>(m_Phase)));
        return false;
    }

private:
    enum class Phase { Ready, Starting, Exchange, Stopping, Goodbye, Closing, Done };

    // Identity, session value, timeout and callback are all set before the socket opens, so they
    // are in place for the first data. Client 0 accepts and client 1 connects, so the two programs
    // need different client numbers.
    bool Open()
    {
        m_Holder = OskSocketHolder::Create();
        if (!m_Holder) {
            Say("error: no socket");
            return false;
        }
        OskSocket* socket = m_Holder->GetSocket();
        const std::uint64_t peer = middleware::client::MakeUserId(m_Options.m_PeerAccount);
        socket->WritePeerIdentity(middleware::client::NetworkingIdentity::FromSteamId(peer));
        OskMatchImpl& main = OskMatchImpl::GetMain();
        main.SetSessionValue(m_Options.m_SessionValue);
        main.SetStartStopTimeoutMs(kStartStopTimeOutMs);
        main.SetOtherMessageCallback([this](std::span<const std::uint8_t> message) { OnOtherMessage(message); });
        bool socketUp = false;
        if (m_Options.m_Client == 0) {
            socketUp = oskSockAccept(socket);
            socket->WriteConnectTimeoutMs(kSocketTimeOutMs);
        } else {
            socketUp = oskSockConnect(socket, kSocketTimeOutMs);
        }
        // The chain stops at the first failure, so the match layer is not initialised without a
        // socket that came up.
        const bool opened = socketUp && oskMatchInit(0) && oskMatchSetMinDelay(0) &&
                            oskMatchConnect(socket, m_Options.m_Client, 0);
        if (!opened) {
            Say("error: the session could not be opened");
            return false;
        }
        return true;
    }

    // False ends the run as failed. True means carry on, which includes frames that only wait for
    // a state.
    bool Step(std::int32_t state, std::int32_t sub)
    {
        switch (m_Phase) {
        case Phase::Ready:
            return StepReady(state, sub);
        case Phase::Starting:
            if (state == OSK_MATCH_NSS_MATCH) {
                Say("match");
                m_Phase = Phase::Exchange;
            }
            return true;
        case Phase::Exchange:
            return StepExchange();
        case Phase::Stopping:
            // The exchange ended with all planned messages received, so one more arriving here is
            // a surplus and fails the run.
            if (!ReceiveUserMessages()) return false;
            if (state == OSK_MATCH_NSS_STOP) {
                Say("stop agreed");
                SendGoodbye();
                m_Phase = Phase::Goodbye;
            }
            return true;
        case Phase::Goodbye:
            return StepGoodbye();
        case Phase::Closing:
            return StepClosing(state);
        case Phase::Done:
            return true;
        }
        return true;
    }

    // Ready after a first ping round: the measured delay is reported and
    // the match asked for.
    bool StepReady(std::int32_t state, std::int32_t sub)
    {
        OskMatchImpl& main = OskMatchImpl::GetMain();
        // A round trip of 0 counts as not measured yet, so the start waits for a real value.
        if (state != OSK_MATCH_NSS_READY || sub != OSK_MATCH_NSC_NONE || main.GetLastRoundTripMs() == 0) return true;
        Say("ready delay=" + std::to_string(oskMatchGetDelay()) + " rtt=" + std::to_string(main.GetLastRoundTripMs()));
        if (!oskMatchStart()) {
            Say("error: the start was refused");
            return false;
        }
        m_Phase = Phase::Starting;
        return true;
    }

    // One user message a frame until all are sent; every arrived one is
    // checked. Once both streams are complete the stop is asked for.
    bool StepExchange()
    {
        if (m_Sent < m_Options.m_Messages) {
            if (oskMatchSendRawData(PlanPayload(m_Options.m_Client, m_Sent)) != static_cast<int>(kPayloadSize)) {
                Say("error: user message " + std::to_string(m_Sent) + " was not sent");
                return false;
            }
            ++m_Sent;
        }
        if (!ReceiveUserMessages()) return false;
        // Both counts must be full. Having sent everything is not enough, because the peer's
        // stream may still be on its way.
        if (m_Sent < m_Options.m_Messages || m_Received < m_Options.m_Messages) return true;
        Say("exchanged " + std::to_string(m_Received));
        if (!oskMatchStop()) {
            Say("error: the stop was refused");
            return false;
        }
        m_Phase = Phase::Stopping;
        return true;
    }

    // Drains all waiting messages in one call. The expected payload is built from the count
    // received so far, so a lost, repeated or reordered message shows up as a difference at that
    // index.
    bool ReceiveUserMessages()
    {
        // 255 is the largest size the 8-bit length argument can carry; 256 would be cast to 0.
        std::array<std::uint8_t, 255> buffer{};
        for (;;) {
            int sender = -1;
            const std::int32_t length = oskMatchRecvRawData(buffer.data(), static_cast<std::uint8_t>(buffer.size()),
                                                            &sender, 0);
            // Only 0 means nothing is waiting. A negative length falls through to the check below
            // and fails the run.
            if (length == 0) return true;
            const auto expected = PlanPayload(m_PeerClient, m_Received);
            if (length != static_cast<std::int32_t>(kPayloadSize) || sender != m_PeerClient ||
                std::memcmp(buffer.data(), expected.data(), kPayloadSize) != 0 || m_Received >= m_Options.m_Messages) {
                Say("error: user message " + std::to_string(m_Received) + " differs (length " +
                    std::to_string(length) + ", sender " + std::to_string(sender) + ")");
                return false;
            }
            ++m_Received;
        }
    }

    void SendGoodbye()
    {
        std::array<std::uint8_t, kGoodbyeLength> goodbye{};
        std::memcpy(goodbye.data(), kGoodbyeMagic.data(), kGoodbyeMagic.size());
        oskMatchSendMsg(-1, goodbye, 0);
    }

    // The flag is kept whatever the current phase, since the peer may agree the stop first and its
    // goodbye can arrive while this side is still stopping. The size is compared first so that a
    // short message is not read past its end.
    void OnOtherMessage(std::span<const std::uint8_t> message)
    {
        if (message.size() == kGoodbyeLength && std::memcmp(message.data(), kGoodbyeMagic.data(), 4) == 0) {
            m_FlgPeerGoodbye = true;
        }
    }

    // The peer's goodbye means it has agreed the stop and needs nothing more
    // but the last datagrams of this side, which the linger lets through.
    bool StepGoodbye()
    {
        // Only frames with the peer's goodbye seen and an empty send queue count towards the
        // linger. A queue that fills again pauses the count without resetting it, and the 60th
        // counted frame asks for the close.
        if (!m_FlgPeerGoodbye || m_Holder->GetSocket()->ReadSendQueueUsed() != 0) return true;
        if (++m_LingerFrames < kLingerFrames) return true;
        Say("goodbye");
        if (!oskMatchClose(0)) {
            Say("error: the close was refused");
            return false;
        }
        m_Phase = Phase::Closing;
        return true;
    }

    // Takes the layers down from the top: the match ends first, then the socket it ran on is
    // closed and terminated, and the holder is released last because the socket pointer comes from
    // it.
    bool StepClosing(std::int32_t state)
    {
        if (state != OSK_MATCH_NSS_CLOSE) return true;
        if (!oskMatchTerm(0)) {
            Say("error: the term was refused");
            return false;
        }
        OskSocket* socket = m_Holder->GetSocket();
        oskSockClose(socket);
        if (!oskSockTerm(socket)) {
            Say("error: the socket could not be terminated");
            return false;
        }
        m_Holder.reset();
        Say("closed");
        m_Phase = Phase::Done;
        return true;
    }

    // Held by reference, so the caller's options must outlive the run.
    const Options& m_Options;
    const int m_PeerClient;
    std::unique_ptr<OskSocketHolder> m_Holder;
    Phase m_Phase = Phase::Ready;
    int m_Sent = 0;
    int m_Received = 0;
    bool m_FlgPeerGoodbye = false;
    int m_LingerFrames = 0;
};

} // namespace

bool RunSession(const Options& options, const std::function<void()>& endOfFrame)
{
    SessionRun run(options);
    const bool complete = run.Run(endOfFrame);
    // The main context outlives the local run, and its callback captured that run's address. It is
    // cleared here on success and failure alike, before the run is destroyed on return.
    OskMatchImpl::GetMain().SetOtherMessageCallback({});
    return complete;
}

} // namespace online_peer
