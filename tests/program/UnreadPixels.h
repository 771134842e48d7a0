#pragma once

#include "ChildProcess.h"

namespace tarn_program_test {

// For the programs of the long scripted online cases, whose frames no case
// looks at: the software renderer still takes every draw, state and shader,
// but skips the per-pixel work (textures, blending, depth, shading: its
// LP_PERF switches) on two threads. Their programs draw at 60 frames a
// second for minutes, and the full per-pixel work, spread over a thread per
// core, was most of the processor time of the whole first test run's
// longest case; the cases that read pixels draw in full.
inline void SkipPixelWork(ChildProcess::Environment& environment)
{
    environment["LP_PERF"] = "no_tex,no_blend,no_depth,no_alphatest,no_mipmap,no_linear,no_shade";
    environment["LP_NUM_THREADS"] = "2";
}

} // namespace tarn_program_test
