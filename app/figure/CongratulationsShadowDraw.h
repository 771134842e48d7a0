#pragma once

#include <string_view>

#include "app/figure/CongratulationsCompositeQuad.h"
#include "app/figure/CongratulationsNode.h"
#include "app/scene/SceneDraw.h"

namespace application {

// The first composite pass of a line: the line's target drawn over the
// frame with the method "congratulation_shadow_composite" (vertex c0 the
// offset, c1 the screen parameter; pixel c2 the colour, c3 the fade), which
// lays the figures' shadow. The node starts the fade.
class CongratulationsNode::ShadowDraw final : public SceneDraw {
public:
    static constexpr const char* kMethodName = "congratulation_shadow_composite";

    ShadowDraw(halde::HdDevice* device, const congratulations_detail::Float4& colour,
               const congratulations_detail::Float4& offset, std::string_view renderTarget, int line);

    void Execute(halde::HdDevice& device) override;

    // Line 0 fades fastest, lines 2 and on slowest.
    static float FadeStepOf(int line) noexcept;

    congratulations_detail::CompositeQuad m_Composite;
    congratulations_detail::Float4 m_Offset;
    congratulations_detail::Float4 m_Color;
    float m_FadeStep;
};

} // namespace application
