#include "app/scene/RTFeature.h"

namespace application {

std::int32_t RTFeature::TakeNextFeatureId() noexcept
{
    // Game thread only, like every scene configuration call.
    static std::int32_t s_LastFeatureId = 0;
    return ++s_LastFeatureId;
}

} // namespace application
