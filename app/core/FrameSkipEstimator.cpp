/*
 * Turns step times into a skip count: Update lowers it by one per skipped step and estimates anew
 * below 1.
 */
#include "app/core/FrameSkipEstimator.h"

#include <algorithm>
#include <cmath>

namespace application {

void FrameSkipEstimator::Update(std::int64_t nowMs)
{
    if (m_Counter < 1.0f) {
        Estimate(static_cast<float>(nowMs - m_PreviousStepTime) / 1000.0f);
    } else {
        m_Counter = std::max(0.0f, m_Counter - 1.0f);
    }
    // Also set on skipped steps, so an estimate spans one step.
    m_PreviousStepTime = nowMs;
}

void FrameSkipEstimator::Estimate(float frameSeconds)
{
    m_Ring[m_RingIndex] = frameSeconds;
    m_RingIndex = (m_RingIndex + 1) % kRingSize;
    float sum = 0.0f;
    for (float entry : m_Ring) sum += entry;
    const float average = sum / static_cast<float>(kRingSize);
    m_SmoothedFrameTime = average * kSmoothingFactor + m_SmoothedFrameTime * (1.0f - kSmoothingFactor);

    const float rate = SnapRate(std::min(kTargetRate, 1.0f / m_SmoothedFrameTime));
    m_Counter = kTargetRate / rate - 1.0f;
    // At 48 the counter is 0.25; from zero, the fifth such estimate brings the carry to 1.25 and
    // the counter to 1.25, skipping one frame.
    m_Carry += std::fmod(m_Counter, 1.0f);
    if (m_Carry > 1.0f) {
        m_Counter += 1.0f;
        m_Carry = std::fmod(m_Carry, 1.0f);
    }
}

float FrameSkipEstimator::SnapRate(float rate) noexcept
{
    if (rate >= 53.0f) return rate;
    if (rate >= 48.0f) return 48.0f;
    if (rate >= 30.0f) return 30.0f;
    return 20.0f;
}

} // namespace application
