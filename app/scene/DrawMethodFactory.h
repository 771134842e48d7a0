#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "app/core/RendererHook.h"
#include "app/io/FileContentsRef.h"
#include "app/io/FileData.h"
#include "app/io/FilePollableSet.h"
#include "app/scene/DrawMethod.h"
#include "app/scene/DrawMethodDeclaration.h"

namespace halde {
class HdDevice;
}

namespace application {

// Keeps the draw-method declarations of the scene configuration, loads their
// shader files ("shader/NAME.vso" and ".pso", GLSL source) in the
// background, shares the device shaders between methods, and caches the
// methods weakly per declaration and render target. Game thread only; the
// file loads run on the I/O threads.
class DrawMethodFactory final : public RendererHook {
public:
    // The name of the built-in select-only method.
    static constexpr const char* kSelectOnlyName = "RT_Select_Only_Draw";

    // The factory, built on first use and linked into the Renderer's
    // shutdown list (code 8), where it forgets the device.
    static DrawMethodFactory& GetInstance();

    DrawMethodFactory(const DrawMethodFactory&) = delete;
    DrawMethodFactory& operator=(const DrawMethodFactory&) = delete;

    // Set by the scene manager's attachment to the Renderer.
    void SetDevice(halde::HdDevice* device) noexcept { m_Device = device; }
    halde::HdDevice* GetDevice() const noexcept { return m_Device; }

    // Records a declaration and requests its shader files. On failure error
    // holds the message ("draw method name redefined:NAME", or the layout's
    // format error) and nothing changes; on success error is left empty.
    void Declare(std::string& error, const std::string& name, std::int32_t renderTargetIndex,
                 const std::string& vertexShaderPath, const std::string& vertexLayout,
                 const std::string& pixelShaderPath, const DrawMethod::Words& words);

    // The method of that declaration drawing into the given render target
    // (the declared target is replaced by the argument); null when the name
    // was never declared or its shaders are not available (yet).
    DrawMethodPtr Find(std::string_view name, std::int32_t renderTargetIndex);

    // The method for the declaration's id and render target; null while its
    // shaders are not available (the next request tries again).
    DrawMethodPtr GetOrCreate(std::string_view name, const DrawMethodDeclaration& declaration);

    // The declaration of a name, or null.
    const DrawMethodDeclaration* FindDeclaration(std::string_view name) const;

    // A new method "RT_Select_Only_Draw" for the render target: no shaders,
    // id -1, not cached. Its draws land in that target's layer and bind
    // nothing, so they draw with whatever state they set themselves.
    static DrawMethodPtr CreateSelectOnlyMethod(std::int32_t renderTargetIndex);

    // The device is known, something is declared, and no shader file is
    // loading or had failed when it was requested.
    bool IsReady() const;
    // Whether a declared shader file failed to load; each such file is
    // named on the debug log once.
    bool CheckFailedShaderFiles();

    void OnRendererEvent(int code) override;

private:
    using VshHolderPtr = halde::HdRefCountablePtr<draw_method_detail::VshHolder>;
    using PshHolderPtr = halde::HdRefCountablePtr<draw_method_detail::PshHolder>;
    using HolderProxyPtr = halde::HdRefCountablePtr<draw_method_detail::ShaderHolder::WeakProxy>;

    DrawMethodFactory();
    ~DrawMethodFactory() override = default;

    void RequestShaderFile(const std::string& path);
    const FileData* GetShaderFile(const std::string& path);
    void ReportFailedShaderFile(const std::string& path);
    VshHolderPtr GetVertexShader(const DrawMethodDeclaration& declaration);
    PshHolderPtr GetPixelShader(const DrawMethodDeclaration& declaration);
    void SweepDeadMethods();
    DrawMethodPtr GetOrCreateFor(std::string_view name, const DrawMethodDeclaration& declaration,
                                 std::int32_t renderTargetIndex);

    std::int32_t m_DeclarationCounter = 0;
    halde::HdDevice* m_Device = nullptr;
    FilePollableSet m_PendingLoads;
    std::map<std::string, FileContentsRef> m_LoadsByPath;
    std::map<std::string, halde::HdRefCountablePtr<FileData>> m_FilesByPath;
    std::set<std::string> m_ReportedFailures;
    std::map<std::string, HolderProxyPtr> m_VertexShaders;
    std::map<std::string, HolderProxyPtr> m_PixelShaders;
    std::map<std::string, DrawMethodDeclaration, std::less<>> m_Declarations;
    std::map<std::uint32_t, halde::HdRefCountablePtr<DrawMethod::WeakProxy>> m_MethodCache;
};

} // namespace application
