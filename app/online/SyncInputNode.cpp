#include "app/online/SyncInputNode.h"

#include "app/input/InputRoot.h"

namespace application {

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
    return id >= 0 && id < kDeviceCount ? m_SyncWords[static_cast<std::size_t>(id)] : 0;
}

void SyncInputNode::OnInputFrame(InputRoot& /*root*/) { Update(); }

void SyncInputNode::OnExtraFrame(InputRoot& /*root*/) { Update(); }

} // namespace application
