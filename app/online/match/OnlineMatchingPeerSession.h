#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "app/online/match/PeerSendQueue.h"

namespace application {

// The peer session of a room: the auth tickets, the member-data exchange
// block held for the peer, the send queue and the seed both sides play with.
struct OnlineMatchingPeerSession {
    static constexpr std::size_t kTicketSize = 1024;

    PeerSendQueue m_SendQueue;
    std::int32_t m_SendPauseCount = 0;
    std::int32_t m_TicketResendCount = 0;
    std::int32_t m_TicketResendCount2 = 0;

    std::array<std::uint8_t, kTicketSize> m_OwnTicket{};
    std::uint32_t m_OwnTicketLength = 0;
    std::uint32_t m_OwnTicketHandle = 0;
    std::array<std::uint8_t, kTicketSize> m_PeerTicket{};
    std::uint32_t m_PeerTicketLength = 0;
    std::int32_t m_BeginAuthResult = 0;

    bool m_FlgConnectRequested = false;
    // Set when the peer's ticket went to the service for its check
    // (BeginAuthSession); the user it was checked for. Only a verdict for
    // that user counts.
    bool m_FlgPeerTicketReceived = false;
    std::uint64_t m_CheckedPeerId = 0;
    bool m_FlgPeerAuthenticated = false;

    // The block held for the exchange and where the peer's answer goes.
    std::vector<std::uint8_t> m_HeldBlock;
    std::uint8_t m_HeldBlockType = 0;
    std::span<std::uint8_t> m_ReplyDestination;
    // A held member record's answer goes to this member slot (-1 none).
    std::int32_t m_MemberReplySlot = -1;
    bool m_FlgReadySent = false;
    bool m_FlgBlockSent = false;
    bool m_FlgPeerReadyForData = false;
    // How many blocks were held since the last reset (each replaces the one
    // before; the last one is what is sent).
    std::int32_t m_HeldBlockCount = 0;

    // The peer's game player data arrived in its block.
    bool m_FlgPeerGamePlayerDataReceived = false;
    // The peer's game player data that came before this side began its own
    // exchange (the peer knew this side's 18 from the member records and
    // sent at once): kept for this session and taken when the exchange
    // begins, since the peer sends it only once.
    std::vector<std::uint8_t> m_EarlyGamePlayerData;

    std::uint64_t m_SessionPeerId = 0;
    std::uint32_t m_MatchRandomSeed = 0;

    // ----- The session retry of the lobby state procedures: while a
    // session is wanted and the peer is not authenticated, the frames since
    // the last connect and the connects made.
    bool m_SessionWanted = false;
    std::int32_t m_ConnectRetryFrames = 0;
    std::int32_t m_ConnectRetries = 0;
};

// The game sync: its state, the sync history the peers compare and the
// round trips measured over it.
struct OnlineMatchingGameSync {
    static constexpr std::size_t kHistorySize = 64;

    // States.
    static constexpr std::int32_t kIdle = 0;
    static constexpr std::int32_t kStarting = 1;
    static constexpr std::int32_t kRunning = 2;

    // One frame of the history, by side (0 the room's owner, 1 the other
    // player): the value and the frame it belongs to (-1 none).
    struct HistoryEntry {
        std::array<std::uint32_t, 2> m_Value{};
        std::array<std::int32_t, 2> m_Frame{-1, -1};
    };

    std::int32_t m_State = kIdle;
    bool m_FlgPeerStartedGameSync = false;
    // The last frame already taken: received history is stored only for
    // frames above it.
    std::int32_t m_LocalSyncFrame = 0;
    std::array<HistoryEntry, kHistorySize> m_History{};
    // The round-trip (delay-measure) timer: its start on the online clock
    // and its last two readings, in milliseconds.
    std::int64_t m_RoundTripStartMs = 0;
    std::int64_t m_RoundTripElapsedMs = 0;
    std::int64_t m_RoundTripPreviousElapsedMs = 0;
    std::int32_t m_LastRoundTripNo = 0;
    std::int64_t m_LastRoundTripMs = 0;
};

} // namespace application
