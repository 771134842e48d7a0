// Resources, render state, binding and drawing of the OpenGL device. All of
// it runs on the thread that holds the graphics context.
#include <algorithm>
#include <cstring>

#include <SDL.h>

#include "halde/HdDebuggerLog.h"
#include "halde/platform/DeviceImpl.h"
#include "halde/platform/GlErrors.h"
#include "halde/platform/GlStateTables.h"
#include "halde/platform/GlslSource.h"
#include "halde/platform/ImageDecoder.h"
#include "halde/platform/NullResourceFactory.h"
#include "halde/platform/TextureImpl.h"
#include "halde/platform/VertexBufferImpl.h"

namespace halde::platform {

namespace {

// These two index m_Constants as well as the per-stage arrays of a linked program
// (m_SeenGeneration, m_ConstantLocations), so the numbering has to stay the same on both sides.
constexpr int kVertexStage = 0;
constexpr int kPixelStage = 1;
// OpenGL guarantees at least this many attributes. ApplyVertexInput indexes an array of this size
// by vertex semantic, so kSemanticCount must not exceed it.
constexpr int kMaxVertexAttributes = 16;
// The largest texture side accepted from image files.
constexpr int kMaxImageDimension = 16384;

NullResourceFactoryBase& Placeholders() { return NullResourceFactoryBase::GetInstance(); }

// Kinds without a case of their own are drawn as triangle fans. GetVerticesRead has to treat them
// the same way, since DrawPrimitive takes the mode from here and the vertex count from there.
GLenum GetPrimitiveMode(int kind)
{
    switch (kind) {
    case kPrimitivePointList: return GL_POINTS;
    case kPrimitiveLineList: return GL_LINES;
    case kPrimitiveLineStrip: return GL_LINE_STRIP;
    case kPrimitiveTriangleList: return GL_TRIANGLES;
    case kPrimitiveTriangleStrip: return GL_TRIANGLE_STRIP;
    default: return GL_TRIANGLE_FAN;
    }
}

// The vertices a draw of primitiveCount primitives of a kind reads.
int GetVerticesRead(int kind, int primitiveCount)
{
    switch (kind) {
    case kPrimitivePointList: return primitiveCount;
    case kPrimitiveLineList: return primitiveCount * 2;
    case kPrimitiveLineStrip: return primitiveCount + 1;
    case kPrimitiveTriangleList: return primitiveCount * 3;
    // Strips and fans spend two vertices before the first triangle and one on each triangle: 4
    // triangles read 6 vertices, where a list would read 12.
    default: return primitiveCount + 2;
    }
}

// The arguments of glVertexAttribPointer that depend on an element's kind. Stride and offset come
// from the bound stream and the shader's format instead.
struct AttributeLayout {
    GLint m_Components;
    GLenum m_Type;
    GLboolean m_Normalised;
};

AttributeLayout GetAttributeLayout(int kind)
{
    switch (kind) {
    case kVertexFloat4: return {4, GL_FLOAT, GL_FALSE};
    case kVertexFloat3: return {3, GL_FLOAT, GL_FALSE};
    case kVertexFloat2: return {2, GL_FLOAT, GL_FALSE};
    case kVertexFloat1: return {1, GL_FLOAT, GL_FALSE};
    // Normalised bytes reach the shader scaled to 0 to 1, so 255 arrives as 1.0.
    case kVertexUByte4Normalised: return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    default: return {4, GL_UNSIGNED_BYTE, GL_FALSE}; // read as floats 0 to 255
    }
}

// Counts the levels by halving both sides, rounding down and holding a side at 1 once it gets
// there. For 8x2 the levels are 8x2, 4x1, 2x1 and 1x1, so the result is 4.
int CountFullMipChain(int width, int height)
{
    int levels = 1;
    while (width > 1 || height > 1) {
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
        ++levels;
    }
    return levels;
}

// The common end of the texture creators. A texture that OpenGL did not provide is swapped for the
// shared null texture, so callers get an object in both cases and need no null check.
TexturePtr MakeTexture(AuxTexturePtr texture, std::uint32_t samplerWord)
{
    if (!texture->HasTexture()) return Placeholders().NullTexture();
    return TexturePtr(new TextureImpl(std::move(texture), samplerWord), kAdoptRef);
}

// Rows of RGBA pixels read bottom-up from OpenGL, returned top-down.
void FlipRows(std::vector<std::uint8_t>& pixels, int width, int height)
{
    const std::size_t pitch = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> row(pitch);
    // Swaps rows from the outside inwards through one spare row. With an odd height the two
    // indexes meet at the middle row, which is already in its place.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* a = pixels.data() + pitch * top;
        std::uint8_t* b = pixels.data() + pitch * bottom;
        std::memcpy(row.data(), a, pitch);
        std::memcpy(a, b, pitch);
        std::memcpy(b, row.data(), pitch);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Resources

TexturePtr DeviceImpl::CreateTexture(int width, int height, int levels, int colourFormat, std::uint32_t samplerWord)
{
    // The format lookup gives null for a colour format without an OpenGL counterpart. That and
    // impossible sizes end in the null texture before anything is allocated.
    const gl_detail::GlTextureFormat* format = gl_detail::FindTextureFormat(colourFormat);
    if (!format || width <= 0 || height <= 0 || levels < 0) return Placeholders().NullTexture();
    AuxTexture::Desc desc;
    desc.m_Width = width;
    desc.m_Height = height;
    // Level count 0 asks for the whole chain down to 1x1.
    desc.m_Levels = levels == 0 ? CountFullMipChain(width, height) : levels;
    desc.m_Usage = AuxTexture::Usage::kManaged;
    desc.m_FlgNoDiscard = true;
    return MakeTexture(AuxTexture::Create(desc, *format), samplerWord);
}

TexturePtr DeviceImpl::CreateDynamicTexture(int width, int height, int colourFormat, std::uint32_t samplerWord,
                                            bool noDiscard)
{
    const gl_detail::GlTextureFormat* format = gl_detail::FindTextureFormat(colourFormat);
    if (!format || width <= 0 || height <= 0) return Placeholders().NullTexture();
    AuxTexture::Desc desc;
    desc.m_Width = width;
    desc.m_Height = height;
    // Dynamic textures have a single level, so unlike CreateTexture there is no level count to
    // pass.
    desc.m_Levels = 1;
    desc.m_Usage = AuxTexture::Usage::kDynamic;
    desc.m_FlgNoDiscard = noDiscard;
    return MakeTexture(AuxTexture::Create(desc, *format), samplerWord);
}

TexturePtr DeviceImpl::CreateTextureFromMemory(const void* bytes, std::size_t size, std::uint32_t samplerWord)
{
    // Decoding yields an empty optional when it fails, which includes an image over the size limit
    // passed here. The caller then receives the null texture rather than an error.
    std::optional<DecodedImage> image = DecodeImage(bytes, size, kMaxImageDimension);
    if (!image) return Placeholders().NullTexture();
    // An image whose format is kColourFormatNone is not looked up in the table. It takes the
    // format kept for opaque image files.
    const gl_detail::GlTextureFormat* format = image->m_ColourFormat == kColourFormatNone
                                                   ? &gl_detail::GetOpaqueFileFormat()
                                                   : gl_detail::FindTextureFormat(image->m_ColourFormat);
    AuxTexture::Desc desc;
    desc.m_Width = image->m_Width;
    desc.m_Height = image->m_Height;
    desc.m_Levels = 1;
    desc.m_Usage = AuxTexture::Usage::kManaged;
    // The decoded pixels are moved into the new texture, so image must not be read for them after
    // this call.
    return MakeTexture(AuxTexture::Create(desc, *format, std::move(image->m_Pixels)), samplerWord);
}

TexturePtr DeviceImpl::CloneTexture(TextureBase& texture, std::uint32_t samplerWord)
{
    return texture.CloneWithSamplerState(samplerWord);
}

RenderTargetPtr DeviceImpl::CreateRenderTarget(int width, int height, int surfaceCount, int colourFormat,
                                               int depthFormat)
{
    HdRefCountablePtr<RenderTargetImpl> target(
        new RenderTargetImpl(width, height, surfaceCount, colourFormat, depthFormat), kAdoptRef);
    if (target->IsNull()) return Placeholders().NullRenderTarget();
    // A new target starts transparent black; the bound target and its
    // viewport are put back afterwards.
    HdRefCountablePtr<RenderTargetImpl> previous = m_RenderTarget;
    // Binding replaces m_RenderTarget, which is why the earlier target was first copied into
    // previous: that pointer keeps it alive and lets it be bound again below.
    BindRenderTargetSet(*target);
    // The bind has just set the viewport and the scissor rectangle to the whole new target, so
    // this clear reaches every pixel even while a smaller scissor was in force. It touches colour
    // alone, not depth or stencil.
    Clear({0, 1.0f, 0, kClearColour});
    if (previous) {
        BindRenderTargetSet(*previous);
    } else {
        // An empty m_RenderTarget stands for the window's framebuffer, so both have to change
        // together here.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        m_RenderTarget.Reset();
    }
    return RenderTargetPtr(target);
}

// A size of zero or less and a failed allocation both give the null buffer.
// CreateDynamicVertexBuffer differs only in the flag it passes to AuxVertexBuffer::Create.
VertexBufferPtr DeviceImpl::CreateVertexBuffer(int size)
{
    if (size <= 0) return Placeholders().NullVertexBuffer();
    AuxVertexBufferPtr buffer = AuxVertexBuffer::Create(size, false);
    if (!buffer->HasBuffer()) return Placeholders().NullVertexBuffer();
    return VertexBufferPtr(new VertexBufferImpl(std::move(buffer)), kAdoptRef);
}

VertexBufferPtr DeviceImpl::CreateDynamicVertexBuffer(int size)
{
    if (size <= 0) return Placeholders().NullVertexBuffer();
    AuxVertexBufferPtr buffer = AuxVertexBuffer::Create(size, true);
    if (!buffer->HasBuffer()) return Placeholders().NullVertexBuffer();
    return VertexBufferPtr(new VertexBufferImpl(std::move(buffer)), kAdoptRef);
}

// Wraps the code into GLSL, compiles it and keeps the vertex format beside the stage, because
// ApplyVertexInput reads the layout from the bound vertex shader. The format is copied, so the
// caller's span may end after the call. A failed compile gives the null shader. Linking is left to
// the program lookup in DrawPrimitive.
ShaderPtr DeviceImpl::CreateVertexShader(std::span<const HdVertexElement> format, std::string_view code)
{
    const std::string source = gl_detail::WrapShaderSource(gl_detail::ShaderStage::kVertex, code);
    const GLuint name = gl_detail::CompileShader(GL_VERTEX_SHADER, source, "vertex");
    if (name == 0) return Placeholders().NullShader();
    // The context's generation is stored with the name, since an OpenGL name means something only
    // in the context that made it.
    auto stage = std::make_unique<gl_detail::GlShaderObject>(name, m_Context->GetGeneration());
    return ShaderPtr(new VShaderImpl(std::move(stage), std::vector<HdVertexElement>(format.begin(), format.end())),
                     kAdoptRef);
}

ShaderPtr DeviceImpl::CreatePixelShader(std::string_view code)
{
    const std::string source = gl_detail::WrapShaderSource(gl_detail::ShaderStage::kPixel, code);
    const GLuint name = gl_detail::CompileShader(GL_FRAGMENT_SHADER, source, "pixel");
    if (name == 0) return Placeholders().NullShader();
    auto stage = std::make_unique<gl_detail::GlShaderObject>(name, m_Context->GetGeneration());
    return ShaderPtr(new PShaderImpl(std::move(stage)), kAdoptRef);
}

// ---------------------------------------------------------------------------
// The frame

void DeviceImpl::BeginScene()
{
    // Deletions that were queued are carried out first, before the frame's target is bound and the
    // new scene draws.
    m_Context->FlushDeletions();
    // Scenes are drawn into the frame's own target, not the window. The bind also resets the
    // viewport, the depth range and the scissor rectangle to cover it.
    BindRenderTargetSet(m_Frame->GetTarget());
}

// Copies the finished frame from its target onto the window's back buffer. Present then shows it,
// so the order is BeginScene, draws, EndScene, Present. Afterwards no target is bound until the
// next bind.
void DeviceImpl::EndScene()
{
    int width = 0;
    int height = 0;
    GetBackBufferSize(width, height);
    // A window without a usable size still gets a valid quad and viewport, using the frame's own
    // dimensions.
    if (width <= 0 || height <= 0) {
        width = kFrameWidth;
        height = kFrameHeight;
    }
    m_Frame->UpdateQuad(width, height);

    // The back buffer, without depth: the quad covers all of it, the bars
    // included, so nothing needs clearing.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // From here m_RenderTarget is empty, which tells Clear, ClipToTarget and ReadTargetPixels that
    // the window's framebuffer is the one bound.
    m_RenderTarget.Reset();
    glViewport(0, 0, width, height);
    // Scissor and colour mask are changed in OpenGL only. m_FlgScissorOn and m_ColourWriteWord
    // keep the caller's values, from which the end of this method restores both.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    const AuxTexturePtr& frame = m_Frame->GetTarget().GetSurface(0);
    BindTextureStage(0, frame->GetName(), kFrameCopySamplerWord);
    for (int stage = 1; stage < kTextureStageCount; ++stage) BindTextureStage(stage, 0, m_SamplerWords[stage]);
    ApplyBlendWord(kDefaultBlendWord, false);
    m_Frame->DrawCopy();
    // Forgets the remembered program and vertex input, so the next DrawPrimitive sets both again
    // whatever the copy left bound.
    InvalidateDrawState();
    // Takes the frame's texture off stage 0 as well. It becomes the drawing target again in
    // BeginScene, and sampling a texture while drawing into it is undefined in OpenGL.
    for (int stage = 0; stage < kTextureStageCount; ++stage) BindTextureStage(stage, 0, m_SamplerWords[stage]);

    // The copy's own states give way to the kept ones again.
    const std::uint32_t write = m_ColourWriteWord;
    glColorMask((write & kWriteRed) != 0, (write & kWriteGreen) != 0, (write & kWriteBlue) != 0,
                (write & kWriteAlpha) != 0);
    if (m_FlgScissorOn) glEnable(GL_SCISSOR_TEST);
}

// Shows the back buffer, or reports the loss state without swapping. The lock covers just the
// reading of that state and is released before the swap, which may wait for the display.
int DeviceImpl::Present()
{
    {
        std::lock_guard<std::mutex> lock(m_LossMutex);
        if (m_LossState == LossState::kLost) return kDeviceResultLost;
        if (m_LossState == LossState::kNotReset) return kDeviceResultNotReset;
    }
    SDL_GL_SwapWindow(m_Window.GetHandle());
    return kDeviceResultOk;
}

std::vector<std::uint8_t> DeviceImpl::ReadTargetPixels(int x, int y, int width, int height)
{
    std::vector<std::uint8_t> pixels;
    ReadTargetPixels(x, y, width, height, pixels);
    return pixels;
}

// Reads from the bound target, or from the back buffer when none is bound. Rows are returned in
// OpenGL's order, starting at row y, without the flip that ReadBackBufferPixels does. An empty
// rectangle empties the vector; otherwise it is resized to 4 bytes a pixel, so 10x5 gives 200
// bytes.
void DeviceImpl::ReadTargetPixels(int x, int y, int width, int height, std::vector<std::uint8_t>& pixels)
{
    if (width <= 0 || height <= 0) {
        pixels.clear();
        return;
    }
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // The read buffer belongs to the bound framebuffer: a framebuffer object accepts a colour
    // attachment here, the window's framebuffer accepts GL_BACK.
    glReadBuffer(m_RenderTarget ? GL_COLOR_ATTACHMENT0 : GL_BACK);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
}

// Returns the window's back buffer top-down and its size through the parameters. The contents are
// undefined after a swap, so the finished frame has to be read between EndScene and Present.
std::vector<std::uint8_t> DeviceImpl::ReadBackBufferPixels(int& width, int& height)
{
    GetBackBufferSize(width, height);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0) * 4);
    if (pixels.empty()) return pixels;
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    // Only the read binding moves to the window; the framebuffer being drawn to stays bound, and
    // the earlier read binding is put back below.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    FlipRows(pixels, width, height);
    return pixels;
}

// ---------------------------------------------------------------------------
// State words

void DeviceImpl::SetDepthStencilState(std::uint64_t depthStencilWord) { ApplyDepthStencilWord(depthStencilWord, false); }
void DeviceImpl::SetBlendState(std::uint32_t blendWord) { ApplyBlendWord(blendWord, false); }
void DeviceImpl::SetColourWriteState(std::uint32_t colourWriteWord) { ApplyColourWriteWord(colourWriteWord, false); }

// Skips a word equal to the recorded one unless force is set, which sends the state to OpenGL
// regardless. The depth test depends on this word and on the colour-write word together, so
// ApplyColourWriteWord makes the same decision from its side, and a change to the rule has to be
// made in both.
void DeviceImpl::ApplyDepthStencilWord(std::uint64_t word, bool force)
{
    if (!force && word == m_DepthStencilWord) return;
    m_DepthStencilWord = word;
    ++m_StateApplyCount;
    const HdDepthStencilWord state{word};
    // Depth testing also carries depth writes, so it stays on while the
    // colour-write word writes depth.
    if (state.GetDepthCompare() != kCompareAlways || (m_ColourWriteWord & kWriteDepth) != 0) {
        glEnable(GL_DEPTH_TEST);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    // With compare "always" and depth writes on, the test is enabled yet passes every pixel. That
    // is needed because OpenGL writes no depth while the depth test is disabled.
    glDepthFunc(gl_detail::GetCompareFunction(state.GetDepthCompare()));
    // The alpha test runs in the pixel stage; draws hand it the word's
    // compare and reference.
    if (!state.IsStencilOn()) {
        // The stencil functions and operations are left as they were. They have no effect while
        // the test is off, and the next word that turns it on sends them all.
        glDisable(GL_STENCIL_TEST);
        return;
    }
    // Front faces are the clockwise ones of Direct3D's screen; with rows
    // flipped into OpenGL's they wind counter-clockwise, OpenGL's front.
    glEnable(GL_STENCIL_TEST);
    // Reference and mask are shared by both faces; compare and operations are separate for each.
    const GLint ref = state.GetStencilRef();
    const GLuint mask = state.GetStencilMask();
    glStencilFuncSeparate(GL_FRONT, gl_detail::GetCompareFunction(state.GetStencilCompare()), ref, mask);
    glStencilOpSeparate(GL_FRONT, gl_detail::GetStencilOperation(state.GetStencilFail()),
                        gl_detail::GetStencilOperation(state.GetDepthFail()),
                        gl_detail::GetStencilOperation(state.GetStencilPass()));
    glStencilFuncSeparate(GL_BACK, gl_detail::GetCompareFunction(state.GetBackStencilCompare()), ref, mask);
    glStencilOpSeparate(GL_BACK, gl_detail::GetStencilOperation(state.GetBackStencilFail()),
                        gl_detail::GetStencilOperation(state.GetBackDepthFail()),
                        gl_detail::GetStencilOperation(state.GetBackStencilPass()));
}

void DeviceImpl::ApplyBlendWord(std::uint32_t word, bool force)
{
    if (!force && word == m_BlendWord) return;
    m_BlendWord = word;
    ++m_StateApplyCount;
    const HdBlendWord blend{word};
    // Factors and equations can stay stale while blending is off, because any later word with
    // blending on passes through here and sets all of them.
    if (blend.IsOff()) {
        glDisable(GL_BLEND);
        return;
    }
    glEnable(GL_BLEND);
    glBlendFuncSeparate(gl_detail::GetBlendFactor(blend.GetSource()), gl_detail::GetBlendFactor(blend.GetDestination()),
                        gl_detail::GetBlendFactor(blend.GetAlphaSource()),
                        gl_detail::GetBlendFactor(blend.GetAlphaDestination()));
    glBlendEquationSeparate(gl_detail::GetBlendEquation(blend.GetOp()), gl_detail::GetBlendEquation(blend.GetAlphaOp()));
}

void DeviceImpl::ApplyColourWriteWord(std::uint32_t word, bool force)
{
    if (!force && word == m_ColourWriteWord) return;
    m_ColourWriteWord = word;
    ++m_StateApplyCount;
    glColorMask((word & kWriteRed) != 0, (word & kWriteGreen) != 0, (word & kWriteBlue) != 0,
                (word & kWriteAlpha) != 0);
    // Depth writes share this word with the colour channels. Turning them on needs the depth test
    // enabled; turning them off disables the test only if the depth compare is "always", since any
    // other compare still has pixels to reject.
    const bool depthWrites = (word & kWriteDepth) != 0;
    glDepthMask(depthWrites ? GL_TRUE : GL_FALSE);
    if (depthWrites) {
        glEnable(GL_DEPTH_TEST);
    } else if (HdDepthStencilWord{m_DepthStencilWord}.GetDepthCompare() == kCompareAlways) {
        glDisable(GL_DEPTH_TEST);
    }
}

// Writes to the stage's sampler object, whose settings take the place of the texture's own while
// it is bound to the unit. The stage is not checked here, so callers must pass one in range.
void DeviceImpl::ApplySamplerWord(int stage, std::uint32_t word, bool force)
{
    if (!force && word == m_SamplerWords[stage]) return;
    m_SamplerWords[stage] = word;
    const HdSamplerWord sampler{word};
    const GLuint name = m_Samplers[stage];
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, gl_detail::GetMagFilter(sampler.GetMagFilter()));
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, gl_detail::GetMinFilter(sampler.GetMinFilter()));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, gl_detail::GetAddressMode(sampler.GetAddressU()));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, gl_detail::GetAddressMode(sampler.GetAddressV()));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_R, gl_detail::GetAddressMode(sampler.GetAddressW()));
}

