#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/RendererHook.h"
#include "app/scene/NamedRTDeclaration.h"
#include "app/scene/NamedRenderTarget.h"
#include "halde/platform/TextureBase.h"

namespace halde {
class HdDevice;
}

namespace application {

// The declared render targets by name and index, and the live device targets
// made from them on first request and cached weakly. Index 0 is the main
// target (the back buffer) and is never declared. Game thread only.
class NamedRTFactory final : public RendererHook {
public:
    // The factory, built on first use and linked into the Renderer's
    // shutdown list (code 8), where it forgets the device.
    static NamedRTFactory& GetInstance();

    NamedRTFactory(const NamedRTFactory&) = delete;
    NamedRTFactory& operator=(const NamedRTFactory&) = delete;

    // Set by the scene manager's attachment to the Renderer.
    void SetDevice(halde::HdDevice* device) noexcept { m_Device = device; }
    halde::HdDevice* GetDevice() const noexcept { return m_Device; }

    // Records a declaration at declaration.m_Index (>= 1). The name then
    // points at that index (a name declared again points at its new index);
    // an index declared again keeps the later record.
    void Declare(const NamedRTDeclaration& declaration);

    // The index of a declared name; 0 (the main target) for any other name.
    std::int32_t FindIndex(std::string_view name) const;

    // The live target of the index, made on the device when none lives; null
    // for an undeclared index, without a device, or when the device cannot
    // make the target.
    NamedRenderTargetPtr GetRenderTarget(std::int32_t index);

    // The live target of the index, never made; null for indices below 1.
    NamedRenderTarget* GetRecord(std::int32_t index) const;

    // The texture of the first surface of the live target of that name, for
    // sampling; the device's placeholder texture when the name was never
    // declared or no target of it lives.
    halde::platform::TexturePtr GetTexture(std::string_view name, std::uint32_t samplerWord) const;

    // The declaration at an index, or null beyond the declared range.
    const NamedRTDeclaration* GetDeclaration(std::int32_t index) const;
    // One more than the highest index declared so far.
    std::int32_t GetSlotCount() const noexcept { return static_cast<std::int32_t>(m_Declarations.size()); }

    void OnRendererEvent(int code) override;

private:
    NamedRTFactory();
    ~NamedRTFactory() override = default;

    halde::HdDevice* m_Device = nullptr;
    std::map<std::string, std::int32_t, std::less<>> m_IndicesByName;
    std::vector<NamedRTDeclaration> m_Declarations;
    std::vector<halde::HdRefCountablePtr<NamedRenderTarget::WeakProxy>> m_LiveTargets;
};

} // namespace application
