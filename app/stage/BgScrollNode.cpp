/*
 * Creates a scroll node and fills it from its Lua table. The scroll draw is built around the
 * node's own scroll matrix, and the rates, waves and rotation read here feed that matrix each
 * frame.
 */
#include "app/stage/BgScrollNode.h"

#include <string>

#include "app/scene/SceneManager.h"
#include "app/stage/BgFieldReader.h"

namespace application::bg_node_detail {

BgScrollNode::BgScrollNode()
    : BgNodeBase(kTypeName), m_ScrollDraw(halde::MakeRefCounted<BgScrollDraw>(GetScrollMatrix()))
{
    JoinListeners();
}

BgScrollNode::~BgScrollNode() = default;

bool BgScrollNode::ReadConfig(LuaStack& stack, int index)
{
    const BgFieldReader table(stack, index);
    SetRoundMask(table.Rounds("APPEARANCE_ROUND"));
    // Push leaves the field on the Lua stack for the reader, so each one needs its own pop.
    m_XWave.Read(stack, table.Push("XMOVE"));
    lua_pop(stack.GetState(), 1);
    m_YWave.Read(stack, table.Push("YMOVE"));
    lua_pop(stack.GetState(), 1);
    m_Rotation.Read(stack, table.Push("TRANSLATE"));
    lua_pop(stack.GetState(), 1);
    const int blend = table.Option("blend_mode", kBlendModeNames[kBlendNormal], kBlendModeNames);
    SetBlendMode(blend == kBlendUndefined ? kBlendNormal : blend);
    m_ScrollDraw->m_ScrollRateX = table.StoredFloat("ScrollRateX", 1.0f);
    m_ScrollDraw->m_ScrollRateY = table.StoredFloat("ScrollRateY", 1.0f);
    const std::optional<std::string> name = table.String("name");
    // Everything else has been read by now, so an unnamed node still scrolls and only lacks a
    // capture draw.
    if (!name) return false;
    halde::HdMatrix4 capture = halde::HdMatrix4::Identity();
    // A node named "sky" looks up "scroll.sky".
    if (!SceneManager::GetInstance().GetScreenCaptureMatrix(capture, kCapturePrefix + *name)) return false;
    m_CaptureDraw = halde::MakeRefCounted<BgBattleCaptureScreenDraw>(capture);
    // Sharing the scroll matrix makes the capture screen move with the node's panels.
    m_CaptureDraw->SetMatrixParameter(GetScrollMatrix());
    return true;
}

} // namespace application::bg_node_detail
