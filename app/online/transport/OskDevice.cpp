#include "app/online/OskDevice.h"

namespace application {

OskDevice& OskDevice::GetInstance()
{
    static OskDevice instance;
    return instance;
}

void OskDevice::RequestClose() noexcept
{
    if (m_State == kStateIdle) return;
    if (m_State == kStateError) m_FlgRestart = true;
    m_State = kStateClosing;
}

void OskDevice::FinishClose() noexcept
{
    if (m_State == kStateClosing) m_State = kStateIdle;
}

} // namespace application
