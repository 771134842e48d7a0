#pragma once

#include <cstdint>

#include "halde/HdRefCountable.h"
#include "halde/SmallObject.h"

namespace application {

// How an audience object picks its draw method: its layer (1 foreground,
// anything else not) and blend index (1 add, 2 sub, 3 mul, any other value
// normal). Shared by the objects of one objects node, or owned by one object
// with a blend mode of its own.
class AudienceDrawParameter final : public halde::HdRefCountable<AudienceDrawParameter, int>,
                                    public halde::SmallObject {
public:
    AudienceDrawParameter() = default;
    AudienceDrawParameter(std::int32_t layer, std::int32_t blendIndex) noexcept
        : m_Layer(layer), m_BlendIndex(blendIndex)
    {
    }

    std::int32_t m_Layer = 0;
    std::int32_t m_BlendIndex = 0;
};

} // namespace application
