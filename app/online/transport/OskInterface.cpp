/*
 * Keeps the life cycle of a network interface record: entered in the stack's list, started, taken
 * up and down, and removed again. Each operation turns away a null record, then works on the state
 * under the record's own lock; a refused step leaves the error state behind. The list of
 * interfaces has a separate lock, and the two are taken one after the other, never nested. The
 * forms without a stack pass the program's stack on to the full forms.
 */
#include "app/online/transport/OskInterface.h"

#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskLog.h"
#include "app/online/transport/OskStateSet.h"

#include <algorithm>
#include <initializer_list>

namespace application {

using osk_detail::IsOneOf;
namespace {

bool IsNull(const OskContext& context, const OskInterface* dev, const char* function)
{
    if (dev) return false;
    oskLogPrintf(context, kOskLogError, "Error:%s dev = null", function);
    return true;
}

// Interfaces refuse without a log line.
void Refuse(OskInterface& dev)
{
    // The old state is saved before it is overwritten. The caller must already hold m_Lock. A
    // second refusal in a row leaves -1 in both state fields.
    dev.m_PreviousState = dev.m_State;
    dev.m_ErrorCode = kOskErrorNotAllowed;
    dev.m_State = kOskIfStateError;
}

void SetState(OskInterface& dev, std::int32_t state)
{
    dev.m_PreviousState = dev.m_State;
    dev.m_State = state;
}

// Moves an interface in one of `from` to `to`, or refuses.
bool Step(OskInterface& dev, std::initializer_list<std::int32_t> from, std::int32_t to)
{
    std::lock_guard<std::mutex> lock(dev.m_Lock);
    // Test and change share one hold of the lock, so no other thread can alter the state between
    // them.
    if (!IsOneOf(dev.m_State, from)) {
        Refuse(dev);
        return false;
    }
    SetState(dev, to);
    return true;
}

} // namespace

bool oskIfInit(OskContext& context, OskInterface* dev, std::int32_t kind)
{
    if (IsNull(context, dev, "oskIfInit")) return false;
    {
        std::lock_guard<std::mutex> listLock(context.GetInterfaceListLock());
        std::vector<OskInterface*>& list = context.GetInterfaceList();
        // A repeated init does not add a second pointer. The list holds plain pointers, so a
        // record must outlive its entry.
        if (std::find(list.begin(), list.end(), dev) == list.end()) list.push_back(dev);
    }
    std::lock_guard<std::mutex> lock(dev->m_Lock);
    dev->m_Kind = kind;
    // No state is refused here: init also brings a record back from the error or terminated state.
    SetState(*dev, kOskIfStateRegistered);
    return true;
}

bool oskIfStart(OskContext& context, OskInterface* dev)
{
    if (IsNull(context, dev, "oskIfStart")) return false;
    oskLogPrintf(context, kOskLogTrace, "---- oskIfStart(dev)");
    std::lock_guard<std::mutex> lock(dev->m_Lock);
    if (dev->m_State != kOskIfStateRegistered) {
        Refuse(*dev);
        return false;
    }
    dev->m_StartValue = kOskIfStartValue;
    SetState(*dev, kOskIfStateStarting);
    return true;
}

bool oskIfUp(OskContext& context, OskInterface* dev)
{
    if (IsNull(context, dev, "oskIfUp")) return false;
    oskLogPrintf(context, kOskLogTrace, "---- oskIfUp(dev)");
    // Accepting the down state lets an interface come up again without a new init.
    return Step(*dev, {2, kOskIfStateDown}, kOskIfStateUp);
}

bool oskIfDown(OskContext& context, OskInterface* dev)
{
    if (IsNull(context, dev, "oskIfDown")) return false;
    oskLogPrintf(context, kOskLogTrace, "---- oskIfDown(dev)");
    // Down is also a way out of the error state: -1 becomes 6, from which oskIfUp is allowed.
    return Step(*dev, {kOskIfStateError, kOskIfStateUp}, kOskIfStateDown);
}

bool oskIfTerm(OskContext& context, OskInterface* dev)
{
    if (IsNull(context, dev, "oskIfTerm")) return false;
    oskLogPrintf(context, kOskLogTrace, "---- oskIfTerm(dev)");
    {
        std::lock_guard<std::mutex> lock(dev->m_Lock);
        // A refused record returns from here and stays in the list.
        if (dev->m_State == kOskIfStateNone || dev->m_State == kOskIfStateError) {
            Refuse(*dev);
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> listLock(context.GetInterfaceListLock());
        std::vector<OskInterface*>& list = context.GetInterfaceList();
        list.erase(std::remove(list.begin(), list.end(), dev), list.end());
    }
    std::lock_guard<std::mutex> lock(dev->m_Lock);
    SetState(*dev, kOskIfStateTerminated);
    return true;
}

bool oskIfInit(OskInterface* dev, std::int32_t kind) { return oskIfInit(OskContext::GetInstance(), dev, kind); }
bool oskIfStart(OskInterface* dev) { return oskIfStart(OskContext::GetInstance(), dev); }
bool oskIfUp(OskInterface* dev) { return oskIfUp(OskContext::GetInstance(), dev); }
bool oskIfDown(OskInterface* dev) { return oskIfDown(OskContext::GetInstance(), dev); }
bool oskIfTerm(OskInterface* dev) { return oskIfTerm(OskContext::GetInstance(), dev); }

} // namespace application
