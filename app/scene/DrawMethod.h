#pragma once

#include <cstdint>
#include <string>

#include "app/scene/ShaderHolder.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/SmallObject.h"

namespace halde::platform {
class DeviceBase;
}

namespace application {

// Everything a draw needs besides its geometry and textures: a vertex shader
// (with its vertex layout), a pixel shader, the blend, depth and write words,
// and the index of the render target it draws into (0 = main target), which
// is the draw-order table layer of its draws. Declared by name from the
// scene configuration and made by DrawMethodFactory; game thread only.
class DrawMethod final : public halde::SmallObject, public halde::HdRefCountable<DrawMethod, int> {
public:
    class WeakProxy;

    // The declaration id of the select-only method, which binds nothing.
    static constexpr std::int32_t kSelectOnlyId = -1;

    struct Words {
        std::uint32_t m_Blend = 0x200020;  // no blending
        std::uint64_t m_Depth = 0;         // depth compare in bits 0-2
        std::uint32_t m_WriteMask = 0;     // colour channels in bits 0-3, depth in bit 4
    };

    // Both holders are null only for the select-only method.
    DrawMethod(std::string name, std::int32_t declarationId, std::int32_t renderTargetIndex,
               halde::HdRefCountablePtr<draw_method_detail::VshHolder> vertexShader,
               halde::HdRefCountablePtr<draw_method_detail::PshHolder> pixelShader, const Words& words);
    // Clears the weak proxy, then releases both shader holders.
    ~DrawMethod() override;
    DrawMethod(const DrawMethod&) = delete;
    DrawMethod& operator=(const DrawMethod&) = delete;

    // Binds the vertex and pixel shaders and hands the device the blend,
    // depth and write words, in that order. The select-only method binds
    // nothing.
    void Bind(halde::platform::DeviceBase& device) const;

    const std::string& GetName() const noexcept { return m_Name; }
    std::int32_t GetDeclarationId() const noexcept { return m_DeclarationId; }
    std::int32_t GetRenderTargetIndex() const noexcept { return m_RenderTargetIndex; }
    std::uint32_t GetBlendWord() const noexcept { return m_Words.m_Blend; }
    std::uint64_t GetDepthWord() const noexcept { return m_Words.m_Depth; }
    std::uint32_t GetWriteMask() const noexcept { return m_Words.m_WriteMask; }
    const draw_method_detail::VshHolder* GetVertexShader() const noexcept { return m_VertexShader.Get(); }
    const draw_method_detail::PshHolder* GetPixelShader() const noexcept { return m_PixelShader.Get(); }
    WeakProxy& GetWeakProxy() const noexcept { return *m_Proxy; }

private:
    halde::HdRefCountablePtr<WeakProxy> m_Proxy;
    halde::HdRefCountablePtr<draw_method_detail::VshHolder> m_VertexShader;
    halde::HdRefCountablePtr<draw_method_detail::PshHolder> m_PixelShader;
    Words m_Words;
    std::string m_Name;
    std::int32_t m_DeclarationId;
    std::int32_t m_RenderTargetIndex;
};

// Points at its method until the method dies.
class DrawMethod::WeakProxy final : public halde::SmallObject, public halde::HdRefCountable<WeakProxy, int> {
public:
    explicit WeakProxy(DrawMethod* owner) noexcept : m_Owner(owner) {}
    DrawMethod* Get() const noexcept { return m_Owner; }

private:
    friend class DrawMethod;
    DrawMethod* m_Owner;
};

using DrawMethodPtr = halde::HdRefCountablePtr<DrawMethod>;

} // namespace application
