#include "app/input/platform/InputNodeImpl.h"

namespace application::platform {

void InputNodeImpl::Poll()
{
    m_Ready = 1;
    Update();
}

} // namespace application::platform
