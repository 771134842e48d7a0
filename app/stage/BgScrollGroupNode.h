#pragma once

#include "app/stage/BgNodeBase.h"

namespace application::bg_node_detail {

// One layer of the stage, background or foreground (set by BattleField):
// the parent of that layer's scroll nodes. It does nothing itself.
class BgScrollGroupNode final : public BgNodeBase {
public:
    static constexpr const char* kTypeName = "BgScrollGroupNode";

    BgScrollGroupNode();
};

} // namespace application::bg_node_detail
