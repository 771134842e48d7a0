/*
 * Groups colour textures and an optional depth surface behind one framebuffer object. The
 * constructor either gets every part or empties the set, so later methods need to test only the
 * surface count. The framebuffer is prepared at construction and can be prepared again, and it is
 * rebuilt only when an attached surface or the context generation has changed. Build serials, not
 * GL names, decide whether an attachment is still the same.
 */
#include "halde/platform/RenderTargetImpl.h"

#include "halde/HdDebuggerLog.h"
#include "halde/platform/DeviceImpl.h"
#include "halde/platform/GlContext.h"
#include "halde/platform/GlFormats.h"
#include "halde/platform/NullResourceFactory.h"
#include "halde/platform/TextureImpl.h"

namespace halde::platform {

// A constructor cannot return a failure, so bad arguments, a missing surface or an incomplete
// framebuffer all lead to MakeEmpty. The range checks come before the loop because surfaceCount
// indexes a fixed array.
RenderTargetImpl::RenderTargetImpl(int width, int height, int surfaceCount, int colourFormat, int depthFormat)
    : m_Width(width), m_Height(height), m_SurfaceCount(surfaceCount)
{
    const gl_detail::GlTextureFormat* format = gl_detail::FindRenderTargetFormat(colourFormat);
    if (!format || !format->m_FlgRenderable || width <= 0 || height <= 0 || surfaceCount < 1 ||
        surfaceCount > kMaxSurfaces || depthFormat < kDepthFormatNone || depthFormat > kDepthFormatD24S8) {
        MakeEmpty();
        return;
    }
    for (int index = 0; index < surfaceCount; ++index) {
        AuxTexture::Desc desc;
        desc.m_Width = width;
        desc.m_Height = height;
        desc.m_Usage = AuxTexture::Usage::kRenderTarget;
        desc.m_FlgNoDiscard = false;
        m_Surfaces[index] = AuxTexture::Create(desc, *format);
        if (!m_Surfaces[index]->HasTexture()) {
            MakeEmpty();
            return;
        }
    }
    if (depthFormat != kDepthFormatNone) {
        m_Depth = AuxDepthSurface::Acquire(width, height, depthFormat);
        if (!m_Depth->HasSurface()) {
            MakeEmpty();
            return;
        }
    }
    // Completeness is checked now, so that a combination the driver rejects shows up as an empty
    // set at creation. The framebuffer name itself stays until the destructor.
    if (PrepareFramebuffer() == 0) MakeEmpty();
}

RenderTargetImpl::~RenderTargetImpl()
{
    // The generation goes along with the name, because a GL name means something only in the
    // context that created it.
    gl_detail::DeleteObject(gl_detail::GlObjectKind::kFramebuffer, m_Framebuffer, m_FramebufferGeneration);
}

// Also cleans up after a partly finished constructor: if the third of four surfaces fails, the
// first two are released here. With the count at 0, GetTexture gives the placeholder and
// PrepareFramebuffer gives 0.
void RenderTargetImpl::MakeEmpty()
{
    m_SurfaceCount = 0;
    for (AuxTexturePtr& surface : m_Surfaces) surface.Reset();
    m_Depth.Reset();
}

TexturePtr RenderTargetImpl::GetTexture(int index, std::uint32_t samplerWord)
{
    // The index tests come first, so that the array is not read out of range.
    if (index < 0 || index >= m_SurfaceCount || !m_Surfaces[index]->HasTexture()) {
        return NullResourceFactoryBase::GetInstance().NullTexture();
    }
    return TexturePtr(new TextureImpl(m_Surfaces[index], samplerWord), kAdoptRef);
}

void RenderTargetImpl::Bind(DeviceBase& device)
{
    if (DeviceImpl* impl = DeviceImpl::FromBase(device)) impl->BindRenderTargetSet(*this);
}

void RenderTargetImpl::ReportRefusedBind(GLenum status)
{
    // Reported once per target, since a refused bind may repeat every frame and would flood the
    // log.
    if (m_FlgRefusalReported) return;
    m_FlgRefusalReported = true;
    DebugLogPrintf("> DeviceImpl: SetRenderTarget refused: the %dx%d target is incomplete (status 0x%04X)\n", m_Width,
                   m_Height, static_cast<unsigned>(status));
}

// Returns the framebuffer name, or 0 when the set is empty or incomplete. It makes GL calls, so
// the context must be current.
GLuint RenderTargetImpl::PrepareFramebuffer()
{
    if (m_SurfaceCount == 0) return 0;
    // Colour serials fill the first slots and depth takes the last one; unused slots stay 0. Two
    // colour surfaces with depth give {s0, s1, 0, 0, d}.
    std::array<std::uint64_t, kMaxSurfaces + 1> serials{};
    for (int index = 0; index < m_SurfaceCount; ++index) serials[index] = m_Surfaces[index]->GetBuildSerial();
    if (m_Depth) serials[kMaxSurfaces] = m_Depth->GetBuildSerial();
    // A remembered failure is answered here too: an unchanged incomplete set returns 0 without
    // asking the driver again.
    if (m_Framebuffer != 0 && m_FramebufferGeneration == gl_detail::GetLiveGeneration() && serials == m_AttachedSerials) {
        return m_FlgComplete ? m_Framebuffer : 0;
    }
    // A name from an older generation is replaced without being deleted, as that number could now
    // belong to another object. When only the serials differ, the name is kept and its attachments
    // are replaced.
    if (m_Framebuffer == 0 || m_FramebufferGeneration != gl_detail::GetLiveGeneration()) {
        glGenFramebuffers(1, &m_Framebuffer);
        m_FramebufferGeneration = gl_detail::GetLiveGeneration();
    }
    // Attaching needs the framebuffer bound, so the current draw binding is saved and put back
    // afterwards.
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
    for (int index = 0; index < kMaxSurfaces; ++index) {
        // Name 0 detaches whatever the slot held, so slots past the surface count are left empty.
        const GLuint name = index < m_SurfaceCount ? m_Surfaces[index]->GetName() : 0;
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + index, GL_TEXTURE_2D, name, 0);
    }
    const GLuint depth = m_Depth ? m_Depth->GetName() : 0;
    const bool stencil = m_Depth && m_Depth->HasStencil();
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    // Depth and stencil share one renderbuffer. Attaching a depth-only one as stencil would make
    // the framebuffer incomplete, so it gets 0 instead.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencil ? depth : 0);
    static constexpr GLenum kDrawBuffers[kMaxSurfaces] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1,
                                                          GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3};
    // The list of draw buffers is part of the framebuffer's own state, so it is set while bound;
    // without it only the first colour attachment would receive output.
    glDrawBuffers(m_SurfaceCount, kDrawBuffers);
    m_FlgComplete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    // Stored on failure as well, which lets the early return above skip the rebuild and the log
    // line next time.
    m_AttachedSerials = serials;
    if (!m_FlgComplete) DebugLogPrintf("> RenderTargetImpl: %dx%d target is not complete\n", m_Width, m_Height);
    return m_FlgComplete ? m_Framebuffer : 0;
}

} // namespace halde::platform
