/*
 * Builds the objects node from the configuration. ReadConfig takes the rounds and the root's
 * selector, then reads each Object table into a record and passes it to AddObject. The selector
 * has to be set before that loop, because each hook takes it when it is created.
 */
#include "app/stage/BgObjectsNode.h"

#include "app/stage/BgFieldReader.h"
#include "app/stage/BgRootNode.h"

namespace application::bg_node_detail {

BgObjectRecord BgObjectRecord::Read(LuaStack& stack, int index)
{
    const BgFieldReader table(stack, index);
    BgObjectRecord record;
    record.m_RoundMask = table.Rounds("APPEARANCE_ROUND");
    record.m_ID = table.String("ID");
    record.m_X = table.StoredFloat("X", 0.0f);
    record.m_Y = table.StoredFloat("Y", 0.0f);
    record.m_XZoom = table.StoredFloat("XZoom", 1.0f);
    record.m_YZoom = table.StoredFloat("YZoom", 1.0f);
    record.m_FlgBlockRapid = table.Flag("BLOCK_RAPID");
    // The type is looked at first, because Option would raise an error for a wrong kind. A number
    // is ignored here, while "add" is read as 1.
    const int blend = table.Push("blend_mode");
    const bool isString = lua_type(stack.GetState(), blend) == LUA_TSTRING;
    lua_pop(stack.GetState(), 1);
    if (isString) {
        const int mode = table.Option("blend_mode", nullptr, kBlendModeNames);
        if (mode != BgNodeBase::kBlendUndefined) record.m_BlendMode = mode;
    }
    return record;
}

BgObjectsNode::BgObjectsNode()
    : BgNodeBase(kTypeName), m_Objects(halde::MakeRefCounted<AnimObjList>()),
      m_DefaultParameter(halde::MakeRefCounted<AudienceDrawParameter>())
{
    JoinListeners();
}

BgObjectsNode::~BgObjectsNode() = default;

void BgObjectsNode::ReadConfig(LuaStack& stack, int index, BgRootNode& root)
{
    const BgFieldReader table(stack, index);
    SetRoundMask(table.Rounds("APPEARANCE_ROUND"));
    SetSelector(halde::HdRefCountablePtr<AudienceDrawMethodSelector>(&root.GetAudienceSelector()));
    const int count = table.GetLength();
    for (int i = 1; i <= count; ++i) {
        // The entry stays on the stack while Read uses its index, and is popped even when it is no
        // table.
        const int object = table.Push(i);
        if (lua_istable(stack.GetState(), object)) AddObject(BgObjectRecord::Read(stack, object), root);
        lua_pop(stack.GetState(), 1);
    }
}

} // namespace application::bg_node_detail
