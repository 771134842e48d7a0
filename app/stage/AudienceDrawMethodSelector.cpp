/*
 * Resolves a stage's draw methods once, at construction, into a table indexed by object group and
 * blend index. GetMethodName is the pure mapping from stage, group and blend to a method name; the
 * constructor looks each name up in the factory, and GetMethod then only reads the table.
 */
#include "app/stage/AudienceDrawMethodSelector.h"

#include <string>

#include "app/scene/DrawMethodFactory.h"
#include "app/scene/NamedRTFactory.h"

namespace application {

namespace {

using Names = std::array<const char*, AudienceDrawMethodSelector::kBlendCount>;

constexpr Names kBackgroundNames = {"bg_object_blend_layer", "bg_object_blend_add", "bg_object_blend_sub",
                                    "bg_object_blend_mul"};
// Only the first two blends have a colour-shifting variant; the last two share the background's
// methods.
constexpr Names kColourShiftedNames = {"bg_object_blend_layer_modify_hsv", "bg_object_blend_add_modify_hsv",
                                       "bg_object_blend_sub", "bg_object_blend_mul"};

// Exactly these two spellings match; the comparison is case-sensitive, so "BG0E" does not.
bool UsesForegroundHack(std::string_view stageId) noexcept { return stageId == "bg0e" || stageId == "bg0E"; }

const DrawMethodPtr& NullMethod()
{
    // Static, so that GetMethod can return a reference to it that outlives the call.
    static const DrawMethodPtr none;
    return none;
}

} // namespace

std::string_view AudienceDrawMethodSelector::GetMethodName(std::string_view stageId, int group, int blendIndex) noexcept
{
    if (blendIndex < 0 || blendIndex >= kBlendCount) return {};
    const auto index = static_cast<std::size_t>(blendIndex);
    switch (group) {
    case kGroupBackground: return kBackgroundNames[index];
    case kGroupForeground:
        // For stage "bg0e", foreground blend 0 gives the special method, while blend 1 still gives
        // "bg_object_blend_add".
        return index == 0 && UsesForegroundHack(stageId) ? kForegroundHackMethod : kBackgroundNames[index];
    case kGroupColourShifted: return kColourShiftedNames[index];
    default: return {};
    }
}

AudienceDrawMethodSelector::AudienceDrawMethodSelector(std::string_view stageId)
{
    DrawMethodFactory& methods = DrawMethodFactory::GetInstance();
    // Foreground objects always draw into the foreground target (the frame
    // when it is not declared); the other groups into the target their
    // declaration names.
    const std::int32_t foreground = NamedRTFactory::GetInstance().FindIndex(kForegroundTarget);
    for (int group = 0; group < kGroupCount; ++group) {
        for (int blend = 0; blend < kBlendCount; ++blend) {
            const std::string_view name = GetMethodName(stageId, group, blend);
            DrawMethodPtr& method = m_Methods[static_cast<std::size_t>(group)][static_cast<std::size_t>(blend)];
            if (group == kGroupForeground) {
                // Background and foreground mostly share names, so the target index is what sets
                // their methods apart.
                method = methods.Find(name, foreground);
            } else if (const DrawMethodDeclaration* declaration = methods.FindDeclaration(name)) {
                // A name without a declaration leaves its table entry as default-constructed.
                method = methods.GetOrCreate(name, *declaration);
            }
        }
    }
}

const DrawMethodPtr& AudienceDrawMethodSelector::GetMethod(int group, int blendIndex) const noexcept
{
    if (group < 0 || group >= kGroupCount || blendIndex < 0 || blendIndex >= kBlendCount) return NullMethod();
    return m_Methods[static_cast<std::size_t>(group)][static_cast<std::size_t>(blendIndex)];
}

} // namespace application
