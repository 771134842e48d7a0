#pragma once

#include "halde/HdThreadPool.h"

namespace application {

// The I/O layer's pool for work that one load splits into independent
// pieces, such as inflating the pages of a sprite container. Its jobs never
// wait for anything, so the I/O threads (which may wait for a fill) and the
// pool cannot block each other. It has one worker per core, at most
// kMaxThreadCount, started with its first job.
class IOWorkerPool {
public:
    static constexpr int kMaxThreadCount = 8;

    static halde::HdThreadPool& GetInstance();
    // The cores of the machine, within 1..kMaxThreadCount.
    static int GetDefaultThreadCount();
};

} // namespace application
