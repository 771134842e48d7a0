/*
 * Feeds two input ports with the synchronised words of players 0 and 1. Install hands the node to
 * the input root; the frame and extra-frame calls both go through PublishSyncWords, which stores
 * the words that GetButtons returns.
 */
#include "app/online/SyncInputNode.h"

#include "app/input/InputRoot.h"
#include "app/online/OnlineMatching.h"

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

void SyncInputNode::OnInputFrame(InputRoot& /*root*/) { PublishSyncWords(); }

void SyncInputNode::OnExtraFrame(InputRoot& /*root*/) { PublishSyncWords(); }

void SyncInputNode::PublishSyncWords()
{
    const OnlineMatching& matching = GetOnlineMatching();
    if (m_Source && IsInOnlineRoom(matching) && matching.IsGameSyncRunning()) {
        m_SyncWords = m_Source->GetSyncWords(matching.GetSyncFrameCount());
    } else {
        m_SyncWords = {};
    }
    // Comes after the words are stored, so Inputs refreshed through GetButtons see this step's
    // words.
    Update();
}

} // namespace application
