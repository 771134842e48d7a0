/*
 * Passes the node's type name to the base constructor.
 */
#include "app/stage/BgScrollGroupNode.h"

namespace application::bg_node_detail {

BgScrollGroupNode::BgScrollGroupNode() : BgNodeBase(kTypeName) {}

} // namespace application::bg_node_detail
