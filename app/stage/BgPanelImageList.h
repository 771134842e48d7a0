#pragma once

#include <cstdint>
#include <vector>

#include "app/io/PCSImageDrawer.h"
#include "app/scene/SceneShaderMatrix.h"
#include "app/script/LuaStack.h"
#include "app/stage/BgPanelImageDraw.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/SmallObject.h"

namespace application::bg_node_detail {

// One Image record of a Panel call.
struct BgPanelImageRecord {
    std::uint32_t m_RoundMask = 0;
    std::int32_t m_Index = 0;
    std::int32_t m_X = 0;
    std::int32_t m_Y = 0;
    float m_XZoom = 1.0f;
    float m_YZoom = 1.0f;
    // 5 takes the panel's.
    std::int32_t m_BlendMode = 5;

    // Reads an Image table at index: APPEARANCE_ROUND, Index, X and Y
    // (integers, 0), XZoom and YZoom (numbers, 1.0), blend_mode (an option,
    // "undefined"). Argument errors raise Lua errors.
    static BgPanelImageRecord Read(LuaStack& stack, int index);
};

// The images of one panel node, in drawing order, with what they share: the
// panel's blend mode, the stage sprite container's drawer and the scroll
// matrix (the last two arrive in the node's Setup).
class BgPanelImageList final : public halde::HdRefCountable<BgPanelImageList, int>, public halde::SmallObject {
public:
    using DrawList = std::vector<halde::HdRefCountablePtr<BgPanelImageDraw>>;

    // Appends a draw of the record's image with the matrix
    // S(XZoom, YZoom, 1) x T(X, Y, 0); its blend mode is the record's, or the
    // list's when the record's is 5.
    void AddImage(const BgPanelImageRecord& record);

    // Keeps the drawer, matrix and blend mode, then hands them to every draw
    // (a draw's blend mode 5 becomes the list's) and sets its draw method for
    // the layer.
    void SetResources(halde::HdRefCountablePtr<PCSFileData::ImageDrawer> drawer, SceneShaderMatrixPtr scrollMatrix,
                      std::int32_t blendMode, std::int32_t layer);

    const DrawList& GetDraws() const noexcept { return m_Draws; }
    PCSFileData::ImageDrawer* GetImageDrawer() const noexcept { return m_ImageDrawer.Get(); }
    const SceneShaderMatrixPtr& GetScrollMatrix() const noexcept { return m_ScrollMatrix; }

    std::int32_t m_BlendMode = 5;

private:
    halde::HdRefCountablePtr<PCSFileData::ImageDrawer> m_ImageDrawer;
    SceneShaderMatrixPtr m_ScrollMatrix;
    DrawList m_Draws;
};

} // namespace application::bg_node_detail
