#include "app/ui/GFX_ImageManagement.h"

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "app/core/Renderer.h"
#include "app/core/RendererCallable.h"
#include "app/io/IOJobBase.h"
#include "app/io/IOJobQueue.h"
#include "app/ui/GFxLoader.h"

namespace application {

namespace {

// Whether the manager exists: a job discarded while statics are destroyed
// must not reach a manager that is gone.
std::atomic<bool> g_FlgManagerAlive{false};

} // namespace

// Loads one image movie on an I/O thread and hands the result to the game
// thread. A job the queue discards unrun (a cancel of all loads) counts as a
// failed load, so that its path does not stay pending for ever and can be
// asked for again.
class GFX_ImageManagement::IOJob final : public IOJobBase {
public:
    explicit IOJob(std::string path) : m_Path(std::move(path)) {}
    ~IOJob() override
    {
        if (!m_FlgRan && g_FlgManagerAlive.load(std::memory_order_acquire)) {
            GFX_ImageManagement::GetInstance().OnLoaded(m_Path, nullptr);
        }
    }

    void Run() override;

private:
    std::string m_Path;
    bool m_FlgRan = false;
};

// Takes a load's result on the game thread.
class GFX_ImageManagement::RendererCall final : public RendererCallable {
public:
    RendererCall(std::string path, halde::HdRefCountablePtr<GFxMovieDef> movie)
        : m_Path(std::move(path)), m_Movie(std::move(movie))
    {
    }

    void Call(halde::HdDevice*) override { GFX_ImageManagement::GetInstance().OnLoaded(m_Path, std::move(m_Movie)); }

private:
    std::string m_Path;
    halde::HdRefCountablePtr<GFxMovieDef> m_Movie;
};

void GFX_ImageManagement::IOJob::Run()
{
    m_FlgRan = true;
    auto movie = GetGFxLoader().CreateMovie(m_Path, kLoadFlags);
    Renderer::GetInstance().Call(new RendererCall(m_Path, std::move(movie)));
}

GFX_ImageManagement& GFX_ImageManagement::GetInstance()
{
    static GFX_ImageManagement instance;
    return instance;
}

GFX_ImageManagement::GFX_ImageManagement() { g_FlgManagerAlive.store(true, std::memory_order_release); }

GFX_ImageManagement::~GFX_ImageManagement() { g_FlgManagerAlive.store(false, std::memory_order_release); }

void GFX_ImageManagement::Load(const std::string& path)
{
    {
        std::lock_guard lock(m_Mutex);
        if (!m_ImageMovies.try_emplace(path).second) return;
    }
    IOJobQueue::GetInstance().Enqueue(std::make_unique<IOJob>(path));
}

void GFX_ImageManagement::Unload(const std::string& path)
{
    // The movie is let go of outside the lock.
    halde::HdRefCountablePtr<GFxMovieDef> dropped;
    std::lock_guard lock(m_Mutex);
    const auto found = m_ImageMovies.find(path);
    if (found == m_ImageMovies.end()) return;
    dropped = std::move(found->second);
    m_ImageMovies.erase(found);
}

void GFX_ImageManagement::UnloadAll()
{
    MovieMap dropped;
    std::lock_guard lock(m_Mutex);
    dropped.swap(m_ImageMovies);
    const auto resident = dropped.find(kResidentPath);
    if (resident != dropped.end()) m_ImageMovies.insert(dropped.extract(resident));
}

bool GFX_ImageManagement::IsLoaded(const std::string& path) const
{
    std::lock_guard lock(m_Mutex);
    const auto found = m_ImageMovies.find(path);
    return found != m_ImageMovies.end() && found->second;
}

bool GFX_ImageManagement::AreAllLoaded() const
{
    std::lock_guard lock(m_Mutex);
    for (const auto& [path, movie] : m_ImageMovies) {
        if (!movie) return false;
    }
    return true;
}

GFX_ImageManagement::MovieMap GFX_ImageManagement::GetMovies() const
{
    std::lock_guard lock(m_Mutex);
    return m_ImageMovies;
}

void GFX_ImageManagement::ResetForTesting()
{
    MovieMap dropped;
    std::lock_guard lock(m_Mutex);
    dropped.swap(m_ImageMovies);
}

void GFX_ImageManagement::OnLoaded(const std::string& path, halde::HdRefCountablePtr<GFxMovieDef> movie)
{
    halde::HdRefCountablePtr<GFxMovieDef> dropped;
    std::lock_guard lock(m_Mutex);
    const auto found = m_ImageMovies.find(path);
    if (found == m_ImageMovies.end()) {
        dropped = std::move(movie);
    } else if (movie) {
        dropped = std::exchange(found->second, std::move(movie));
    } else {
        m_ImageMovies.erase(found);
    }
}

} // namespace application
