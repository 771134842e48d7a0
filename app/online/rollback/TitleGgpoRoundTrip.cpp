/*
 * Keeps the send times of recent local inputs and averages the acknowledged ones at most once per
 * window, over every record still held and not just those of the last window.
 */
#include "app/online/rollback/TitleGgpoRoundTrip.h"

#include <algorithm>

namespace application {

void TitleGgpoRoundTrip::Clear() noexcept
{
    m_Records.clear();
    m_AverageMs = -1;
    m_LastAverageMs = 0;
    m_FrameAdvantage = 0;
}

void TitleGgpoRoundTrip::Add(std::int32_t frame, std::int64_t nowMs)
{
    const bool known =
        std::any_of(m_Records.begin(), m_Records.end(), [frame](const Record& r) { return r.m_Frame == frame; });
    // A frame added again keeps its first send time, so its trip is measured from there.
    if (known) return;
    m_Records.push_back({frame, nowMs, 0});
    if (m_Records.size() >= kRecordLimit) m_Records.pop_front();
}

void TitleGgpoRoundTrip::Acknowledge(std::int32_t frame, std::int64_t nowMs) noexcept
{
    for (Record& record : m_Records) {
        if (record.m_Frame != frame) continue;
        // A repeated acknowledgement must not move the stamp, or the trip would look longer.
        if (record.m_AckMs == 0) record.m_AckMs = nowMs;
        return;
    }
}

bool TitleGgpoRoundTrip::Update(std::int64_t nowMs, std::int32_t frameAdvantage) noexcept
{
    if (nowMs - m_LastAverageMs < kWindowMs) return false;
    m_FrameAdvantage = frameAdvantage;
    std::int64_t sum = 0;
    std::int64_t count = 0;
    for (const Record& record : m_Records) {
        if (record.m_AckMs == 0) continue;
        sum += record.m_AckMs - record.m_SendMs;
        ++count;
    }
    // Trips of 40 and 45 ms give 85 / 2 = 42; a zero count never reaches the division.
    m_AverageMs = count == 0 ? -1 : static_cast<std::int32_t>(sum / count);
    m_LastAverageMs = nowMs;
    return true;
}

} // namespace application
