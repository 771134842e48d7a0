#pragma once

#include "halde/SmallObject.h"

namespace application {

// A piece of work for the I/O threads. The queue owns a job until an I/O
// thread has run it.
class IOJobBase : public halde::SmallObject {
public:
    virtual ~IOJobBase() = default;
    virtual void Run() = 0;
};

} // namespace application
