/*
 * Makes the shared pool on first use, sized to the machine.
 */
#include "app/io/IOWorkerPool.h"

#include <algorithm>
#include <thread>

namespace application {

halde::HdThreadPool& IOWorkerPool::GetInstance()
{
    static halde::HdThreadPool pool(GetDefaultThreadCount());
    return pool;
}

int IOWorkerPool::GetDefaultThreadCount()
{
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    // An unknown core count is reported as 0 and becomes 1.
    return std::clamp(cores, 1, kMaxThreadCount);
}

} // namespace application
