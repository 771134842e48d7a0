/*
 * Numbers features with a counter, and gives those that are declared a dense slot through one map
 * shared by the whole process.
 */
#include "app/scene/RTFeature.h"

#include <map>

namespace application {

namespace {

// Game thread only, like every scene configuration call.
std::map<std::int32_t, std::int32_t>& GetSlotsByFeatureId()
{
    static std::map<std::int32_t, std::int32_t> slots;
    return slots;
}

} // namespace

std::int32_t RTFeature::TakeNextFeatureId() noexcept
{
    static std::int32_t s_LastFeatureId = 0;
    return ++s_LastFeatureId;
}

std::int32_t RTFeature::AssignSlot(std::int32_t featureId)
{
    auto& slots = GetSlotsByFeatureId();
    if (const auto found = slots.find(featureId); found != slots.end()) return found->second;
    // No slot is ever freed, so the map's size is also the highest slot: after three the next is
    // 4, and a 257th feature gets 0.
    if (slots.size() >= static_cast<std::size_t>(kMaxSlots)) return 0;
    const auto slot = static_cast<std::int32_t>(slots.size()) + 1;
    slots.emplace(featureId, slot);
    return slot;
}

std::int32_t RTFeature::FindSlot(std::int32_t featureId)
{
    const auto& slots = GetSlotsByFeatureId();
    const auto found = slots.find(featureId);
    return found == slots.end() ? 0 : found->second;
}

} // namespace application
