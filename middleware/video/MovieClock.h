#pragma once

namespace middleware::video {

// The time a movie is presented by: any monotonic count of seconds. The
// program runs movies on the steady clock; tests inject one they move by
// hand. Read from the game thread and the decode thread at once.
class MovieClock {
public:
    virtual ~MovieClock() = default;

    virtual double GetSeconds() const = 0;
    // The longest the decode thread sleeps before it reads the clock again
    // (a clock moved by hand does not wake it).
    virtual double GetLongestWait() const = 0;
};

// Wall-clock time: a movie is never simulation, and nothing of the battle
// reads it.
class SteadyMovieClock final : public MovieClock {
public:
    static const SteadyMovieClock& GetInstance();

    double GetSeconds() const override;
    double GetLongestWait() const override { return 0.1; }
};

} // namespace middleware::video
