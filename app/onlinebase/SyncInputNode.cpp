/*
 * Gives the input system the synchronised words of two players and passes device requests on to
 * the local user's own device. Each frame step caches the local Input, hands its word to the
 * source and refreshes the Inputs, and the rumble, style and user id calls rely on that cached
 * Input.
 */
#include "app/onlinebase/SyncInputNode.h"

#include "app/input/InputRoot.h"

namespace application {

SyncInputNode::~SyncInputNode() { m_LocalInput = nullptr; }

halde::HdRefCountablePtr<SyncInputNode> SyncInputNode::Install(InputRoot& root)
{
    auto node = halde::MakeRefCounted<SyncInputNode>();
    root.SetCustomInputNode(node);
    node->GetInput(0)->SetPort(InputRootConstants::kPortSyncPlayer0);
    node->GetInput(1)->SetPort(InputRootConstants::kPortSyncPlayer1);
    return node;
}

std::uint32_t SyncInputNode::GetButtons(int id)
{
    if (!m_Source || id < 0 || id >= kDeviceCount) return 0;
    return m_Source->GetSyncWords()[static_cast<std::size_t>(id)];
}

InputNode* SyncInputNode::FindLocalOwner(int id) const
{
    if (!m_Source || !m_LocalInput || id != m_Source->GetLocalDevice()) return nullptr;
    return m_LocalInput->GetOwner();
}

void SyncInputNode::Rumble(int strength, int id)
{
    if (!m_Source || !m_Source->IsVibrationEnabled()) return;
    if (InputNode* owner = FindLocalOwner(id)) owner->Rumble(strength, m_LocalInput->GetDeviceId());
}

// Does not ask IsVibrationEnabled as Rumble does, so a running rumble can still be stopped after
// vibration is switched off.
void SyncInputNode::StopRumble(int id)
{
    if (InputNode* owner = FindLocalOwner(id)) owner->StopRumble(m_LocalInput->GetDeviceId());
}

int SyncInputNode::GetControllerStyle(int id)
{
    InputNode* owner = FindLocalOwner(id);
    return owner ? owner->GetControllerStyle(m_LocalInput->GetDeviceId()) : 0;
}

int SyncInputNode::ResolveUserID(int id, int port)
{
    if (!m_Source || !m_LocalInput || id != m_Source->GetLocalDevice()) return port;
    const int localPort = m_LocalInput->GetPort();
    // The owner != this test keeps a local Input that belongs to this node from sending the call
    // round without end.
    InputNode* owner = m_LocalInput->GetOwner();
    // The local user's own Input may be a synchronised one again; its node
    // knows whom it stands for.
    if (localPort < 0 && owner && owner != this) return owner->ResolveUserID(m_LocalInput->GetDeviceId(), localPort);
    return localPort;
}

void SyncInputNode::OnInputFrame(InputRoot& /*root*/)
{
    m_LocalInput = m_Source ? m_Source->FindLocalUserInput() : nullptr;
    const std::uint32_t localWord = m_LocalInput ? m_LocalInput->GetCurrentWord() : 0;
    if (m_Source && !m_Source->IsRollingBack()) m_Source->StepFrame(localWord);
    Update();
}

void SyncInputNode::OnExtraFrame(InputRoot& /*root*/) { Update(); }

} // namespace application
