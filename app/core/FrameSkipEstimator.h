#pragma once

#include <array>
#include <cstdint>

namespace application {

// Decides how many coming frames are simulated but not presented when the
// machine cannot keep 60 frames per second. The measured rate is smoothed
// and snapped to 48, 30 or 20 frames per second below 53; the fractional
// part of the resulting skip count is carried until it passes one frame.
class FrameSkipEstimator {
public:
    static constexpr float kTargetRate = 60.0f;
    static constexpr float kSmoothingFactor = 0.9f;
    static constexpr int kRingSize = 10;

    // The counter of frames still to skip; a frame is presented while it is
    // below 1.
    float GetCounter() const noexcept { return m_Counter; }
    bool IsSkipping() const noexcept { return m_Counter >= 1.0f; }

    // Fixed frame rate: every frame is presented.
    void ClearCounter() noexcept { m_Counter = 0.0f; }

    // One frame step at nowMs (milliseconds of a monotonic clock).
    void Update(std::int64_t nowMs);

    // One estimate from a measured frame time in seconds, as Update makes it
    // while the counter is below 1.
    void Estimate(float frameSeconds);

    // The rate actually used for a measured rate.
    static float SnapRate(float rate) noexcept;

    float GetSmoothedFrameTime() const noexcept { return m_SmoothedFrameTime; }
    float GetCarry() const noexcept { return m_Carry; }

private:
    float m_Counter = 0.0f;
    float m_SmoothedFrameTime = 1.0f / 60.0f;
    float m_Carry = 0.0f;
    std::int64_t m_PreviousStepTime = 0;
    std::array<float, kRingSize> m_Ring{};
    int m_RingIndex = 0;
};

} // namespace application
