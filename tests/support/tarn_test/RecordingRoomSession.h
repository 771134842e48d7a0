#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "app/online/match/OnlineRoomSession.h"
#include "app/online/transport/OskSocket.h"

namespace tarn_test {

// A room session in a sending state (main state 5 unless the test sets
// another) whose connected socket takes every message and records it; its
// peer is the member the room's socket is bound to. The match layer's
// tests and fuzz targets put it under a layer so that what the layer
// sends can be read back and nothing leaves the process.
class RecordingRoomSession final : public application::OnlineRoomSession {
public:
    struct Sent {
        std::uint64_t m_Target = 0;
        std::vector<std::uint8_t> m_Bytes;
    };

    std::int32_t GetMainState() const override { return m_MainState; }
    std::int32_t GetSubState() const override { return 0; }
    bool IsStarted() const override { return false; }
    bool IsStopRequested() const override { return false; }
    void Connect(bool /*accepting*/) override {}
    bool Start() override { return false; }
    void OskClose() override {}
    void Term() override {}
    void Stop() override {}
    bool HasSocket() const override { return true; }
    std::int32_t GetSocketState() const override { return m_SocketState; }
    std::uint32_t GetSocketSendQueueUsed() const override { return 0; }
    void NotePeerLeft() override { ++m_PeerLeftNotes; }
    void CloseSocket() override {}
    void TermSocket() override {}
    std::uint64_t GetSocketPeer() const override { return m_Peer; }
    std::int32_t SendOnSocket(std::uint64_t target, std::span<const std::uint8_t> message) override
    {
        const auto length = static_cast<std::int32_t>(message.size());
        if (m_AcceptLimit >= 0 && length > m_AcceptLimit) return m_AcceptLimit;
        if (m_FlgRecording) m_Sent.push_back({target, {message.begin(), message.end()}});
        return length;
    }

    std::int32_t m_MainState = 5;
    std::int32_t m_SocketState = application::OSK_FS_CONNECTED;
    std::uint64_t m_Peer = 0;
    // Bytes a send takes at most (a socket whose send queue is full); -1 all.
    std::int32_t m_AcceptLimit = -1;
    // Off: the socket takes messages without keeping them (a fuzz target's
    // run keeps nothing it does not read).
    bool m_FlgRecording = true;
    std::vector<Sent> m_Sent;
    int m_PeerLeftNotes = 0;
};

} // namespace tarn_test
