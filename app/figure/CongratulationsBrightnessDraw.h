#pragma once

#include <string_view>

#include "app/figure/CongratulationsCompositeQuad.h"
#include "app/figure/CongratulationsNode.h"
#include "app/scene/SceneDraw.h"

namespace application {

// The second composite pass of a line: the line's target drawn over the
// frame with the method "congratulation_brightness_composite" (vertex c0
// the screen parameter; pixel c1 the colour, c2 the adjustment, c3 the
// fade), which lays the figures themselves, dimmed by the line's colour.
// The node starts the fade and, at the colourise step, sets the adjustment.
class CongratulationsNode::BrightnessDraw final : public SceneDraw {
public:
    static constexpr const char* kMethodName = "congratulation_brightness_composite";

    BrightnessDraw(halde::HdDevice* device, const congratulations_detail::Float4& colour,
                   std::string_view renderTarget, int line);

    void Execute(halde::HdDevice& device) override;

    static float FadeStepOf(int line) noexcept;

    congratulations_detail::CompositeQuad m_Composite;
    congratulations_detail::Float4 m_Color;
    congratulations_detail::Float4 m_Adjust{};
    float m_FadeStep;
};

} // namespace application
