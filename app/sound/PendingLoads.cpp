/*
 * Loading counts as pending while either the file queue's or the banks' counter is nonzero.
 */
#include "app/sound/PendingLoads.h"

#include "app/io/IOJobQueue.h"
#include "app/sound/WwiseBank.h"

namespace application {

bool IsAnyLoadPending()
{
    return IOJobQueue::GetInstance().GetOutstandingCount() != 0 || WwiseBank::GetPendingCount() != 0;
}

} // namespace application
