/*
 * Creates the image list together with the node, so ReadConfig can fill it before Setup supplies
 * the drawer and scroll matrix.
 */
#include "app/stage/BgPanelNode.h"

#include "app/stage/BgFieldReader.h"

namespace application::bg_node_detail {

BgPanelNode::BgPanelNode(halde::HdRefCountablePtr<PCSFileData> sprites)
    : BgNodeBase(kTypeName), m_Sprites(std::move(sprites)), m_ImageList(halde::MakeRefCounted<BgPanelImageList>())
{
}

BgPanelNode::~BgPanelNode() = default;

void BgPanelNode::ReadConfig(LuaStack& stack, int index)
{
    const BgFieldReader table(stack, index);
    SetRoundMask(table.Rounds("APPEARANCE_ROUND"));
    const int count = table.GetLength();
    for (int i = 1; i <= count; ++i) {
        const int image = table.Push(i);
        // An entry that is no table is skipped but still popped below, which keeps the Lua stack
        // level on each pass.
        if (lua_istable(stack.GetState(), image)) m_ImageList->AddImage(BgPanelImageRecord::Read(stack, image));
        lua_pop(stack.GetState(), 1);
    }
}

} // namespace application::bg_node_detail
