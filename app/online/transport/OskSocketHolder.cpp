#include "app/online/transport/OskSocketHolder.h"

#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskInterface.h"

#include <algorithm>

namespace application {

OskSocketHolder::OskSocketHolder(OskContext& context) : m_Context(context), m_Socket(std::make_unique<OskSocket>()) {}

OskSocketHolder::~OskSocketHolder()
{
    // An owner that forgot its close and terminate must not leave the poll a
    // socket that is gone.
    std::lock_guard<std::mutex> listLock(m_Context.GetSocketListLock());
    std::vector<OskSocket*>& list = m_Context.GetSocketList();
    list.erase(std::remove(list.begin(), list.end(), m_Socket.get()), list.end());
}

std::unique_ptr<OskSocketHolder> OskSocketHolder::Create(OskContext& context, OskInterface* dev)
{
    std::unique_ptr<OskSocketHolder> holder(new OskSocketHolder(context));
    context.RefreshLogThreshold();
    if (!oskSockInit(context, holder->GetSocket(), dev)) return nullptr;
    return holder;
}

std::unique_ptr<OskSocketHolder> OskSocketHolder::Create() { return CreateOnDevice(OskContext::GetInstance()); }

std::unique_ptr<OskSocketHolder> OskSocketHolder::CreateOnDevice(OskContext& context)
{
    OskInterface* dev = nullptr;
    {
        // The online device's interface: the one registered with its kind.
        std::lock_guard<std::mutex> listLock(context.GetInterfaceListLock());
        for (OskInterface* candidate : context.GetInterfaceList()) {
            std::lock_guard<std::mutex> lock(candidate->m_Lock);
            if (candidate->m_Kind == kOskIfKindOnlineDevice) dev = candidate;
        }
    }
    return Create(context, dev);
}

} // namespace application
