/*
 * Gives node types without set-up or loading state their defaults.
 */
#include "app/scene/SceneNode.h"

namespace application {

void SceneNode::Setup(halde::HdDevice* /*device*/) {}

bool SceneNode::IsLoading() { return false; }

} // namespace application
