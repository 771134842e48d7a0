#pragma once

#include <chrono>
#include <ctime>

namespace tarn_test {

// The CPU time this process has used on all its threads, as a clock. A wait
// for work of the process's own threads (loads on the I/O pool, decodes,
// device tasks) bounded on it counts the work done, not the time the machine
// took to give the process its cores: a loaded machine never fails a wait
// that an idle one passes, and a wait that never ends still fails once the
// process has worked that long.
struct ProcessCpuClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ProcessCpuClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept
    {
        timespec spent{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
        return time_point(std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec));
    }
};

} // namespace tarn_test
