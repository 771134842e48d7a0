/*
 * Measures time from a fixed start and keeps the last two readings; the getters return stored
 * values, which change only in Update.
 */
#pragma once

#include <cstdint>

#include "app/core/RendererEnvironment.h"

namespace application {

// Milliseconds since the stopwatch was made, read when updated.
class RendererStopwatch {
public:
    explicit RendererStopwatch(RendererEnvironment& environment)
        : m_Environment(&environment), m_Start(environment.GetMilliseconds())
    {
    }

    void Update()
    {
        // Started at 1000 and updated at 1016 and 1033, it holds 33, with 16 as the previous
        // reading.
        m_PreviousElapsed = m_Elapsed;
        m_Elapsed = m_Environment->GetMilliseconds() - m_Start;
    }

    std::int64_t GetElapsed() const noexcept { return m_Elapsed; }
    std::int64_t GetPreviousElapsed() const noexcept { return m_PreviousElapsed; }

private:
    RendererEnvironment* m_Environment;
    std::int64_t m_Start;
    std::int64_t m_Elapsed = 0;
    std::int64_t m_PreviousElapsed = 0;
};

} // namespace application
