#pragma once

#include <cstdint>

#include "app/sound/WwiseGameObject.h"
#include "halde/SmallObject.h"

namespace application {

// The game objects WwiseIntegrator hands out. Destroying one gives its
// identifier back to the integrator, which unregisters it and reuses it.
class WwiseGameObjectImpl final : public WwiseGameObject, public halde::SmallObject {
public:
    explicit WwiseGameObjectImpl(std::uint64_t id) : m_ID(id) {}
    ~WwiseGameObjectImpl() override;

    std::uint64_t GetID() const override { return m_ID; }

private:
    std::uint64_t m_ID;
};

} // namespace application
