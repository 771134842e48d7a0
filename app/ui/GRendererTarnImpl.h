#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/core/Renderer.h"
#include "app/ui/GRendererTarn.h"
#include "app/ui/GRendererTarnShaders.h"
#include "app/ui/GRendererTarnVertexStream.h"
#include "app/ui/GTextureImpl.h"
#include "app/ui/GTextureList.h"

namespace application {

// The kit's renderer on the engine device: every movie, screen text and
// glyph of the kit is drawn through it. It draws at once, inside whichever
// scene draw displays a movie, into the render target and viewport the
// caller set up, with its own programs, its ring of vertex buffers and its
// own textures. One instance lives for the program; it follows the device
// through the Renderer's hook events 0 (device ready: resources made), 6
// (after a reset: textures refilled), 8 (shutdown: release all) and 2 (frame
// start: event handlers told, released engine textures dropped).
//
// Without a device every drawing operation does nothing, CreateTexture
// answers null and textures cannot be filled.
class GRendererTarnImpl final : public GRendererTarn, public RendererHook {
public:
    using Matrix = middleware::uikit::Matrix;
    using Cxform = middleware::uikit::Cxform;

    // Capabilities: the kit's capability bits, the vertex formats none,
    // XY16i, XY16iC32 and XY16iCF32, the blend modes none, normal, multiply,
    // lighten, darken, add and subtract, textures up to 2048.
    static constexpr unsigned kCapBits = 0x53304;
    static constexpr unsigned kVertexFormats = 27;
    static constexpr unsigned kBlendModes = 875;
    static constexpr unsigned kMaxTextureSize = 2048;
    // One, zero, add: no blending.
    static constexpr std::uint32_t kOpaqueBlendWord = 0x200020;
    static constexpr int kTextureStages = 8;

    // Joins the hook lists 0, 6, 8 and 2 of owner. A device the owner
    // already has is taken at once on the thread that holds its context,
    // else at the next frame start.
    explicit GRendererTarnImpl(application::Renderer& owner);
    ~GRendererTarnImpl() override;

    // The program's renderer, on the program's Renderer; made on first use
    // and kept until exit.
    static GRendererTarnImpl& GetInstance();

    // The blend word a mode blends with; modes outside 0..14 blend as none.
    static std::uint32_t GetBlendWord(int mode);

    // --- The kit's renderer -------------------------------------------------
    bool GetRenderCaps(middleware::uikit::RenderCaps& caps) override;
    halde::HdRefCountablePtr<middleware::uikit::Texture> CreateTexture() override;
    void BeginDisplay(std::uint32_t backgroundColor, const middleware::uikit::Viewport& viewport, float x0, float x1,
                      float y0, float y1) override;
    void EndDisplay() override;
    void SetMatrix(const Matrix& matrix) override { m_Matrix = matrix; }
    void SetUserMatrix(const Matrix& matrix) override { m_UserMatrix = matrix; }
    void SetCxform(const Cxform& cxform) override { m_Cxform = cxform; }
    void PushBlendMode(middleware::uikit::BlendType mode) override;
    void PopBlendMode() override;
    void SetVertexData(const void* vertices, int count, middleware::uikit::VertexFormat format) override;
    void SetIndexData(const void* indices, int count, middleware::uikit::IndexFormat format) override;
    void DrawIndexedTriList(int baseVertex, int minVertex, int vertexCount, int startIndex,
                            int triangleCount) override;
    void DrawLineStrip(int baseVertex, int lineCount) override;
    void LineStyleDisable() override;
    void LineStyleColor(std::uint32_t colour) override;
    void FillStyleDisable() override;
    void FillStyleColor(std::uint32_t colour) override;
    void FillStyleBitmap(const middleware::uikit::FillTexture* fill) override;
    void FillStyleGouraud(int gouraudType, const middleware::uikit::FillTexture* texture0,
                          const middleware::uikit::FillTexture* texture1,
                          const middleware::uikit::FillTexture* texture2) override;
    void DrawBitmaps(const middleware::uikit::BitmapDesc* list, int listSize, int start, int count,
                     const middleware::uikit::Texture* texture, const Matrix& matrix) override;
    void BeginSubmitMask(middleware::uikit::SubmitMaskType mode) override;
    void EndSubmitMask() override;
    void DisableMask() override;
    void ReleaseResources() override { ReleaseAll(); }
    bool AddEventHandler(EventHandler* handler) override;
    void RemoveEventHandler(EventHandler* handler) override;

