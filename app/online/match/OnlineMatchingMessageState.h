#pragma once

#include <array>
#include <cstdint>

#include "app/online/match/OnlineMessageHeader.h"

namespace application {

// What the peer message protocol keeps beside the peer session: the receive
// buffer every received
// message is copied into before a field is read, the round-trip probes'
// answers and the refusals already logged for this session.
struct OnlineMatchingMessageState {
    static constexpr std::size_t kProbeResults = 10;
    // Frames without a peer send after one left.
    static constexpr std::int32_t kSendPauseFrames = 60;

    std::array<std::uint8_t, kPeerMessageMaxSize> m_ReceiveBuffer{};
    std::array<bool, kProbeResults> m_ProbeAnswered{};
    // A first probe was echoed since the delay measure (re)started.
    bool m_FlgProbeAnswered = false;
    std::int32_t m_ProbeEchoCount = 0;
    bool m_FlgPingMeasured = false;
    // One bit per refusal reason already logged since the session began.
    std::uint32_t m_LoggedRefusals = 0;
};

} // namespace application
