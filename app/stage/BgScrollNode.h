#pragma once

#include "app/battle/common/BattleAudienceDispatcher.h"
#include "app/stage/BgBattleCaptureScreenDraw.h"
#include "app/stage/BgNodeBase.h"
#include "app/stage/BgScrollDraw.h"
#include "app/stage/RotationMotion.h"
#include "app/stage/WaveMotion.h"

namespace application::bg_node_detail {

// One parallax plane of the stage: it follows the battle camera at its own
// rates, sways along a wave on each axis and turns about a centre, and
// publishes the result as the scroll matrix that every panel and audience
// object below it draws with. In the audience list from construction to
// destruction (round start restarts its waves).
class BgScrollNode final : public BgNodeBase, public BattleAudienceDispatcher::Listener {
public:
    static constexpr const char* kTypeName = "BgScrollNode";
    // The screen-capture entry of a named scroll node: this + its name.
    static constexpr const char* kCapturePrefix = "scroll.";

    // Joins the end of the audience list.
    BgScrollNode();
    // Leaves the audience list.
    ~BgScrollNode() override;

    // Reads a Scroll table at index: APPEARANCE_ROUND, XMOVE, YMOVE,
    // TRANSLATE, blend_mode ("undefined" counts as "normal"), ScrollRateX,
    // ScrollRateY and name. A name with a screen-capture entry gives the
    // node its capture draw; returns whether it did. Argument errors raise
    // Lua errors (the node is left half read).
    bool ReadConfig(LuaStack& stack, int index);

    // The layer from the parent group and the draw method of the layer's
    // render target.
    void Setup(halde::HdDevice* device) override;
    // The motion step, then the scroll draw (and the capture draw).
    void SubmitDraws(DrawOrderTable& table) override;
    // The motion step only.
    void Update() override;
    // Round start restarts both waves.
    void OnAudienceEvent(std::int32_t kind) override;

    BgScrollDraw& GetScrollDraw() const noexcept { return *m_ScrollDraw; }
    BgBattleCaptureScreenDraw* GetCaptureDraw() const noexcept { return m_CaptureDraw.Get(); }

    WaveMotion m_XWave;
    WaveMotion m_YWave;
    RotationMotion m_Rotation;

private:
    // The waves and the turn advance one frame and give the scroll draw its
    // local matrix; a weak or training pause holds everything.
    void StepMotion();

    halde::HdRefCountablePtr<BgScrollDraw> m_ScrollDraw;
    halde::HdRefCountablePtr<BgBattleCaptureScreenDraw> m_CaptureDraw;
};

} // namespace application::bg_node_detail