// Cuts a rectangle to the bound target, or to the back buffer when there is none. With a target
// 640 wide, x -10 and width 100 become x 0 and width 90, while x 700 and width 50 become x 640 and
// width 0. The result is never negative in size, which glViewport and glScissor would reject.
void DeviceImpl::ClipToTarget(std::int32_t& x, std::int32_t& y, std::int32_t& width, std::int32_t& height) const
{
    int targetWidth = 0;
    int targetHeight = 0;
    if (m_RenderTarget) {
        targetWidth = m_RenderTarget->GetWidth();
        targetHeight = m_RenderTarget->GetHeight();
    } else {
        GetBackBufferSize(targetWidth, targetHeight);
    }
    const std::int64_t left = std::max<std::int64_t>(x, 0);
    const std::int64_t top = std::max<std::int64_t>(y, 0);
    // The sum is made in 64 bits, so a huge width such as the largest int does not wrap round to a
    // negative edge.
    const std::int64_t right = std::min<std::int64_t>(static_cast<std::int64_t>(x) + width, targetWidth);
    const std::int64_t bottom = std::min<std::int64_t>(static_cast<std::int64_t>(y) + height, targetHeight);
    x = static_cast<std::int32_t>(std::min<std::int64_t>(left, targetWidth));
    y = static_cast<std::int32_t>(std::min<std::int64_t>(top, targetHeight));
    width = static_cast<std::int32_t>(std::max<std::int64_t>(right - left, 0));
    height = static_cast<std::int32_t>(std::max<std::int64_t>(bottom - top, 0));
}

