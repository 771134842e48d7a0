#include "app/io/IOThread.h"

#include "app/io/IOJobQueue.h"

namespace application {

int IOThread::Run()
{
    while (!IsStopRequested()) {
        if (std::unique_ptr<IOJobBase> job = m_Queue->WaitForJob(*this)) job->Run();
    }
    return 0;
}

void IOThread::Wake() { m_Queue->WakeAll(); }

} // namespace application
