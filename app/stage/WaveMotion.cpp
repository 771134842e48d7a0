#include "app/stage/WaveMotion.h"

#include <algorithm>

#include "app/stage/BgFieldReader.h"

namespace application::bg_node_detail {

const char* const WaveMotion::kMethodNames[] = {"none", "sin", "sowtooth", "triangle", nullptr};

namespace {

constexpr float kMinWaveLength = 1.0f;
constexpr float kMaxPhase = 180.0f;

} // namespace

void WaveMotion::Read(LuaStack& stack, int index)
{
    const BgFieldReader table(stack, index);
    if (!table.IsTable()) return;
    m_Method = table.Option("METHOD", kMethodNames[kMethodNone], kMethodNames);
    m_Amplitude = table.LenientNumber("AMPLITUDE");
    m_WaveLength = std::max(table.LenientNumber("WAVE_LENGTH"), kMinWaveLength);
    m_Phase = std::clamp(table.LenientNumber("PHASE"), -kMaxPhase, kMaxPhase);
    m_FrameCount = 0;
}

} // namespace application::bg_node_detail
