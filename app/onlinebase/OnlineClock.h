#pragma once

#include <cstdint>

namespace application {

// The one clock of online play: milliseconds since the program started, on
// the steady clock. Processor time stops while a thread sleeps and the
// performance counter has no fixed unit, so every online layer reads time
// here and nowhere else. Tests install a source that moves only when told.
class OnlineClock {
public:
    class Source {
    public:
        virtual std::int64_t NowMs() const noexcept = 0;

    protected:
        ~Source() = default;
    };

    static std::int64_t NowMs() noexcept;
    // Time since the program started, in whole seconds and in milliseconds.
    static std::int64_t GetElapsedSeconds() noexcept { return NowMs() / 1000; }
    static std::int64_t GetElapsedMilliseconds() noexcept { return NowMs(); }

    // Replaces the steady clock with `source` (null restores it); returns the
    // source it replaced. Set before the threads that read the clock start.
    static const Source* SetSourceForTesting(const Source* source) noexcept;
};

} // namespace application
