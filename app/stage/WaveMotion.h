#pragma once

#include <cstdint>

#include "app/script/LuaStack.h"

namespace application::bg_node_detail {

// A scroll node's sway along one axis (XMOVE or YMOVE): a wave of frames
// whose value is added to the node's position. The frame counter counts the
// node's steps and restarts at each round start.
class WaveMotion {
public:
    enum Method : std::int32_t { kMethodNone = 0, kMethodSin = 1, kMethodSowtooth = 2, kMethodTriangle = 3 };

    // The configuration's names of the methods, in method order.
    static const char* const kMethodNames[];

    // Reads a wave table at index: METHOD (an option of kMethodNames,
    // "none" by default; another string raises "invalid option"),
    // AMPLITUDE, WAVE_LENGTH (at least 1) and PHASE (clamped to -180..180),
    // the last three as lenient numbers. Any value that is not a table
    // leaves the motion without wave. The counter restarts at 0.
    void Read(LuaStack& stack, int index);

    // The wave's value at the current frame counter.
    float Evaluate() const;

    std::int32_t m_Method = kMethodNone;
    float m_Amplitude = 0.0f;
    // Frames per period, at least 1 once read.
    float m_WaveLength = 1.0f;
    // Degrees, -180..180.
    float m_Phase = 0.0f;
    std::int32_t m_FrameCount = 0;
};

} // namespace application::bg_node_detail
