// The objects node's objects, per-frame work and draws. Until they are built
// an Object record makes no object and the node does nothing.
#include "app/stage/BgObjectsNode.h"

namespace application::bg_node_detail {

bool BgObjectsNode::AddObject(const BgObjectRecord&, BgRootNode&) { return false; }

void BgObjectsNode::Setup(halde::HdDevice*) { InheritFromParent(); }

void BgObjectsNode::SubmitDraws(DrawOrderTable&) {}

void BgObjectsNode::Update() {}

void BgObjectsNode::OnAudienceEvent(std::int32_t) {}

} // namespace application::bg_node_detail