// Targets keep row 0 at the top, and OpenGL's window rows count from
// row 0, so rectangles measured from the top apply unchanged.
void DeviceImpl::SetViewport(const HdViewport& viewport)
{
    // The clipped rectangle is what gets stored, because Clear later uses m_Viewport as its area.
    // It holds for the target bound now; binding another one replaces it.
    m_Viewport = viewport;
    ClipToTarget(m_Viewport.m_X, m_Viewport.m_Y, m_Viewport.m_Width, m_Viewport.m_Height);
    glViewport(m_Viewport.m_X, m_Viewport.m_Y, m_Viewport.m_Width, m_Viewport.m_Height);
    glDepthRange(m_Viewport.m_MinZ, m_Viewport.m_MaxZ);
}

void DeviceImpl::SetScissor(const HdScissorRect* rect)
{
    if (!rect) {
        // Turning the scissor off leaves the stored rectangle alone; m_FlgScissorOn alone says
        // whether it counts.
        m_FlgScissorOn = false;
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    m_FlgScissorOn = true;
    m_Scissor = *rect;
    ClipToTarget(m_Scissor.m_X, m_Scissor.m_Y, m_Scissor.m_Width, m_Scissor.m_Height);
    glEnable(GL_SCISSOR_TEST);
    ApplyScissorRect();
}

void DeviceImpl::ApplyScissorRect() { glScissor(m_Scissor.m_X, m_Scissor.m_Y, m_Scissor.m_Width, m_Scissor.m_Height); }

// ---------------------------------------------------------------------------
// Binding

void DeviceImpl::SetTexture(int stage, TextureBase* texture)
{
    if (stage < 0 || stage >= kTextureStageCount) return;
    if (!texture) {
        // Passing the stage's current sampler word changes nothing, since BindTextureStage ignores
        // the word for texture 0.
        BindTextureStage(stage, 0, m_SamplerWords[stage]);
        return;
    }
    // The texture is handed the device and binds itself, so this method needs no knowledge of the
    // concrete type. The other setters below work the same way.
    texture->Bind(*this, stage);
}

void DeviceImpl::SetRenderTarget(RenderTargetBase* target)
{
    if (!target) {
        // No target means the frame's own target, not the window, so drawing goes on reaching the
        // picture that EndScene copies.
        BindRenderTargetSet(m_Frame->GetTarget());
        return;
    }
    target->Bind(*this);
}

void DeviceImpl::SetVertexBuffer(VertexBufferBase* buffer, int stride)
{
    if (!buffer) {
        BindVertexStream(nullptr, stride);
        return;
    }
    buffer->Bind(*this, stride);
}

void DeviceImpl::SetVertexShader(ShaderBase* shader)
{
    if (!shader) {
        BindVertexStage(nullptr);
        return;
    }
    shader->Bind(*this);
}

void DeviceImpl::SetPixelShader(ShaderBase* shader)
{
    if (!shader) {
        BindPixelStage(nullptr);
        return;
    }
    shader->Bind(*this);
}

void DeviceImpl::BindTextureStage(int stage, GLuint texture, std::uint32_t samplerWord)
{
    if (stage < 0 || stage >= kTextureStageCount) return;
    // The sampler word travels with the texture and is applied only if it differs from the stage's
    // last one. Unbinding leaves the sampler as it is.
    if (texture != 0) ApplySamplerWord(stage, samplerWord, false);
    glActiveTexture(GL_TEXTURE0 + stage);
    glBindTexture(GL_TEXTURE_2D, texture);
}

// Binding a target covers it with the viewport and the scissor rectangle,
// as Direct3D did. A target OpenGL cannot draw to (checked at every bind:
// its surfaces may have changed behind it) is refused, and the bound one
// stays.
void DeviceImpl::BindRenderTargetSet(RenderTargetImpl& target)
{
    const GLuint framebuffer = target.PrepareFramebuffer();
    if (framebuffer == 0) {
        target.ReportRefusedBind(0);
        return;
    }
    // The status check looks at the framebuffer currently bound, so the new one has to be bound
    // before it is known to be usable. On refusal the binding goes back to the one m_RenderTarget
    // names, and viewport and scissor remain untouched.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        target.ReportRefusedBind(status);
        glBindFramebuffer(GL_FRAMEBUFFER, m_RenderTarget ? m_RenderTarget->GetFramebuffer() : 0);
        return;
    }
    target.ClearRefusedBind();
    m_RenderTarget = HdRefCountablePtr<RenderTargetImpl>(&target);
    // The values are positional: depth range, then size, then the corner. The scissor rectangle
    // below likewise has its size before its corner.
    m_Viewport = {0.0f, 1.0f, target.GetWidth(), target.GetHeight(), 0, 0};
    glViewport(0, 0, target.GetWidth(), target.GetHeight());
    glDepthRange(0.0, 1.0);
    m_Scissor = {target.GetWidth(), target.GetHeight(), 0, 0};
    // Sets the rectangle only. Whether the scissor is on carries over from the previous target.
    ApplyScissorRect();
}

