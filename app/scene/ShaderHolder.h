#pragma once

#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/SmallObject.h"
#include "halde/platform/ShaderBase.h"

namespace halde::platform {
class DeviceBase;
}

namespace application::draw_method_detail {

// One device shader shared by every draw method that uses its file (and, for
// vertex shaders, its vertex layout). The factory keeps only the weak proxy,
// so the device shader is released with the last method that uses it.
class ShaderHolder : public halde::SmallObject, public halde::HdRefCountable<ShaderHolder, int> {
public:
    class WeakProxy;

    explicit ShaderHolder(halde::platform::ShaderPtr shader);
    // Clears the weak proxy, then releases the device shader.
    ~ShaderHolder() override;
    ShaderHolder(const ShaderHolder&) = delete;
    ShaderHolder& operator=(const ShaderHolder&) = delete;

    // Makes the shader current on its stage.
    virtual void Bind(halde::platform::DeviceBase& device) const = 0;

    halde::platform::ShaderBase* GetShader() const noexcept { return m_Shader.Get(); }
    WeakProxy& GetWeakProxy() const noexcept { return *m_Proxy; }

private:
    halde::HdRefCountablePtr<WeakProxy> m_Proxy;
    halde::platform::ShaderPtr m_Shader;
};

class ShaderHolder::WeakProxy final : public halde::SmallObject, public halde::HdRefCountable<WeakProxy, int> {
public:
    explicit WeakProxy(ShaderHolder* owner) noexcept : m_Owner(owner) {}
    ShaderHolder* Get() const noexcept { return m_Owner; }

private:
    friend class ShaderHolder;
    ShaderHolder* m_Owner;
};

// The current vertex shader.
class VshHolder final : public ShaderHolder {
public:
    using ShaderHolder::ShaderHolder;
    void Bind(halde::platform::DeviceBase& device) const override;
};

// The current pixel shader.
class PshHolder final : public ShaderHolder {
public:
    using ShaderHolder::ShaderHolder;
    void Bind(halde::platform::DeviceBase& device) const override;
};

} // namespace application::draw_method_detail
