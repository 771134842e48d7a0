#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "app/scene/DrawMethod.h"
#include "halde/HdRefCountable.h"
#include "halde/SmallObject.h"

namespace application {

// The draw methods of a stage's audience objects: three groups of four
// (normal, add, sub, mul), looked up once when the stage root is made. A
// name that is not declared (or whose shaders are not available then)
// leaves its entry null; objects drawn with it are dropped by the
// draw-order table.
class AudienceDrawMethodSelector final : public halde::HdRefCountable<AudienceDrawMethodSelector, int>,
                                         public halde::SmallObject {
public:
    enum Group : int { kGroupBackground = 0, kGroupForeground = 1, kGroupColourShifted = 2, kGroupCount = 3 };
    static constexpr int kBlendCount = 4;

    static constexpr const char* kForegroundTarget = "battle_fg";
    // One stage draws its foreground normal objects with a method of its own.
    static constexpr const char* kForegroundHackMethod = "bg_object_talvik_fg_hack";

    // The methods' names for the stage id, by group and blend index.
    static std::string_view GetMethodName(std::string_view stageId, int group, int blendIndex) noexcept;

    explicit AudienceDrawMethodSelector(std::string_view stageId);

    // The method of a group and blend index (null outside the ranges).
    const DrawMethodPtr& GetMethod(int group, int blendIndex) const noexcept;

private:
    std::array<std::array<DrawMethodPtr, kBlendCount>, kGroupCount> m_Methods;
};

} // namespace application