void DeviceImpl::BindVertexStream(AuxVertexBuffer* buffer, int stride)
{
    // Keeps buffer and stride for later; the attribute pointers are set by ApplyVertexInput at the
    // next draw, which sees the change through the build serial and the stride.
    m_VertexBuffer = AuxVertexBufferPtr(buffer);
    m_Stride = stride;
    if (buffer) buffer->UploadPending();
}

void DeviceImpl::BindVertexStage(VShaderImpl* shader) { m_VertexShader = HdRefCountablePtr<VShaderImpl>(shader); }

void DeviceImpl::BindPixelStage(PShaderImpl* shader) { m_PixelShader = HdRefCountablePtr<PShaderImpl>(shader); }

// Makes the next draw set program and vertex input afresh. Needed after anything that binds its
// own. The values cannot match a real draw: DrawPrimitive refuses program 0 and ApplyVertexInput
// refuses a stride of 0 or less.
void DeviceImpl::InvalidateDrawState()
{
    m_CurrentProgram = 0;
    glUseProgram(0);
    m_AppliedShaderSerial = 0;
    m_AppliedBufferSerial = 0;
    m_AppliedStride = -1;
}

// ---------------------------------------------------------------------------
// Constants

void DeviceImpl::SetConstants(ConstantBank& bank, int firstRegister, const float* floats, int vectorCount)
{
    if (!floats || firstRegister < 0 || vectorCount <= 0 || firstRegister >= kRegisterCount) return;
    // A run that goes past the last register is cut there; the registers that fit are still
    // written.
    const int count = std::min(vectorCount, kRegisterCount - firstRegister);
    ++bank.m_Generation;
    std::memcpy(bank.m_Registers[firstRegister], floats, sizeof(float) * 4 * static_cast<std::size_t>(count));
    std::fill_n(bank.m_ChangedAt + firstRegister, count, bank.m_Generation);
}

