#pragma once

#include "app/online/rollback/TitleGgpoMessage.h"

#include <array>
#include <cstdint>

namespace application {

// The per-frame state hashes a rollback session exchanges with its peer:
// this side's hash of each saved frame and the peer's hash of each of its
// confirmed frames, each in a ring of 1,024 frames. A hash of 0 means
// nothing was saved and is never compared. A frame is compared once both
// hashes are known and it is confirmed on this side, in frame order, so both
// peers find the same first differing frame.
class TitleGgpoStateHashes {
public:
    // About 17 seconds of frames: reports travel the reliable path, and on a
    // slow lossy link (150 ms each way, jitter, one datagram in ten lost) its
    // resends hold a report back for seconds; a frame whose peer hash comes
    // after it left the ring would never be compared.
    static constexpr std::int32_t kRingSize = 1024;

    struct Mismatch {
        std::int32_t m_Frame = -1; // -1: none
        std::uint32_t m_Local = 0;
        std::uint32_t m_Peer = 0;
    };

    void Clear() noexcept;

    // A save of `frame` (a re-simulated save overwrites the earlier one).
    void RecordLocal(std::int32_t frame, std::uint32_t hash) noexcept;
    // Takes the hashes of a report of the current match; frames left behind
    // this side's window are skipped.
    void RecordPeer(const TitleGgpoMessage::Report& report) noexcept;
    // A report of this side's confirmed frames, at most 32, with the
    // acknowledgement of the peer's. It starts after the peer's last
    // acknowledgement, or after the last frame already sent when that is
    // later: reports travel the reliable path, and starting over from an
    // acknowledgement a round trip old would fall behind on a slow link
    // until frames left the ring uncompared. `maxCount` leaves room for the
    // part hashes a mismatch report carries.
    TitleGgpoMessage::Report MakeReport(std::int32_t confirmedFrame,
                                        std::size_t maxCount = TitleGgpoMessage::kMaxWords) noexcept;

    // Compares every frame up to `confirmedFrame` whose both hashes are
    // known; the first differing one, or a mismatch with frame -1.
    Mismatch Compare(std::int32_t confirmedFrame) noexcept;

    std::int32_t GetPeerAcknowledgement() const noexcept { return m_PeerAcknowledgement; }
    std::int32_t GetAcknowledgedByPeer() const noexcept { return m_AcknowledgedByPeer; }
    // The last frame a report carried (-1 none).
    std::int32_t GetSentThrough() const noexcept { return m_SentThrough; }
    std::int32_t GetNextCompareFrame() const noexcept { return m_NextCompare; }
    std::int32_t GetComparedCount() const noexcept { return m_ComparedCount; }
    // The hash this side saved for `frame`, 0 when the ring no longer holds it.
    std::uint32_t FindLocal(std::int32_t frame) const noexcept;

private:
    struct Entry {
        std::int32_t m_Frame = -1;
        std::uint32_t m_Hash = 0;
    };
    static std::size_t SlotOf(std::int32_t frame) noexcept
    {
        return static_cast<std::size_t>(frame % kRingSize);
    }
    std::uint32_t FindPeer(std::int32_t frame) const noexcept;

    std::array<Entry, kRingSize> m_Local{};
    std::array<Entry, kRingSize> m_Peer{};
    // The last frame up to which the peer's hashes all arrived (-1 none).
    std::int32_t m_PeerAcknowledgement = -1;
    // The last frame the peer reports holding of ours (-1 none).
    std::int32_t m_AcknowledgedByPeer = -1;
    std::int32_t m_SentThrough = -1; // the last frame a report carried
    std::int32_t m_NextCompare = 0;
    std::int32_t m_ComparedCount = 0; // frames whose two hashes were compared
};

} // namespace application
