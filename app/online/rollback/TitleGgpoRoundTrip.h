#pragma once

#include <cstdint>
#include <deque>

namespace application {

// The rollback session's round-trip measure: when a local input goes out
// its frame and send time are recorded; the peer's acknowledgement of that
// frame stamps the record, and once a window has passed the acknowledged
// records give the average. Times are the match clock's milliseconds.
class TitleGgpoRoundTrip {
public:
    static constexpr std::size_t kRecordLimit = 120; // adding the 120th drops the oldest
    static constexpr std::int64_t kWindowMs = 1000;

    struct Record {
        std::int32_t m_Frame = 0;
        std::int64_t m_SendMs = 0;
        std::int64_t m_AckMs = 0; // 0: not yet
    };

    void Clear() noexcept;
    // One record per frame.
    void Add(std::int32_t frame, std::int64_t nowMs);
    void Acknowledge(std::int32_t frame, std::int64_t nowMs) noexcept;
    // Once the window has passed since the last average: the new average
    // and frame advantage; false (nothing changed) before.
    bool Update(std::int64_t nowMs, std::int32_t frameAdvantage) noexcept;

    std::int32_t GetAverageMs() const noexcept { return m_AverageMs; }
    std::int32_t GetFrameAdvantage() const noexcept { return m_FrameAdvantage; }
    const std::deque<Record>& GetRecords() const noexcept { return m_Records; }

private:
    std::deque<Record> m_Records;
    std::int32_t m_AverageMs = -1; // -1: none measured
    std::int64_t m_LastAverageMs = 0;
    std::int32_t m_FrameAdvantage = 0;
};

} // namespace application