void DeviceImpl::SetVertexShaderMatrices(int firstRegister, const float* floats, int matrixCount)
{
    // A matrix takes four registers, so two matrices from register 8 fill registers 8 to 15.
    SetConstants(m_Constants[kVertexStage], firstRegister, floats, matrixCount * 4);
}

void DeviceImpl::SetPixelShaderMatrices(int firstRegister, const float* floats, int matrixCount)
{
    SetConstants(m_Constants[kPixelStage], firstRegister, floats, matrixCount * 4);
}

void DeviceImpl::SetVertexShaderConstants(int firstRegister, const float* floats, int vectorCount)
{
    SetConstants(m_Constants[kVertexStage], firstRegister, floats, vectorCount);
}

void DeviceImpl::SetPixelShaderConstants(int firstRegister, const float* floats, int vectorCount)
{
    SetConstants(m_Constants[kPixelStage], firstRegister, floats, vectorCount);
}

// Uploads the registers changed since the program last drew, as one run.
void DeviceImpl::UploadConstants(gl_detail::GlProgram& program, int stage)
{
    const ConstantBank& bank = m_Constants[stage];
    // Uniforms belong to the program, so each program remembers its own generation. One that last
    // saw 5 catches up on everything stamped 6 or later, even if other programs drew with it
    // meanwhile. The program must be the current one, as glUniform4fv writes to that.
    const std::uint64_t seen = program.m_SeenGeneration[stage];
    if (seen == bank.m_Generation) return;
    int first = -1;
    int last = -1;
    for (int index = 0; index < kRegisterCount; ++index) {
        // Unchanged registers between the first and last changed ones are sent too: changes to 2
        // and 9 upload 2 to 9, eight vectors in one call.
        if (bank.m_ChangedAt[index] > seen) {
            if (first < 0) first = index;
            last = index;
        }
    }
    program.m_SeenGeneration[stage] = bank.m_Generation;
    if (first < 0) return;
    const GLint location = program.m_ConstantLocations[stage][first];
    // Registers past the ones the shader uses have no location; OpenGL
    // ignores values past the end of the array.
    if (location >= 0) glUniform4fv(location, last - first + 1, bank.m_Registers[first]);
}

