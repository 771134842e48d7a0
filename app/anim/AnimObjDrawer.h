#pragma once

#include <cstdint>

#include "app/anim/AnimObj.h"
#include "app/scene/SceneDraw.h"
#include "halde/HdMatrix4.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/HdVector4.h"

namespace application {

// One image an object's current cell set, drawn with one draw method: the
// object keeps its drawers from one stepped frame to the next (a frozen
// object shows them again) and queues them into the draw-order table each
// drawn frame. Once the object is gone a drawer draws nothing; it stays
// harmless until its last reference (the object's, the table's) goes.
class AnimObj::Drawer final : public SceneDraw {
public:
    struct Params {
        int m_ImageIndex = 0;
        // Places the image relative to the object.
        halde::HdMatrix4 m_Local = halde::HdMatrix4::Identity();
        std::int32_t m_Priority = 0;
        // The pass value of the hook's GetDrawMethod call that made it;
        // negative queues it at the front of its bucket.
        std::int32_t m_Pass = 0;
        // Pixel-shader constant 1.
        halde::HdVector4 m_Colour{0.0f, 0.0f, 0.0f, 0.0f};
    };

    Drawer(DrawMethodPtr method, halde::HdRefCountablePtr<WeakProxy> object, const Params& params);
    ~Drawer() override;

    // Vertex constants 0-3 the image's placement (local x world), 4-7 the
    // object's projection; pixel constants 0 the object's colour (HSVA), 1
    // the drawer's colour, 8 the target's half size with the facing factor;
    // the palette on sampler 3 for double-palette images; then the image,
    // and the object's sound emitter placed where the figure is on screen.
    void Execute(halde::HdDevice& device) override;

    int GetImageIndex() const noexcept { return m_Params.m_ImageIndex; }
    int GetPass() const noexcept { return m_Params.m_Pass; }
    std::int32_t GetPriority() const noexcept { return m_Params.m_Priority; }
    const halde::HdMatrix4& GetLocal() const noexcept { return m_Params.m_Local; }
    const halde::HdVector4& GetColour() const noexcept { return m_Params.m_Colour; }

    // The third component of pixel constant 8 is this factor times the
    // drawn object's facing.
    static constexpr float kFacingFactor = 0.038f;
    static constexpr float kTargetConstantW = 0.042f;

private:
    halde::HdRefCountablePtr<WeakProxy> m_Object;
    Params m_Params;
};

} // namespace application
