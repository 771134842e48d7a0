#include "app/input/platform/InputRootImpl.h"

namespace application::platform {

InputRootImpl::InputRootImpl() : m_Node(halde::MakeRefCounted<InputNodeImpl>()) {}

halde::HdRefCountablePtr<InputNode> InputRootImpl::GetNode(int which)
{
    if (which != 0) return nullptr;
    return m_Node;
}

void InputRootImpl::Poll()
{
    if (m_Status == kStatusNoInputSystem || !m_Node) return;
    m_Node->Poll();
    m_Status = m_Node->IsReady() ? kStatusReady : kStatusNotReady;
}

} // namespace application::platform