// ---------------------------------------------------------------------------
// Drawing

bool DeviceImpl::ApplyVertexInput(int firstVertex, int vertexCount)
{
    const std::vector<HdVertexElement>& format = m_VertexShader->GetFormat();
    AuxVertexBuffer& buffer = *m_VertexBuffer;
    // The draw must not read past the buffer's end.
    int vertexBytes = 0;
    for (const HdVertexElement& element : format) {
        vertexBytes = std::max(vertexBytes, element.m_Offset + GetVertexElementSize(element.m_Kind));
    }
    // A stride of 0 means tightly packed vertices to OpenGL, which would read
    // far past what the check below allows for: refused with the others.
    if (firstVertex < 0 || m_Stride <= 0) return false;
    // The last vertex counts only up to the end of its last element, not a whole stride. Three
    // vertices from 0 with stride 20 and 16 bytes of elements need 2 * 20 + 16 = 56 bytes, not 60.
    const std::int64_t end =
        (static_cast<std::int64_t>(firstVertex) + vertexCount - 1) * m_Stride + vertexBytes;
    if (end > buffer.GetSize()) return false;

    // The pointers start at the buffer's beginning and glDrawArrays adds firstVertex, so one setup
    // serves every range. Only another shader, buffer build or stride calls for a new one. The
    // range check stays above this shortcut because it differs from draw to draw.
    if (m_AppliedShaderSerial == m_VertexShader->GetStage().GetSerial() &&
        m_AppliedBufferSerial == buffer.GetBuildSerial() && m_AppliedStride == m_Stride) {
        return true;
    }
    glBindBuffer(GL_ARRAY_BUFFER, buffer.GetName());
    bool used[kMaxVertexAttributes] = {};
    for (const HdVertexElement& element : format) {
        if (element.m_Semantic >= kSemanticCount || element.m_Kind >= kVertexKindCount) continue;
        const AttributeLayout layout = GetAttributeLayout(element.m_Kind);
        glEnableVertexAttribArray(element.m_Semantic);
        glVertexAttribPointer(element.m_Semantic, layout.m_Components, layout.m_Type, layout.m_Normalised, m_Stride,
                              reinterpret_cast<const void*>(static_cast<std::uintptr_t>(element.m_Offset)));
        used[element.m_Semantic] = true;
    }
    for (GLuint attribute = 0; attribute < kMaxVertexAttributes; ++attribute) {
        // Attributes left enabled by an earlier format would still be fetched, possibly from a
        // buffer that is gone or too short for this draw.
        if (!used[attribute]) glDisableVertexAttribArray(attribute);
    }
    m_AppliedShaderSerial = m_VertexShader->GetStage().GetSerial();
    m_AppliedBufferSerial = buffer.GetBuildSerial();
    m_AppliedStride = m_Stride;
    return true;
}