    halde::platform::DeviceBase* GetDevice() const override { return m_Device; }

    void OnRendererEvent(int code) override;

    // --- State, for the program's checks ------------------------------------
    int GetBlendMode() const noexcept { return m_BlendMode; }
    int GetMaskLevel() const noexcept { return m_MaskLevel; }
    GTextureList& GetTextureList() noexcept { return *m_Textures; }
    const GRendererTarnVertexStream& GetVertexStream() const noexcept { return m_Stream; }

private:
    enum StyleType : int { kStyleNone = 0, kStyleColour = 1, kStyleBitmap = 2, kStyleGouraud = 3 };

    struct TextureRecord {
        halde::HdRefCountablePtr<GTextureImpl> m_Texture;
        Matrix m_Matrix;
    };
    struct Style {
        int m_Type = kStyleNone;
        int m_GouraudType = 0;
        std::uint32_t m_Colour = 0;
        Cxform m_Cxform;
        std::array<TextureRecord, 2> m_Textures;
    };

    void MakeDeviceResources();
    void ReleaseAll();
    void RecreateTextures();
    void NotifyEventHandlers(int event);

    void SetColourStyle(Style& style, std::uint32_t colour);
    void DisableStyle(Style& style);
    TextureRecord MakeTextureRecord(const middleware::uikit::FillTexture& fill);
    void ApplyStyle(const Style& style);
    void ApplyBlendMode(int mode);
    void BindVertexProgram(int program);
    void BindPixelProgram(int program);
    void SetMvp(const Matrix& matrix);
    void SetSolidColour(std::uint32_t colour, bool whiten);
    void SetCxformConstants(const Cxform& cxform);
    void BindTextureRecord(const TextureRecord& record, int stage, int firstRegister);
    void BindNullTextures();
    bool IsWhitening() const noexcept;
    void ReportTargetWithoutStencil(const halde::platform::RenderTargetBase& target);

    application::Renderer* m_Owner;
    halde::platform::DeviceBase* m_Device = nullptr;
    // The owner had a device when this was made, away from its context.
    bool m_FlgDeviceWanted = false;
    int m_VertexChoice = 0;
    int m_PixelChoice = 0;
    int m_BlendMode = middleware::uikit::kBlendNone;
    int m_MaskLevel = 0;
    // The mask being submitted goes to a target without stencil: it draws
    // nothing and what it masks draws unmasked.
    bool m_FlgMaskWithoutStencil = false;
    // A target without stencil as reported: its address, never read
    // through, and its size, so that a target made again in a freed one's
    // place with another size is reported again.
    struct ReportedTarget {
        const void* m_Address;
        int m_Width;
        int m_Height;
        bool operator==(const ReportedTarget&) const = default;
    };
    // One log line per target since the device came, not per mask or frame.
    std::vector<ReportedTarget> m_ReportedTargets;
    halde::platform::VertexBufferPtr m_QuadBuffer;
    halde::platform::TexturePtr m_NullTexture;
    std::array<halde::platform::ShaderPtr, ui_shaders::kVertexProgramCount> m_VertexPrograms;
    std::array<halde::platform::ShaderPtr, ui_shaders::kPixelProgramCount> m_PixelPrograms;
    Matrix m_UserMatrix;
    Matrix m_DisplayMatrix;
    Matrix m_Matrix;
    Cxform m_Cxform;
    GRendererTarnVertexStream m_Stream;
    GRendererTarnVertexStream::VertexSource m_Vertices;
    GRendererTarnVertexStream::IndexSource m_Indices;
    std::vector<int> m_BlendStack;
    std::vector<EventHandler*> m_EventHandlers;
    Style m_FillStyle;
    Style m_LineStyle;
    std::shared_ptr<GTextureList> m_Textures = std::make_shared<GTextureList>();
};

} // namespace application
