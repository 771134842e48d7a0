#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include <epoxy/gl.h>

struct SDL_Window;

namespace halde::platform::gl_detail {

enum class GlObjectKind { kTexture, kBuffer, kRenderbuffer, kFramebuffer, kProgram, kShader, kVertexArray, kSampler };

// The device's OpenGL 3.3 core context. It is current on one thread at a
// time: the frame loop hands it between the main thread and the game thread
// (Acquire / Release). Each context gets a generation number, so that names
// of objects made by an earlier context are never deleted in a later one.
class GlContext {
public:
    // Makes a context for the window and makes it current on the calling
    // thread; null when the platform offers no usable OpenGL 3.3 core context.
    static std::unique_ptr<GlContext> Create(SDL_Window* window);
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // Makes the context current on the calling thread (nothing when it is);
    // false when the platform refuses.
    bool Acquire();
    // Releases it from the calling thread; nothing when this thread does not
    // hold it.
    void Release();
    bool IsCurrentOnThisThread() const { return m_Owner.load(std::memory_order_acquire) == std::this_thread::get_id(); }
    // Another thread than the caller holds the context.
    bool IsHeldByAnotherThread() const;
    // The thread holding the context; no thread when none does.
    std::thread::id GetOwner() const { return m_Owner.load(std::memory_order_acquire); }
    std::thread::id GetCreatingThread() const { return m_CreatingThread; }

    std::uint32_t GetGeneration() const { return m_Generation; }
    // Deletes the objects whose last holders went away on threads without
    // the context. Runs on the context's thread.
    void FlushDeletions();

    // The live context of the program, or null.
    static GlContext* GetLive();

private:
    GlContext(SDL_Window* window, void* context, std::uint32_t generation);

    SDL_Window* m_Window;
    void* m_Context; // SDL_GLContext
    std::uint32_t m_Generation;
    std::thread::id m_CreatingThread;
    std::atomic<std::thread::id> m_Owner;
};

// Asks SDL for OpenGL 3.3 core windows; called before the window is made.
void RequestGlAttributes();

// The generation of the live context, or 0 when there is none.
std::uint32_t GetLiveGeneration();

// Deletes a GL object made by the context of the given generation: at once
// when that context is current on this thread, else at its next flush. The
// objects of a context that has gone are forgotten (their names died with it).
void DeleteObject(GlObjectKind kind, GLuint name, std::uint32_t generation);

// A number unique to each build of a GL object in the process: caches key on
// it, since OpenGL reuses the names of deleted objects.
std::uint64_t NextBuildSerial();

// Whether the live context is current on the calling thread.
bool IsLiveContextCurrent();

} // namespace halde::platform::gl_detail