// Draws with whatever is bound. The order matters: pending vertex bytes go up, the range is
// checked, the program is made current, and only then are its uniforms written. Too few vertices
// for one primitive counts as success with nothing drawn; missing shaders or buffer, a failed
// link, a bad range or an OpenGL error give kDeviceResultInvalidCall.
int DeviceImpl::DrawPrimitive(int primitiveKind, int firstVertex, int vertexCount)
{
    const int primitives = GetPrimitiveCount(primitiveKind, vertexCount);
    if (primitives <= 0) return kDeviceResultOk;
    if (!m_VertexShader || !m_PixelShader || !m_VertexBuffer || !m_VertexBuffer->HasBuffer()) {
        return kDeviceResultInvalidCall;
    }
    gl_detail::GlProgram& program =
        gl_detail::GlProgramCache::GetInstance().GetProgram(m_VertexShader->GetStage(), m_PixelShader->GetStage());
    if (program.m_Name == 0) return kDeviceResultInvalidCall;
    // Worked back from whole primitives, so leftover vertices are neither range-checked nor drawn:
    // two triangles of a list read 6 vertices even if 7 were passed.
    const int vertices = GetVerticesRead(primitiveKind, primitives);
    // Binding the buffer uploaded it already, but it may have been written to since then.
    m_VertexBuffer->UploadPending();
    if (!ApplyVertexInput(firstVertex, vertices)) return kDeviceResultInvalidCall;

    if (m_CurrentProgram != program.m_Name) {
        glUseProgram(program.m_Name);
        m_CurrentProgram = program.m_Name;
    }
    UploadConstants(program, kVertexStage);
    UploadConstants(program, kPixelStage);
    const HdDepthStencilWord state{m_DepthStencilWord};
    const int alphaCompare = state.GetAlphaCompare();
    const int alphaRef = state.GetAlphaRef();
    // The values last sent are remembered in the program, because each program holds its own copy
    // of these uniforms.
    if (program.m_AlphaCompare != alphaCompare || program.m_AlphaRef != alphaRef) {
        glUniform1i(program.m_AlphaCompareLocation, alphaCompare);
        glUniform1i(program.m_AlphaRefLocation, alphaRef);
        program.m_AlphaCompare = alphaCompare;
        program.m_AlphaRef = alphaRef;
    }
    glDrawArrays(GetPrimitiveMode(primitiveKind), firstVertex, vertices);
    if (gl_detail::ReportGlErrors("DeviceImpl: DrawPrimitive")) return kDeviceResultInvalidCall;
    return kDeviceResultOk;
}

