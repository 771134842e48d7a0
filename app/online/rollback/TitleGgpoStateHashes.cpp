#include "app/online/rollback/TitleGgpoStateHashes.h"

#include <algorithm>

namespace application {

void TitleGgpoStateHashes::Clear() noexcept
{
    m_Local.fill({});
    m_Peer.fill({});
    m_PeerAcknowledgement = -1;
    m_AcknowledgedByPeer = -1;
    m_SentThrough = -1;
    m_NextCompare = 0;
    m_ComparedCount = 0;
}

void TitleGgpoStateHashes::RecordLocal(std::int32_t frame, std::uint32_t hash) noexcept
{
    if (frame < 0) return;
    m_Local[SlotOf(frame)] = {frame, hash};
}

std::uint32_t TitleGgpoStateHashes::FindLocal(std::int32_t frame) const noexcept
{
    if (frame < 0) return 0;
    const Entry& entry = m_Local[SlotOf(frame)];
    return entry.m_Frame == frame ? entry.m_Hash : 0;
}

std::uint32_t TitleGgpoStateHashes::FindPeer(std::int32_t frame) const noexcept
{
    if (frame < 0) return 0;
    const Entry& entry = m_Peer[SlotOf(frame)];
    return entry.m_Frame == frame ? entry.m_Hash : 0;
}

void TitleGgpoStateHashes::RecordPeer(const TitleGgpoMessage::Report& report) noexcept
{
    // An acknowledgement below -1 is no acknowledgement; one only ever moves on.
    if (report.m_Acknowledgement >= -1) m_AcknowledgedByPeer = std::max(m_AcknowledgedByPeer, report.m_Acknowledgement);
    if (report.m_Count == 0 || report.m_FirstFrame < 0) return;
    // The peer starts from our acknowledgement + 1, or later when the frames
    // in between have left its ring: those are never compared.
    if (report.m_FirstFrame > m_PeerAcknowledgement + 1) m_NextCompare = std::max(m_NextCompare, report.m_FirstFrame);
    for (std::int32_t i = 0; i < report.m_Count; ++i) {
        const std::int32_t frame = report.m_FirstFrame + i;
        // Frames this side compared already need no new slot.
        if (frame < m_NextCompare) continue;
        m_Peer[SlotOf(frame)] = {frame, report.m_Hashes[static_cast<std::size_t>(i)]};
    }
    m_PeerAcknowledgement = std::max(m_PeerAcknowledgement, report.m_FirstFrame + report.m_Count - 1);
}

TitleGgpoMessage::Report TitleGgpoStateHashes::MakeReport(std::int32_t confirmedFrame, std::size_t maxCount) noexcept
{
    TitleGgpoMessage::Report report;
    report.m_Acknowledgement = m_PeerAcknowledgement;
    // Frames that left this side's ring can no longer be sent.
    const std::int32_t first =
        std::max({m_AcknowledgedByPeer + 1, m_SentThrough + 1, confirmedFrame - kRingSize + 1, 0});
    report.m_FirstFrame = first;
    const std::int32_t count =
        std::clamp(confirmedFrame - first + 1, 0, static_cast<std::int32_t>(std::min(maxCount, TitleGgpoMessage::kMaxWords)));
    report.m_Count = static_cast<std::uint8_t>(count);
    for (std::int32_t i = 0; i < count; ++i) report.m_Hashes[static_cast<std::size_t>(i)] = FindLocal(first + i);
    if (count > 0) m_SentThrough = first + count - 1;
    return report;
}

TitleGgpoStateHashes::Mismatch TitleGgpoStateHashes::Compare(std::int32_t confirmedFrame) noexcept
{
    // Frames that left this side's ring are not compared.
    m_NextCompare = std::max(m_NextCompare, confirmedFrame - kRingSize + 1);
    while (m_NextCompare <= confirmedFrame && m_NextCompare <= m_PeerAcknowledgement) {
        const std::int32_t frame = m_NextCompare++;
        const std::uint32_t local = FindLocal(frame);
        const std::uint32_t peer = FindPeer(frame);
        if (local == 0 || peer == 0) continue;
        ++m_ComparedCount;
        if (local != peer) return {frame, local, peer};
    }
    return {};
}

} // namespace application
