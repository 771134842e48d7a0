#include "halde/platform/GlContext.h"

#include <mutex>
#include <vector>

#include <SDL.h>

#include "halde/HdDebuggerLog.h"
#include "halde/HdLogCategories.h"
#include "halde/platform/GlErrors.h"
#include "halde/platform/X11WindowWatch.h"

namespace halde::platform::gl_detail {

namespace {

struct PendingDeletion {
    GlObjectKind m_Kind;
    GLuint m_Name;
    std::uint32_t m_Generation;
};

std::atomic<GlContext*> g_LiveContext{nullptr};
std::atomic<std::uint32_t> g_NextGeneration{1};
std::mutex g_PendingMutex;
std::vector<PendingDeletion> g_Pending;

void DeleteNow(GlObjectKind kind, GLuint name)
{
    switch (kind) {
    case GlObjectKind::kTexture: glDeleteTextures(1, &name); break;
    case GlObjectKind::kBuffer: glDeleteBuffers(1, &name); break;
    case GlObjectKind::kRenderbuffer: glDeleteRenderbuffers(1, &name); break;
    case GlObjectKind::kFramebuffer: glDeleteFramebuffers(1, &name); break;
    case GlObjectKind::kProgram: glDeleteProgram(name); break;
    case GlObjectKind::kShader: glDeleteShader(name); break;
    case GlObjectKind::kVertexArray: glDeleteVertexArrays(1, &name); break;
    case GlObjectKind::kSampler: glDeleteSamplers(1, &name); break;
    }
}

// A context whose window another program destroyed cannot be made current
// while the program closes down: that window's one line said so, and the
// failure is a detail.
std::uint32_t GetFailureCategory()
{
    return x11_detail::IsWindowGone() ? kLogCategoryDisplay : kLogCategoryDefault;
}

void RequestCoreProfile()
{
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The window only receives the finished frame: depth and stencil live
    // in the frame target.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
}

} // namespace

void RequestGlAttributes() { RequestCoreProfile(); }

std::unique_ptr<GlContext> GlContext::Create(SDL_Window* window)
{
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        DebugLogPrintf("> DeviceImpl: no OpenGL 3.3 core context: %s\n", SDL_GetError());
        return nullptr;
    }
    std::unique_ptr<GlContext> result(new GlContext(window, context, g_NextGeneration.fetch_add(1)));
    // Rows of every upload and read-back are packed without padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    return result;
}

GlContext::GlContext(SDL_Window* window, void* context, std::uint32_t generation)
    : m_Window(window), m_Context(context), m_Generation(generation), m_CreatingThread(std::this_thread::get_id()),
      m_Owner(std::this_thread::get_id())
{
    {
        std::lock_guard<std::mutex> lock(g_PendingMutex);
        g_Pending.clear();
    }
    g_LiveContext.store(this, std::memory_order_release);
}

GlContext::~GlContext()
{
    if (IsCurrentOnThisThread()) FlushDeletions();
    GlContext* self = this;
    g_LiveContext.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    {
        std::lock_guard<std::mutex> lock(g_PendingMutex);
        g_Pending.clear();
    }
    SDL_GL_MakeCurrent(m_Window, nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_Context));
}

bool GlContext::Acquire()
{
    if (IsCurrentOnThisThread()) return true;
    if (IsHeldByAnotherThread()) return false;
    if (SDL_GL_MakeCurrent(m_Window, static_cast<SDL_GLContext>(m_Context)) != 0) {
        DebugLogPrintfCategory("> DeviceImpl: AcquireContext failed: %s\n", GetFailureCategory(), SDL_GetError());
        return false;
    }
    m_Owner.store(std::this_thread::get_id(), std::memory_order_release);
    // Errors the previous holder left are reported before this thread's
    // own calls could be blamed for them.
    ReportGlErrors("DeviceImpl: AcquireContext: left in the context");
    FlushDeletions();
    return true;
}

void GlContext::Release()
{
    if (!IsCurrentOnThisThread()) return;
    // Work queued on this thread reaches the driver before another thread
    // takes the context over.
    glFlush();
    ReportGlErrors("DeviceImpl: ReleaseContext");
    m_Owner.store(std::thread::id(), std::memory_order_release);
    if (SDL_GL_MakeCurrent(m_Window, nullptr) != 0) {
        DebugLogPrintfCategory("> DeviceImpl: ReleaseContext failed: %s\n", GetFailureCategory(), SDL_GetError());
    }
    // SDL frees what it keeps per thread (its error text) only for threads
    // it made; the game thread is ours, so it lets go here.
    if (std::this_thread::get_id() != m_CreatingThread) SDL_TLSCleanup();
}

bool GlContext::IsHeldByAnotherThread() const
{
    const std::thread::id owner = m_Owner.load(std::memory_order_acquire);
    return owner != std::thread::id() && owner != std::this_thread::get_id();
}

void GlContext::FlushDeletions()
{
    std::vector<PendingDeletion> pending;
    {
        std::lock_guard<std::mutex> lock(g_PendingMutex);
        pending.swap(g_Pending);
    }
    for (const PendingDeletion& entry : pending) {
        if (entry.m_Generation == m_Generation) DeleteNow(entry.m_Kind, entry.m_Name);
    }
}

GlContext* GlContext::GetLive() { return g_LiveContext.load(std::memory_order_acquire); }

std::uint32_t GetLiveGeneration()
{
    GlContext* live = GlContext::GetLive();
    return live ? live->GetGeneration() : 0;
}

std::uint64_t NextBuildSerial()
{
    static std::atomic<std::uint64_t> serial{1};
    return serial.fetch_add(1, std::memory_order_relaxed);
}

bool IsLiveContextCurrent()
{
    GlContext* live = GlContext::GetLive();
    return live && live->IsCurrentOnThisThread();
}

void DeleteObject(GlObjectKind kind, GLuint name, std::uint32_t generation)
{
    if (name == 0) return;
    GlContext* live = GlContext::GetLive();
    if (!live || live->GetGeneration() != generation) return;
    if (live->IsCurrentOnThisThread()) {
        DeleteNow(kind, name);
        return;
    }
    std::lock_guard<std::mutex> lock(g_PendingMutex);
    g_Pending.push_back({kind, name, generation});
}

} // namespace halde::platform::gl_detail
