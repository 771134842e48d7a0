#pragma once

#include <cstdint>
#include <string>

#include "halde/HdDeviceTypes.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/SmallObject.h"
#include "halde/platform/RenderTargetBase.h"

namespace application {

// A declared render target that exists on the device: it lives while a
// scene's in-use list, a node or a draw holds it; the factory keeps only its
// weak proxy. Game thread only.
class NamedRenderTarget final : public halde::HdRefCountable<NamedRenderTarget, int> {
public:
    class WeakProxy;

    NamedRenderTarget(std::string name, std::int32_t index, halde::platform::RenderTargetPtr target,
                      const halde::HdClearRecord& clearRecord);
    // Clears the weak proxy, then releases the device target.
    ~NamedRenderTarget() override;
    NamedRenderTarget(const NamedRenderTarget&) = delete;
    NamedRenderTarget& operator=(const NamedRenderTarget&) = delete;

    const std::string& GetName() const noexcept { return m_Name; }
    std::int32_t GetIndex() const noexcept { return m_Index; }
    halde::platform::RenderTargetBase* GetDeviceTarget() const noexcept { return m_Target.Get(); }
    // Colour, depth, stencil and flags as declared.
    const halde::HdClearRecord& GetClearRecord() const noexcept { return m_ClearRecord; }
    WeakProxy& GetWeakProxy() const noexcept { return *m_Proxy; }

private:
    halde::HdRefCountablePtr<WeakProxy> m_Proxy;
    std::string m_Name;
    std::int32_t m_Index;
    halde::platform::RenderTargetPtr m_Target;
    halde::HdClearRecord m_ClearRecord;
};

// Points at its target until the target dies.
class NamedRenderTarget::WeakProxy final : public halde::SmallObject,
                                           public halde::HdRefCountable<WeakProxy, int> {
public:
    explicit WeakProxy(NamedRenderTarget* owner) noexcept : m_Owner(owner) {}
    NamedRenderTarget* Get() const noexcept { return m_Owner; }

private:
    friend class NamedRenderTarget;
    NamedRenderTarget* m_Owner;
};

using NamedRenderTargetPtr = halde::HdRefCountablePtr<NamedRenderTarget>;

} // namespace application
