/*
 * Carries out the UI kit's drawing calls on the engine device. Renderer events create, refresh and
 * release the buffers, programs and textures; without a device the drawing calls return early.
 * BeginDisplay resets blend, mask and display-matrix state, the kit then stores vertices, indices
 * and styles, and a draw call turns that stored state into programs, constants and a blend word
 * before handing the geometry to m_Stream. Blend modes nest on a stack, and masks nest as a level
 * that is compared with the stencil.
 */
#include "app/ui/GRendererTarnImpl.h"

#include <algorithm>

#include "halde/HdDebuggerLog.h"
#include "halde/HdDevice.h"
#include "halde/HdStateWords.h"
#include "halde/platform/NullResourceFactory.h"

namespace application {

namespace {

using middleware::uikit::BlendType;
using middleware::uikit::FillTexture;

// Null objects from this factory fill the buffer, program and texture members while there is no
// real resource, so those pointers can be used without a null test.
halde::platform::NullResourceFactoryBase& Placeholders() { return halde::platform::NullResourceFactoryBase::GetInstance(); }

// Blend words per mode 0..14 (engine encoding: source, destination and
// operation for colour, then for alpha).
constexpr std::array<std::uint32_t, 15> kBlendWords = {
    0x100000a3, // none: source alpha, inverse source alpha, add; alpha maximum
    0x00a300a3, // normal
    0x00a300a3, // layer
    0x00260026, // multiply: destination colour, zero, add
    0x00a300a3, // screen
    0x10031003, // lighten: maximum
    0x0c030c03, // darken: minimum
    0x00a300a3, // difference
    0x00010003, // add: source alpha, one, add; alpha kept
    0x08030803, // subtract: destination minus source
    0x00a300a3, // invert
    0x00010001, // alpha: destination kept
    0x00010001, // erase
    0x00a300a3, // overlay
    0x00a300a3, // hard light
};
// The table is written as literals, so these asserts tie modes 1, 3, 8 and 9 to the engine's
// encoder, and a change of encoding stops the build. Make with three arguments uses them for alpha
// too, which is why 0x00a300a3 has equal halves.
static_assert(kBlendWords[1] == halde::HdBlendWord::Make(halde::kBlendSourceAlpha, halde::kBlendInverseSourceAlpha,
                                                         halde::kBlendOpAdd)
                                    .m_Word);
static_assert(kBlendWords[3] ==
              halde::HdBlendWord::Make(halde::kBlendDestinationColour, halde::kBlendZero, halde::kBlendOpAdd).m_Word);
static_assert(kBlendWords[8] == halde::HdBlendWord::Make(halde::kBlendSourceAlpha, halde::kBlendOne, halde::kBlendOpAdd,
                                                         halde::kBlendZero, halde::kBlendOne, halde::kBlendOpAdd)
                                    .m_Word);
static_assert(kBlendWords[9] == halde::HdBlendWord::Make(halde::kBlendSourceAlpha, halde::kBlendOne,
                                                         halde::kBlendOpReverseSubtract)
                                    .m_Word);

// Stencil words of the masks (low half); the high half carries the
// reference and the read mask 0xFF.
constexpr std::uint32_t kMaskClearWord = 0x10010000;     // always, replace on pass, both faces
constexpr std::uint32_t kMaskIncrementWord = 0x18098080; // equal, increment on pass, both faces
constexpr std::uint32_t kMaskDecrementWord = 0x200a0080; // equal, decrement on pass, both faces
constexpr std::uint32_t kMaskTestWord = 0x00080080;      // equal, keep, both faces
// The mask words are checked against the engine's decoder in the same way. The back face counts
// too, so a mask triangle has the same effect whichever way it winds.
static_assert(halde::HdDepthStencilWord{kMaskIncrementWord}.GetStencilCompare() == halde::kCompareEqual &&
              halde::HdDepthStencilWord{kMaskIncrementWord}.GetBackStencilPass() == halde::kStencilIncrementSaturate);
static_assert(halde::HdDepthStencilWord{kMaskClearWord}.GetStencilPass() == halde::kStencilReplace);

// Packs the reference into bits 32 to 39 and the read mask into bits 40 to 47. Level 2 with
// kMaskTestWord gives 0xFF0200080080. The cast to one byte keeps the level from spilling into the
// read mask.
std::uint64_t MaskWord(std::uint32_t low, int level)
{
    return low | (std::uint64_t{static_cast<std::uint8_t>(level)} << 32) | (std::uint64_t{0xFF} << 40);
}

constexpr std::uint32_t kWriteColour = halde::kWriteRed | halde::kWriteGreen | halde::kWriteBlue | halde::kWriteAlpha;

// The wanted sampler word of a fill: clamp or wrap addressing, linear or
// point filtering.
std::uint32_t GetFillSamplerWord(const FillTexture& fill)
{
    // The two choices occupy separate digits, so they can be added: clamp with linear gives
    // 0x22211, wrap with linear 0x11, clamp with point 0x22200 and wrap with point 0.
    return (fill.m_WrapMode == FillTexture::kWrapClamp ? 0x22200u : 0u) +
           (fill.m_SampleMode == FillTexture::kSampleLinear ? 0x11u : 0u);
}

// Scales a channel from 0..255 to 0..1, so 51 becomes 0.2.
constexpr float kByte = 1.0f / 255.0f;

} // namespace

// Starts on placeholders, joins the renderer's event lists, and then covers the case that the
// device already exists and its ready event may have gone by.
GRendererTarnImpl::GRendererTarnImpl(application::Renderer& owner)
    : m_Owner(&owner), m_QuadBuffer(Placeholders().NullVertexBuffer()), m_NullTexture(Placeholders().NullTexture())
{
    m_VertexPrograms.fill(Placeholders().NullShader());
    m_PixelPrograms.fill(Placeholders().NullShader());
    for (int code : {application::Renderer::kHookDeviceReady, application::Renderer::kHookAfterReset,
                     application::Renderer::kHookShutdown, application::Renderer::kHookFrameStart}) {
        JoinRendererList(owner, code);
    }
    if (halde::HdDevice* device = owner.GetDevice(); device && device->GetImpl()) {
        // Resources are made at once only when this thread holds the device context. Otherwise the
        // flag leaves the work to the next frame-start event.
        if (device->GetImpl()->IsContextHeldByThisThread()) {
            MakeDeviceResources();
        } else {
            m_FlgDeviceWanted = true;
        }
    }
}

// The instance is made on the first call, and the language lets one thread at a time run that
// initialisation. The static reference keeps it alive until the program exits.
GRendererTarnImpl& GRendererTarnImpl::GetInstance()
{
    static const halde::HdRefCountablePtr<GRendererTarnImpl> instance =
        halde::MakeRefCounted<GRendererTarnImpl>(application::Renderer::GetInstance());
    return *instance;
}

GRendererTarnImpl::~GRendererTarnImpl()
{
    // Resources go while the members they use still exist; after that the object leaves the event
    // lists, so no later event reaches it.
    ReleaseAll();
    LeaveRendererLists();
}

std::uint32_t GRendererTarnImpl::GetBlendWord(int mode)
{
    // A mode outside 0..14 falls back to the word of mode 0: both -1 and 15 give 0x100000a3.
    return mode >= 0 && mode < static_cast<int>(kBlendWords.size()) ? kBlendWords[static_cast<std::size_t>(mode)]
                                                                     : kBlendWords[0];
}

// ---------------------------------------------------------------------------
// Device life

void GRendererTarnImpl::OnRendererEvent(int code)
{
    switch (code) {
    case application::Renderer::kHookDeviceReady: MakeDeviceResources(); break;
    case application::Renderer::kHookAfterReset: RecreateTextures(); break;
    case application::Renderer::kHookShutdown: ReleaseAll(); break;
    case application::Renderer::kHookFrameStart:
        // Picks up the creation that the constructor had to put off. It runs before the handlers
        // are told of the frame, so they find the device resources in place if creation succeeded.
        if (m_FlgDeviceWanted) MakeDeviceResources();
        NotifyEventHandlers(EventHandler::kEventFrame);
        m_Textures->DrainReleases();
        break;
    default: break;
    }
}

// Creates everything or nothing: the first failure ends the loops through `made`, and ReleaseAll
// then puts the placeholders back and clears m_Device. A caller can therefore take a non-null
// m_Device after this as a complete set of resources.
void GRendererTarnImpl::MakeDeviceResources()
{
    // Cleared before the attempt, so a failed creation is not repeated on each frame start.
    m_FlgDeviceWanted = false;
    halde::HdDevice* device = m_Owner->GetDevice();
    if (!device || !device->GetImpl()) return;
    m_Device = device->GetImpl();
    m_Textures->SetDevice(m_Device);
    // 32 bytes hold the background quad: four corners of two floats.
    m_QuadBuffer = m_Device->CreateDynamicVertexBuffer(32);
    // Failure shows as a null object, not as a null pointer, hence IsNull.
    bool made = !m_QuadBuffer->IsNull();
    // Program numbers start at 1 while the arrays start at 0, so program i is kept in slot i - 1.
    // The Bind methods use the same shift.
    for (int i = 1; made && i <= ui_shaders::kVertexProgramCount; ++i) {
        auto& program = m_VertexPrograms[static_cast<std::size_t>(i - 1)];
        program = m_Device->CreateVertexShader(ui_shaders::GetLayoutElements(ui_shaders::GetVertexProgramLayout(i)),
                                               ui_shaders::GetVertexProgramSource(i));
        made = !program->IsNull();
    }
    for (int i = 1; made && i <= ui_shaders::kPixelProgramCount; ++i) {
        auto& program = m_PixelPrograms[static_cast<std::size_t>(i - 1)];
        program = m_Device->CreatePixelShader(ui_shaders::GetPixelProgramSource(i));
        made = !program->IsNull();
    }
    if (!made || !m_Stream.CreateBuffers(*m_Device)) ReleaseAll();
}

void GRendererTarnImpl::RecreateTextures()
{
    // After a reset only the textures are rebuilt here; programs and buffers keep their objects.
    for (const auto& texture : m_Textures->Snapshot()) texture->RecreateAfterReset(this);
}

// Returns to the state without a device. It serves the shutdown event, the destructor and a failed
// MakeDeviceResources, so it has to work with m_Device already null or with only some resources
// made.
void GRendererTarnImpl::ReleaseAll()
{
    // Handlers hear of the release first, while m_Device and the textures are still in place. The
    // list is then emptied, so a handler that wants events from a later device must be added
    // again.
    NotifyEventHandlers(EventHandler::kEventReleased);
    m_EventHandlers.clear();
    m_EventHandlers.shrink_to_fit();
    for (const auto& texture : m_Textures->Snapshot()) texture->Detach(this);
    // Style records let go of their textures with the device.
    DisableStyle(m_FillStyle);
    DisableStyle(m_LineStyle);
    // Drained after the textures are detached and the styles reset, and before the device pointer
    // is cleared.
    m_Textures->DrainReleases();
    m_Stream.ReleaseBuffers();
    m_QuadBuffer = Placeholders().NullVertexBuffer();
    m_VertexPrograms.fill(Placeholders().NullShader());
    m_PixelPrograms.fill(Placeholders().NullShader());
    m_Device = nullptr;
    m_Textures->SetDevice(nullptr);
    // Entries are keyed by address, and a later device may put a different target at the same one.
    // Clearing the list lets that target be reported.
    m_ReportedTargets.clear();
}

void GRendererTarnImpl::NotifyEventHandlers(int event)
{
    // Uses an index and reads the size afresh on each turn, because OnEvent may add or remove
    // handlers. With handlers A, B, C, if A removes itself the list becomes B, C and i stays 0, so
    // B is called next. A handler added during the pass is called in the same pass.
    for (std::size_t i = 0; i < m_EventHandlers.size();) {
        EventHandler* handler = m_EventHandlers[i];
        handler->OnEvent(this, event);
        // A handler that removed itself moved the next one into its place.
        if (i < m_EventHandlers.size() && m_EventHandlers[i] == handler) ++i;
    }
}

bool GRendererTarnImpl::AddEventHandler(EventHandler* handler)
{
    // Null is ignored but still reported as success. There is no test for duplicates: a handler
    // added twice is notified twice and needs two removals.
    if (handler) m_EventHandlers.push_back(handler);
    return true;
}

void GRendererTarnImpl::RemoveEventHandler(EventHandler* handler)
{
    const auto found = std::find(m_EventHandlers.begin(), m_EventHandlers.end(), handler);
    if (found == m_EventHandlers.end()) return;
    m_EventHandlers.erase(found);
    if (m_EventHandlers.empty()) m_EventHandlers.shrink_to_fit();
}

// ---------------------------------------------------------------------------
// The kit's operations

bool GRendererTarnImpl::GetRenderCaps(middleware::uikit::RenderCaps& caps)
{
    // The capability bits are merged with those the caller already set, while the other fields are
    // overwritten.
    caps.m_CapBits |= kCapBits;
    caps.m_VertexFormats = kVertexFormats;
    caps.m_BlendModes = kBlendModes;
    caps.m_MaxTextureSize = kMaxTextureSize;
    return true;
}

halde::HdRefCountablePtr<middleware::uikit::Texture> GRendererTarnImpl::CreateTexture()
{
    // Null until the device is ready, so the caller must be prepared to get no texture.
    if (!m_Device) return nullptr;
    return halde::MakeRefCounted<GTextureImpl>(m_Textures, m_Device, this);
}

// Starts a display: sets the viewport, derives the stage-to-clip matrix, resets the state left by
// the previous display and draws the background. The stage rectangle arrives as x0, x1, y0, y1,
// not as two corner points.
void GRendererTarnImpl::BeginDisplay(std::uint32_t backgroundColor, const middleware::uikit::Viewport& viewport,
                                     float x0, float x1, float y0, float y1)
{
    if (!m_Device) return;
    halde::platform::DeviceBase& device = *m_Device;
    device.SetViewport({0.0f, 1.0f, viewport.m_Width, viewport.m_Height, viewport.m_Left, viewport.m_Top});
    if ((viewport.m_Flags & middleware::uikit::Viewport::kFlagUseScissor) != 0) {
        const halde::HdScissorRect scissor{viewport.m_ScissorWidth, viewport.m_ScissorHeight, viewport.m_ScissorLeft,
                                           viewport.m_ScissorTop};
        device.SetScissor(&scissor);
    }
    // Read back because the device may have cut the requested viewport down to the render target.
    const halde::HdViewport clipped = device.GetViewport();

    // The part of the stage that the clipped viewport still shows.
    m_DisplayMatrix = Matrix{{{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}}};
    // Empty viewports are kept out because their sizes are divisors below. The display matrix then
    // stays all zero.
    if (viewport.m_Width > 0 && viewport.m_Height > 0 && clipped.m_Width > 0 && clipped.m_Height > 0) {
        const float fx = (x1 - x0) / static_cast<float>(viewport.m_Width);
        const float fy = (y1 - y0) / static_cast<float>(viewport.m_Height);
        // Moves each stage edge by the amount the device cut off. For a viewport at left -100,
        // 1000 wide, showing stage 0..1000, a clip to x 0 and width 900 gives fx = 1, left = 0 +
        // 100 = 100 and right = 1000 + (900 + 100 - 1000) = 1000. The scale of the movie is
        // unchanged; it is cropped, not squeezed.
        const float left = x0 + static_cast<float>(clipped.m_X - viewport.m_Left) * fx;
        const float right =
            x1 + static_cast<float>(clipped.m_X + clipped.m_Width - viewport.m_Left - viewport.m_Width) * fx;
        const float top = y0 + static_cast<float>(clipped.m_Y - viewport.m_Top) * fy;
        const float bottom =
            y1 + static_cast<float>(clipped.m_Y + clipped.m_Height - viewport.m_Top - viewport.m_Height) * fy;
        const float width = right - left;
        const float height = bottom - top;
        if (width != 0.0f && height != 0.0f) {
            // Direct3D's half-pixel shift, only where the device asks for it.
            std::uint8_t bits = 0;
            device.GetFeatureBits(bits);
            const bool halfPixel = (bits & halde::kFeatureHalfPixelOffset) != 0;
            // Clip space is 2 units wide, so 1 / width is half a pixel: for 1000 pixels, 0.001 out
            // of a pixel's 0.002.
            const float px = halfPixel ? 1.0f / static_cast<float>(clipped.m_Width) : 0.0f;
            const float py = halfPixel ? 1.0f / static_cast<float>(clipped.m_Height) : 0.0f;
            // Maps left to -1 and right to +1, and top to +1 and bottom to -1, because stage y
            // grows downwards while clip y grows upwards.
            const Matrix toClip{{{{2.0f / width, 0.0f, -1.0f - (2.0f / width) * left - px},
                                  {0.0f, -2.0f / height, 1.0f + (2.0f / height) * top + py}}}};
            m_DisplayMatrix = toClip.Multiply(m_UserMatrix);
        }
    }

    // Drops pushes left without a pop by an earlier display. The blend word itself need not be
    // sent here, since the background and each draw method set their own.
    m_BlendStack.clear();
    m_BlendMode = middleware::uikit::kBlendNone;
    device.SetColourWriteState(kWriteColour);
    device.SetDepthStencilState(halde::kDefaultDepthStencilWord);
    BindNullTextures();
    m_VertexChoice = 0;
    m_PixelChoice = 0;
    m_MaskLevel = 0;

    const std::uint32_t alpha = backgroundColor >> 24;
    // A fully transparent background draws nothing, so what is already in the target stays
    // visible.
    if (alpha == 0) return;
    SetSolidColour(backgroundColor, false);
    m_Matrix = Matrix::Identity();
    SetMvp(m_Matrix);
    BindVertexProgram(1);
    BindPixelProgram(1);
    device.SetBlendState(alpha == 255 ? kOpaqueBlendWord : GetBlendWord(middleware::uikit::kBlendNone));
    // The corners are in stage units and go through the same matrix as the movie's shapes. Their
    // order is that of a triangle strip: top left, top right, bottom left, bottom right. If the
    // buffer cannot be locked, the background is left out and the display goes on.
    auto* quad = static_cast<float*>(m_QuadBuffer->Lock());
    if (!quad) return;
    const float corners[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
    std::copy(std::begin(corners), std::end(corners), quad);
    m_QuadBuffer->Unlock();
    device.SetVertexBuffer(m_QuadBuffer.Get(), 8);
    device.DrawPrimitive(halde::kPrimitiveTriangleStrip, 0, 4);
}

void GRendererTarnImpl::EndDisplay()
{
    if (!m_Device) return;
    BindNullTextures();
    // The device clips this to the whole render target.
    m_Device->SetViewport({0.0f, 1.0f, 8192, 8192, 0, 0});
}

// Saves the current mode on every push, even when it does not change, so that pushes and pops stay
// paired. None, normal and layer do not replace the mode in force: a normal clip inside a multiply
// clip still multiplies.
void GRendererTarnImpl::PushBlendMode(BlendType mode)
{
    m_BlendStack.push_back(m_BlendMode);
    if (mode > middleware::uikit::kBlendLayer && mode != m_BlendMode) {
        m_BlendMode = mode;
        ApplyBlendMode(mode);
    }
}

void GRendererTarnImpl::PopBlendMode()
{
    if (m_BlendStack.empty()) return;
    // The mode saved by the matching push, or one saved further down when
    // that was normal or layer.
    int mode = middleware::uikit::kBlendNone;
    // The search runs before pop_back because the top entry is the mode to return to. After pushes
    // of multiply, layer and add, the stack holds none, multiply, multiply; the first pop goes
    // from add back to multiply, and the third ends at none.
    for (auto it = m_BlendStack.rbegin(); it != m_BlendStack.rend(); ++it) {
        if (*it > middleware::uikit::kBlendLayer) {
            mode = *it;
            break;
        }
    }
    m_BlendStack.pop_back();
    if (mode != m_BlendMode) {
        m_BlendMode = mode;
        ApplyBlendMode(mode);
    }
}

void GRendererTarnImpl::ApplyBlendMode(int mode)
{
    // Without a device the stack and m_BlendMode are still kept up, and just the device call is
    // left out.
    if (m_Device) m_Device->SetBlendState(GetBlendWord(mode));
}

void GRendererTarnImpl::SetVertexData(const void* vertices, int count, middleware::uikit::VertexFormat format)
{
    // Stores the pointer without copying the vertices. The draw methods read through it later, so
    // the memory must stay valid until the last draw that uses it. The index data below follows
    // the same rule.
    m_Vertices = {vertices, count, format};
}

void GRendererTarnImpl::SetIndexData(const void* indices, int count, middleware::uikit::IndexFormat format)
{
    m_Indices = {indices, count, format};
}

// The multiply and darken words do not weigh the source colour by its alpha. For these two modes
// the pixel constants or program must fade the colour towards white instead, as white leaves the
// destination's colour unchanged.
bool GRendererTarnImpl::IsWhitening() const noexcept
{
    return m_BlendMode == middleware::uikit::kBlendMultiply || m_BlendMode == middleware::uikit::kBlendDarken;
}

// ---------------------------------------------------------------------------
// Styles

void GRendererTarnImpl::SetColourStyle(Style& style, std::uint32_t colour)
{
    // The colour transform is applied now, so a later change of m_Cxform does not touch a colour
    // already set. Bitmap and Gouraud fills store the transform and send it at draw time.
    style.m_Colour = m_Cxform.Transform(colour);
    style.m_Type = kStyleColour;
}

void GRendererTarnImpl::DisableStyle(Style& style)
{
    style.m_Type = kStyleNone;
    style.m_Textures[0] = {};
}

void GRendererTarnImpl::LineStyleDisable() { DisableStyle(m_LineStyle); }
void GRendererTarnImpl::LineStyleColor(std::uint32_t colour) { SetColourStyle(m_LineStyle, colour); }
void GRendererTarnImpl::FillStyleDisable() { DisableStyle(m_FillStyle); }
void GRendererTarnImpl::FillStyleColor(std::uint32_t colour) { SetColourStyle(m_FillStyle, colour); }

// Gives an empty record for a null texture or one of another class; ApplyStyle then takes its
// untextured path. The record holds a reference, so the texture outlives the kit's own pointer for
// as long as the style uses it.
GRendererTarnImpl::TextureRecord GRendererTarnImpl::MakeTextureRecord(const FillTexture& fill)
{
    // Only textures this renderer made can be drawn.
    auto* texture = dynamic_cast<GTextureImpl*>(fill.m_Texture);
    if (!texture) return {};
    texture->FixSampler(GetFillSamplerWord(fill));
    return {halde::HdRefCountablePtr<GTextureImpl>(texture), fill.m_TextureMatrix};
}

void GRendererTarnImpl::FillStyleBitmap(const FillTexture* fill)
{
    m_FillStyle.m_Type = kStyleBitmap;
    // Opaque white is the colour drawn when the fill has no usable texture.
    m_FillStyle.m_Colour = 0xFFFFFFFF;
    m_FillStyle.m_Cxform = m_Cxform;
    m_FillStyle.m_Textures[0] = fill ? MakeTextureRecord(*fill) : TextureRecord{};
}

void GRendererTarnImpl::FillStyleGouraud(int gouraudType, const FillTexture* texture0, const FillTexture* texture1,
                                         const FillTexture*)
{
    m_FillStyle.m_Cxform = m_Cxform;
    // A fill given only its third texture has nothing to sample: it draws
    // the vertex colours.
    const FillTexture* first = texture0 ? texture0 : texture1;
    m_FillStyle.m_Textures[0] = first ? MakeTextureRecord(*first) : TextureRecord{};
    m_FillStyle.m_Textures[1] = texture1 ? MakeTextureRecord(*texture1) : TextureRecord{};
    m_FillStyle.m_Type = kStyleGouraud;
    m_FillStyle.m_GouraudType = gouraudType;
}

// Sends a stored style to the device: blend word, pixel program, constants and textures. The
// caller must have checked m_Device, which is dereferenced at once.
void GRendererTarnImpl::ApplyStyle(const Style& style)
{
    halde::platform::DeviceBase& device = *m_Device;
    // At alpha 255 the normal blend comes to source * 1 + destination * 0, so the opaque word can
    // replace it. Textured and Gouraud fills do not qualify, since their alpha can vary from pixel
    // to pixel.
    const bool opaque = style.m_Type == kStyleColour && (style.m_Colour >> 24) == 255 &&
                        (m_BlendMode == middleware::uikit::kBlendNone || m_BlendMode == middleware::uikit::kBlendNormal);
    device.SetBlendState(opaque ? kOpaqueBlendWord : GetBlendWord(m_BlendMode));
    // Kept as 0 or 1 so that it can also serve as an offset to the whitening variant of a program:
    // 2 becomes 3 for bitmaps, and 7..10 become 11..14 for Gouraud fills.
    const int whiten = IsWhitening() ? 1 : 0;
    switch (style.m_Type) {
    case kStyleColour:
        BindPixelProgram(1);
        SetSolidColour(style.m_Colour, whiten != 0);
        break;
    case kStyleBitmap:
        SetSolidColour(style.m_Colour, whiten != 0);
        if (!style.m_Textures[0].m_Texture) {
            BindPixelProgram(1);
            break;
        }
        BindPixelProgram(2 + whiten);
        SetCxformConstants(style.m_Cxform);
        // Vertex registers 0 and 1 belong to SetMvp, 4 and 5 to the first texture matrix, and 6
        // and 7 to the second. In the pixel program, register 0 is the solid colour, and 2 and 3
        // are the colour transform.
        BindTextureRecord(style.m_Textures[0], 0, 4);
        break;
    case kStyleGouraud: {
        int program = 0;
        if (style.m_Textures[0].m_Texture) {
            BindTextureRecord(style.m_Textures[0], 0, 4);
            if (style.m_GouraudType == middleware::uikit::kGouraudTexture ||
                style.m_GouraudType == middleware::uikit::kGouraudTextureColour) {
                program = 9;
            } else {
                BindTextureRecord(style.m_Textures[1], 1, 6);
                program = 10;
            }
        } else {
            // Without a texture the vertex format decides: XY16iC32 takes program 8, any other
            // format program 7.
            program = m_Vertices.m_Format == middleware::uikit::kVertexXY16iC32 ? 8 : 7;
        }
        BindPixelProgram(program + 4 * whiten);
        SetCxformConstants(style.m_Cxform);
        break;
    }
    default: break;
    }
}

// ---------------------------------------------------------------------------
// Constants and bindings

void GRendererTarnImpl::BindVertexProgram(int program)
{
    // Program numbers start at 1. Passing 0, the value BeginDisplay stores for "none chosen",
    // would index outside the array.
    m_VertexChoice = program;
    m_Device->SetVertexShader(m_VertexPrograms[static_cast<std::size_t>(program - 1)].Get());
}

void GRendererTarnImpl::BindPixelProgram(int program)
{
    m_PixelChoice = program;
    m_Device->SetPixelShader(m_PixelPrograms[static_cast<std::size_t>(program - 1)].Get());
}

void GRendererTarnImpl::SetMvp(const Matrix& matrix)
{
    // Combines the shape's matrix with the display matrix. The third matrix column, the
    // translation, goes into the fourth component of each register.
    const Matrix m = m_DisplayMatrix.Multiply(matrix);
    const float rows[8] = {m.m_M[0][0], m.m_M[0][1], 1.0f, m.m_M[0][2], m.m_M[1][0], m.m_M[1][1], 1.0f, m.m_M[1][2]};
    m_Device->SetVertexShaderConstants(0, rows, 2);
}

void GRendererTarnImpl::SetSolidColour(std::uint32_t colour, bool whiten)
{
    float c[4] = {static_cast<float>((colour >> 16) & 0xFF) * kByte, static_cast<float>((colour >> 8) & 0xFF) * kByte,
                  static_cast<float>(colour & 0xFF) * kByte, static_cast<float>(colour >> 24) * kByte};
    if (whiten) {
        // Fades the colour towards white as alpha falls. For 0x80FF0000 alpha is about 0.502: red
        // stays 1, while green and blue become (0 - 1) * 0.502 + 1, about 0.498. At alpha 0 the
        // result is pure white.
        for (int i = 0; i < 3; ++i) c[i] = (c[i] - 1.0f) * c[3] + 1.0f;
    }
    m_Device->SetPixelShaderConstants(0, c, 1);
}

void GRendererTarnImpl::SetCxformConstants(const Cxform& cxform)
{
    // The factors are sent as they are, but the added terms are in 0..255 units and need scaling.
    const float constants[8] = {cxform.m_Mul[0],         cxform.m_Mul[1],         cxform.m_Mul[2],
                                cxform.m_Mul[3],         cxform.m_Add[0] * kByte, cxform.m_Add[1] * kByte,
                                cxform.m_Add[2] * kByte, cxform.m_Add[3] * kByte};
    m_Device->SetPixelShaderConstants(2, constants, 2);
}

void GRendererTarnImpl::BindTextureRecord(const TextureRecord& record, int stage, int firstRegister)
{
    if (!record.m_Texture) return;
    const GTextureImpl& texture = *record.m_Texture;
    // Texture coordinates are the texture matrix scaled to 0..1 over the
    // size the kit sees.
    const float w = texture.GetWidth() > 0 ? 1.0f / static_cast<float>(texture.GetWidth()) : 0.0f;
    const float h = texture.GetHeight() > 0 ? 1.0f / static_cast<float>(texture.GetHeight()) : 0.0f;
    const auto& t = record.m_Matrix.m_M;
    const float rows[8] = {t[0][0] * w, t[0][1] * w, 0.0f, t[0][2] * w, t[1][0] * h, t[1][1] * h, 0.0f, t[1][2] * h};
    m_Device->SetVertexShaderConstants(firstRegister, rows, 2);
    m_Device->SetTexture(stage, texture.GetEngineTexture().Get());
}

void GRendererTarnImpl::BindNullTextures()
{
    // Replaces the texture in each stage, so the device is not left pointing at one the kit may
    // release.
    for (int stage = 0; stage < kTextureStages; ++stage) m_Device->SetTexture(stage, m_NullTexture.Get());
}

// ---------------------------------------------------------------------------
// Draws

void GRendererTarnImpl::DrawIndexedTriList(int baseVertex, int minVertex, int vertexCount, int startIndex,
                                           int triangleCount)
{
    if (!m_Device || !m_Vertices.m_Data || !m_Indices.m_Data) return;
    // The vertex program must suit the vertex format. Plain fills use 1; Gouraud fills use 3 for
    // XY16iC32 and, for XY16iCF32, 5 with two textures or 4 otherwise. A Gouraud fill with another
    // format stays on 1.
    int program = 1;
    if (m_FillStyle.m_Type == kStyleGouraud) {
        if (m_Vertices.m_Format == middleware::uikit::kVertexXY16iC32) program = 3;
        if (m_Vertices.m_Format == middleware::uikit::kVertexXY16iCF32) {
            program = m_FillStyle.m_GouraudType == middleware::uikit::kGouraudTwoTextures ? 5 : 4;
        }
    }
    BindVertexProgram(program);
    ApplyStyle(m_FillStyle);
    SetMvp(m_Matrix);
    m_Stream.DrawIndexedTriList(*m_Device, m_Vertices, m_Indices, baseVertex, minVertex, vertexCount, startIndex,
                                triangleCount);
}

void GRendererTarnImpl::DrawLineStrip(int baseVertex, int lineCount)
{
    if (!m_Device || !m_Vertices.m_Data) return;
    BindVertexProgram(1);
    ApplyStyle(m_LineStyle);
    SetMvp(m_Matrix);
    // Other vertex formats are turned away because the byte offset below assumes 4 bytes a vertex.
    // A strip also needs at least two points after baseVertex.
    if (baseVertex < 0 || lineCount <= 0 || m_Vertices.m_Format != middleware::uikit::kVertexXY16i ||
        m_Vertices.m_Count - baseVertex < 2) {
        return;
    }
    // A strip of n lines needs n + 1 points, cut to what the vertex data holds. With lineCount 4,
    // 10 vertices and baseVertex 7, min(5, 3) gives 3 points, hence two lines, starting at byte
    // 28.
    const int points = std::min(lineCount + 1, m_Vertices.m_Count - baseVertex);
    m_Stream.DrawLineStripVerticesXY16i(*m_Device,
                                        static_cast<const std::uint8_t*>(m_Vertices.m_Data) + 4 * baseVertex, points);
}

// Draws a run of bitmaps or glyphs without using the fill style: it takes the current colour
// transform and the caller's matrix in place of m_Matrix.
void GRendererTarnImpl::DrawBitmaps(const middleware::uikit::BitmapDesc* list, int listSize, int start, int count,
                                    const middleware::uikit::Texture* texture, const Matrix& matrix)
{
    const auto* ours = dynamic_cast<const GTextureImpl*>(texture);
    if (!m_Device || !list || !ours) return;
    m_Device->SetBlendState(GetBlendWord(m_BlendMode));
    // An A8 texture holds coverage without colour, so it has its own program, which is used in
    // whitening modes too.
    const bool glyphs = ours->GetEngineTexture()->GetFormat() == halde::kColourFormatA8;
    BindPixelProgram(glyphs ? 4 : IsWhitening() ? 6 : 5);
    BindVertexProgram(2);
    SetCxformConstants(m_Cxform);
    m_Device->SetTexture(0, ours->GetEngineTexture().Get());
    SetMvp(matrix);
    m_Stream.DrawBitmaps(*m_Device, list, listSize, start, count);
    m_Device->SetTexture(0, m_NullTexture.Get());
}

// ---------------------------------------------------------------------------
// Masks on the stencil: shapes drawn while a mask is submitted write only
// the stencil, whose value at each pixel counts the nested masks covering it.
// A target without stencil cannot mask: its mask shapes write nothing and the
// stencil test stays off, so the masked content draws whole. The level still
// follows the kit's nesting.

void GRendererTarnImpl::BeginSubmitMask(middleware::uikit::SubmitMaskType mode)
{
    if (!m_Device) return;
    halde::platform::DeviceBase& device = *m_Device;
    // With colour writes off, the mask shapes leave the picture alone. EndSubmitMask or
    // DisableMask must follow to turn them on again.
    device.SetColourWriteState(0);
    const halde::platform::RenderTargetBase* withoutStencil = device.GetRenderTargetWithoutStencil();
    // Remembered for EndSubmitMask, so that the content after the mask is treated in the same way
    // as the mask shapes.
    m_FlgMaskWithoutStencil = withoutStencil != nullptr;
    if (withoutStencil) ReportTargetWithoutStencil(*withoutStencil);
    std::uint64_t word = halde::kDefaultDepthStencilWord;
    switch (mode) {
    case middleware::uikit::kMaskClear:
        // Clears the stencil alone, to 0. The shapes then write 1, so pixels outside them fail the
        // later test against level 1.
        if (!withoutStencil) device.Clear({0, 1.0f, 0, halde::kClearStencil});
        word = MaskWord(kMaskClearWord, 1);
        m_MaskLevel = 1;
        break;
    case middleware::uikit::kMaskIncrement:
        // The word takes the level before it is raised. At level 1, pixels that hold 1 inside the
        // new shape become 2, and the content is then tested against 2, so it shows where both
        // masks overlap.
        word = MaskWord(kMaskIncrementWord, m_MaskLevel);
        ++m_MaskLevel;
        break;
    case middleware::uikit::kMaskDecrement:
        // Again the old level is the reference: at level 2, pixels that hold 2 go back to 1, which
        // restores the outer mask when the same shape is drawn again.
        word = MaskWord(kMaskDecrementWord, m_MaskLevel);
        --m_MaskLevel;
        break;
    default: break;
    }
    device.SetDepthStencilState(withoutStencil ? halde::kDefaultDepthStencilWord : word);
}

void GRendererTarnImpl::EndSubmitMask()
{
    if (!m_Device) return;
    m_Device->SetColourWriteState(kWriteColour);
    // Masked content passes where the stencil equals the current level, and the test word keeps
    // the stencil as it is, so overlapping content does not disturb the mask.
    m_Device->SetDepthStencilState(m_FlgMaskWithoutStencil ? halde::kDefaultDepthStencilWord
                                                           : MaskWord(kMaskTestWord, m_MaskLevel));
}

void GRendererTarnImpl::DisableMask()
{
    if (!m_Device) return;
    m_Device->SetColourWriteState(kWriteColour);
    m_Device->SetDepthStencilState(halde::kDefaultDepthStencilWord);
    // Leaves all masks at once, whatever the nesting. The stencil's contents remain until the next
    // kMaskClear.
    m_MaskLevel = 0;
    m_FlgMaskWithoutStencil = false;
}

void GRendererTarnImpl::ReportTargetWithoutStencil(const halde::platform::RenderTargetBase& target)
{
    // A target is identified by address and size, so it is logged once, and again if it comes back
    // at another size. The stored address is compared and printed but not dereferenced, so the
    // entry may outlive the target.
    const ReportedTarget reported{&target, target.GetWidth(), target.GetHeight()};
    if (std::find(m_ReportedTargets.begin(), m_ReportedTargets.end(), reported) != m_ReportedTargets.end()) return;
    m_ReportedTargets.push_back(reported);
    halde::DebugLogPrintf("> GRendererTarnImpl: the %dx%d render target %p has no stencil: its masks draw unmasked\n",
                          reported.m_Width, reported.m_Height, reported.m_Address);
}

} // namespace application
