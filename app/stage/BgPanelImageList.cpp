/*
 * Turns one script Image table into a record of plain values, then into a draw appended to the
 * list that SetResources later completes.
 */
#include "app/stage/BgPanelImageList.h"

#include "app/stage/BgFieldReader.h"
#include "app/stage/BgNodeBase.h"

namespace application::bg_node_detail {

BgPanelImageRecord BgPanelImageRecord::Read(LuaStack& stack, int index)
{
    const BgFieldReader table(stack, index);
    BgPanelImageRecord record;
    record.m_RoundMask = table.Rounds("APPEARANCE_ROUND");
    record.m_Index = table.Integer("Index", 0);
    record.m_X = table.Integer("X", 0);
    record.m_Y = table.Integer("Y", 0);
    record.m_XZoom = table.StoredFloat("XZoom", 1.0f);
    record.m_YZoom = table.StoredFloat("YZoom", 1.0f);
    record.m_BlendMode = table.Option("blend_mode", kBlendModeNames[BgNodeBase::kBlendUndefined], kBlendModeNames);
    return record;
}

void BgPanelImageList::AddImage(const BgPanelImageRecord& record)
{
    auto draw = halde::MakeRefCounted<BgPanelImageDraw>(record.m_Index);
    draw->m_RoundMask = record.m_RoundMask;
    // While the list's own mode is still 5 the draw keeps 5, and SetResources settles it before
    // choosing the draw method.
    draw->m_BlendMode = record.m_BlendMode == BgNodeBase::kBlendUndefined ? m_BlendMode : record.m_BlendMode;
    draw->m_ImageDrawer = m_ImageDrawer;
    draw->m_ScrollMatrix = m_ScrollMatrix;
    // Scaling comes first so the zoom leaves X and Y alone: with XZoom 2 and X 100, image point 10
    // lands at 120, not 220.
    draw->m_ImageMatrix = halde::HdMatrix4::Multiply(
        halde::HdMatrix4::Scaling(record.m_XZoom, record.m_YZoom, 1.0f),
        halde::HdMatrix4::Translation(static_cast<float>(record.m_X), static_cast<float>(record.m_Y), 0.0f));
    m_Draws.push_back(std::move(draw));
}

} // namespace application::bg_node_detail
