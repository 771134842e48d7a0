#include "halde/platform/NullResourceFactory.h"

#include "halde/HdStateWords.h"
#include "halde/platform/DeviceBase.h"

namespace halde::platform {

namespace {

class NullTextureImpl final : public TextureBase {
public:
    bool IsNull() const override { return true; }
    int GetWidth() const override { return 0; }
    int GetHeight() const override { return 0; }
    int GetLevels() const override { return 0; }
    int GetFormat() const override { return kColourFormatNone; }
    void GetSamplerState(std::uint32_t& samplerWord) const override { samplerWord = kDefaultSamplerWord; }
    bool IsLocked() const override { return false; }
    bool Lock() override { return false; }
    void Unlock() override {}
    TextureLevelData GetLevelData(int) const override { return {}; }
    // Passes null instead of skipping the call, so that the stage does not keep the texture bound
    // before.
    void Bind(DeviceBase& device, int stage) override { device.SetTexture(stage, nullptr); }
    // The placeholder cannot carry another sampler word, so the requested one is ignored and
    // GetSamplerState goes on answering the default.
    TexturePtr CloneWithSamplerState(std::uint32_t) override { return TexturePtr(this); }
};

class NullRenderTargetImpl final : public RenderTargetBase {
public:
    bool IsNull() const override { return true; }
    int GetWidth() const override { return 0; }
    int GetHeight() const override { return 0; }
    int GetSurfaceCount() const override { return 0; }
    bool HasDepth() const override { return false; }
    void SetKeepContents(bool) override {}
    // Goes through the factory, so the caller gets a usable texture object for any index, though
    // GetSurfaceCount is 0.
    TexturePtr GetTexture(int, std::uint32_t) override { return NullResourceFactoryBase::GetInstance().NullTexture(); }
    void Bind(DeviceBase& device) override { device.SetRenderTarget(nullptr); }
    void Resolve() override {}
    float GetScale() const override { return 1.0f; }
    bool IsMultisampled() const override { return false; }
    void SetScaleLimit(float) override {}
};

class NullVertexBufferImpl final : public VertexBufferBase {
public:
    bool IsNull() const override { return true; }
    int GetSize() const override { return 0; }
    // Callers must test the result before writing, since there is no memory behind this buffer.
    void* Lock() override { return nullptr; }
    void Unlock() override {}
    void Bind(DeviceBase&, int) override {}
};

class NullShaderImpl final : public ShaderBase {
public:
    bool IsNull() const override { return true; }
    void Bind(DeviceBase&) override {}
};

// The shared objects live until exit; a function-local static holder keeps
// the first reference and drops it when the program ends.
template <class Interface, class Impl>
HdRefCountablePtr<Interface> SharedPlaceholder()
{
    // kAdoptRef takes over the reference the new object starts with instead of adding one. Each
    // pair of template arguments has its own static, and returning a copy leaves the holder's
    // reference in place.
    static const HdRefCountablePtr<Interface> instance(new Impl, kAdoptRef);
    return instance;
}

// Builds the factory and its placeholders before main, so that they outlive
// every static that might hold a reference to them.
[[maybe_unused]] const bool g_FactoryBuilt = [] {
    // Statics are destroyed in the reverse order of their construction, so the factory, completed
    // first, goes after the placeholders. The returned pointers are dropped at once; the calls
    // matter only for building the shared objects.
    NullResourceFactoryBase& factory = NullResourceFactoryBase::GetInstance();
    factory.NullTexture();
    factory.NullRenderTarget();
    factory.NullVertexBuffer();
    factory.NullShader();
    return true;
}();

} // namespace

NullResourceFactoryBase& NullResourceFactoryBase::GetInstance()
{
    // The concrete type is named only here; callers see the base. Initialization of a local static
    // is thread-safe and happens on the first call.
    static NullResourceFactoryImpl instance;
    return instance;
}

TexturePtr NullResourceFactoryImpl::NullTexture() { return SharedPlaceholder<TextureBase, NullTextureImpl>(); }

RenderTargetPtr NullResourceFactoryImpl::NullRenderTarget()
{
    return SharedPlaceholder<RenderTargetBase, NullRenderTargetImpl>();
}

VertexBufferPtr NullResourceFactoryImpl::NullVertexBuffer()
{
    return SharedPlaceholder<VertexBufferBase, NullVertexBufferImpl>();
}

ShaderPtr NullResourceFactoryImpl::NullShader() { return SharedPlaceholder<ShaderBase, NullShaderImpl>(); }

} // namespace halde::platform
