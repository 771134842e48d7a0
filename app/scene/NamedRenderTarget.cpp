/*
 * Ties a device target to a proxy that others may hold longer: the constructor points the proxy at
 * this object, and the destructor clears it.
 */
#include "app/scene/NamedRenderTarget.h"

namespace application {

NamedRenderTarget::NamedRenderTarget(std::string name, std::int32_t index, halde::platform::RenderTargetPtr target,
                                     const halde::HdClearRecord& clearRecord)
    : m_Proxy(halde::MakeRefCounted<WeakProxy>(this)),
      m_Name(std::move(name)),
      m_Index(index),
      m_Target(std::move(target)),
      m_ClearRecord(clearRecord)
{
}

NamedRenderTarget::~NamedRenderTarget()
{
    // Must come before Reset, which gives up the pointer.
    m_Proxy->m_Owner = nullptr;
    m_Proxy.Reset();
    m_Target.Reset();
}

} // namespace application
