#include "app/stage/WaveMotion.h"

#include <limits>

#include "app/stage/BgFieldReader.h"

namespace application::bg_node_detail {

const char* const WaveMotion::kMethodNames[] = {"none", "sin", "sowtooth", "triangle", nullptr};

namespace {

constexpr float kMinWaveLength = 1.0f;
constexpr float kMaxPhase = 180.0f;
constexpr float kLargest = std::numeric_limits<float>::max();

} // namespace

void WaveMotion::Read(LuaStack& stack, int index)
{
    const BgFieldReader table(stack, index);
    if (!table.IsTable()) return;
    m_Method = table.Option("METHOD", kMethodNames[kMethodNone], kMethodNames);
    // NaN reads as 0 (a wave length as the least): the phase becomes an
    // integer count of turn units every frame.
    m_Amplitude = table.FiniteNumber("AMPLITUDE", -kLargest, kLargest);
    m_WaveLength = table.FiniteNumber("WAVE_LENGTH", kMinWaveLength, kLargest);
    m_Phase = table.FiniteNumber("PHASE", -kMaxPhase, kMaxPhase);
    m_FrameCount = 0;
}

} // namespace application::bg_node_detail
