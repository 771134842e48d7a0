/*
 * Makes Inputs on request and keeps one reference to each, so Update refreshes just the ids that
 * were asked for.
 */
#include "app/input/InputNode.h"

namespace application {

InputNode::~InputNode()
{
    for (auto& [id, input] : m_Inputs) input->m_Owner = nullptr;
    m_Inputs.clear();
}

halde::HdRefCountablePtr<Input> InputNode::GetInput(int id)
{
    if (id < 0 || id >= GetDeviceCount()) return nullptr;
    if (auto found = m_Inputs.find(id); found != m_Inputs.end()) return found->second;
    // Until the next Update the new Input counts as not connected and has no device kind.
    auto input = halde::MakeRefCounted<Input>(*this, id, GetButtons(id));
    m_Inputs.emplace(id, input);
    return input;
}

void InputNode::Update()
{
    for (auto& [id, input] : m_Inputs) {
        input->m_PreviousWord = input->m_CurrentWord;
        input->m_CurrentWord = GetButtons(id);
        input->m_FlgConnected = IsConnected(id);
        input->m_DeviceKind = GetDeviceKind(id);
    }
}

} // namespace application
