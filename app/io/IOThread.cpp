/*
 * Runs the queue's jobs until told to stop or the queue shuts down.
 */
#include "app/io/IOThread.h"

#include "app/io/IOJobQueue.h"

namespace application {

int IOThread::Run()
{
    while (!IsStopRequested()) {
        if (!m_Queue->RunOne(*this)) break;
    }
    return 0;
}

void IOThread::Wake() { m_Queue->WakeWaiters(); }

} // namespace application
