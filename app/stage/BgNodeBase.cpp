#include "app/stage/BgNodeBase.h"

#include "app/scene/SceneRoot.h"

namespace application::bg_node_detail {

BgNodeBase::BgNodeBase(std::string name)
    : SceneNode(std::move(name)), m_ScrollMatrix(halde::MakeRefCounted<SceneShaderMatrix>())
{
}

BgNodeBase::~BgNodeBase() = default;

void BgNodeBase::Load(FilePollableSet&) {}

void BgNodeBase::SubmitDraws(DrawOrderTable&) {}

void BgNodeBase::Update() {}

bool BgNodeBase::IsSceneActive() const noexcept
{
    const scene_detail::SceneNodeBase* node = this;
    while (node->GetParent()) node = node->GetParent();
    // The top of a tree in a scene is its SceneRoot; a tree that hangs in no
    // scene (a node under construction) counts as active.
    const auto* root = dynamic_cast<const SceneRoot*>(node);
    return !root || (!root->m_FlgEndRequested && !root->m_FlgSuspended);
}

BgNodeBase* BgNodeBase::GetParentBgNode() const noexcept { return dynamic_cast<BgNodeBase*>(GetParent()); }

void BgNodeBase::InheritFromParent() noexcept
{
    const BgNodeBase* parent = GetParentBgNode();
    if (!parent) return;
    m_Layer = parent->m_Layer;
    m_ScrollMatrix = parent->m_ScrollMatrix;
    if (m_BlendMode == kBlendUndefined) m_BlendMode = parent->m_BlendMode;
    m_RoundMask &= parent->m_RoundMask;
}

} // namespace application::bg_node_detail
