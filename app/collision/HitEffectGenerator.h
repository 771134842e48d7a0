#pragma once

#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// Spawns the common hit effects the judgement pass asks for. Holders keep
// its WeakProxy, never the generator, and call it only while the proxy still
// points at it. Game thread only.
class HitEffectGenerator {
public:
    class WeakProxy;

    HitEffectGenerator();
    virtual ~HitEffectGenerator();
    HitEffectGenerator(const HitEffectGenerator&) = delete;
    HitEffectGenerator& operator=(const HitEffectGenerator&) = delete;

    // Shows effect number `effect` at (x, y), mirrored when `mirror` is set.
    virtual void Generate(int& effect, float x, float y, bool mirror, bool flag) = 0;

    const halde::HdRefCountablePtr<WeakProxy>& GetWeakProxy() const noexcept { return m_Proxy; }

private:
    halde::HdRefCountablePtr<WeakProxy> m_Proxy;
};

// Cleared by the generator's destructor.
class HitEffectGenerator::WeakProxy final : public halde::HdRefCountable<WeakProxy, int> {
public:
    explicit WeakProxy(HitEffectGenerator* generator = nullptr) noexcept : m_Generator(generator) {}

    HitEffectGenerator* GetGenerator() const noexcept { return m_Generator; }

private:
    friend class HitEffectGenerator;

    HitEffectGenerator* m_Generator;
};

} // namespace application