// Outside a scene the window's framebuffer is bound, where only the frame
// copy draws: there is no target to name.
const RenderTargetBase* DeviceImpl::GetRenderTargetWithoutStencil() const
{
    // Null covers two cases: no target is bound, or the bound one does have a stencil.
    return m_RenderTarget && !m_RenderTarget->HasStencil() ? m_RenderTarget.Get() : nullptr;
}

// Clears the viewport (within the scissor rectangle when that is on),
// whatever the write masks say.
void DeviceImpl::Clear(const HdClearRecord& record)
{
    int flags = record.m_Flags & (kClearColour | kClearDepth | kClearStencil);
    const bool hasDepth = m_RenderTarget && m_RenderTarget->HasDepth();
    const bool hasStencil = m_RenderTarget && m_RenderTarget->HasStencil();
    // Without depth neither depth nor stencil can be cleared, and the next line drops stencil
    // alone where only that is missing. A depth-only clear of a target without depth thus ends
    // with no flags and returns early.
    if ((flags & (kClearDepth | kClearStencil)) != 0 && !hasDepth) flags &= kClearColour;
    if (!hasStencil) flags &= ~kClearStencil;
    if (flags == 0) return;

    GLbitfield mask = 0;
    if (flags & kClearColour) {
        // Bytes red, green, blue, alpha from the lowest address.
        const std::uint32_t colour = record.m_Colour;
        // For example 0xFF0000FF clears to opaque red: the lowest byte is red and the highest is
        // alpha.
        glClearColor(static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                     static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                     static_cast<float>((colour >> 24) & 0xFF) / 255.0f);
        // glClear obeys the write masks, so they are opened for the buffers being cleared and set
        // back from m_ColourWriteWord at the end.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & kClearDepth) {
        glClearDepth(record.m_Depth);
        glDepthMask(GL_TRUE);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & kClearStencil) {
        glClearStencil(record.m_Stencil);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    std::int32_t x = m_Viewport.m_X;
    std::int32_t y = m_Viewport.m_Y;
    std::int32_t width = m_Viewport.m_Width;
    std::int32_t height = m_Viewport.m_Height;
    if (m_FlgScissorOn) {
        // Intersects the two rectangles. A viewport from 0 to 100 and a scissor from 60 to 140
        // leave x 60 and width 40; rectangles that do not meet leave a size of 0, and nothing is
        // cleared.
        const std::int32_t right = std::min(x + width, m_Scissor.m_X + m_Scissor.m_Width);
        const std::int32_t bottom = std::min(y + height, m_Scissor.m_Y + m_Scissor.m_Height);
        x = std::max(x, m_Scissor.m_X);
        y = std::max(y, m_Scissor.m_Y);
        width = std::max(right - x, 0);
        height = std::max(bottom - y, 0);
    }
    // glClear ignores the viewport, so the scissor test confines it to the area even when the
    // caller has the scissor off.
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, width, height);
    glClear(mask);
    gl_detail::ReportGlErrors("DeviceImpl: Clear");

    const std::uint32_t write = m_ColourWriteWord;
    glColorMask((write & kWriteRed) != 0, (write & kWriteGreen) != 0, (write & kWriteBlue) != 0,
                (write & kWriteAlpha) != 0);
    glDepthMask((write & kWriteDepth) != 0 ? GL_TRUE : GL_FALSE);
    // Puts the caller's rectangle back in place of the clear's own, then turns the test off again
    // if it was off before.
    ApplyScissorRect();
    if (!m_FlgScissorOn) glDisable(GL_SCISSOR_TEST);
}

} // namespace halde::platform
