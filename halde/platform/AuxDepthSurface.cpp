#include "halde/platform/AuxDepthSurface.h"

#include <map>
#include <mutex>
#include <utility>

#include "halde/HdDeviceTypes.h"
#include "halde/platform/GlContext.h"

namespace halde::platform {

namespace {

// Ordered by format first, then packed size.
using DepthKey = std::pair<int, std::uint32_t>;

std::mutex& GetMapMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::map<DepthKey, AuxDepthSurface*>& GetMap()
{
    static auto* map = new std::map<DepthKey, AuxDepthSurface*>;
    return *map;
}

std::uint32_t PackSize(int width, int height)
{
    return (static_cast<std::uint32_t>(width) & 0xFFFF) | ((static_cast<std::uint32_t>(height) & 0xFFFF) << 16);
}

GLenum GetInternalFormat(int depthFormat)
{
    return depthFormat == kDepthFormatD16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8;
}

// A counted reference to the map's surface for the key; null when there is
// none or when its last reference has already gone (it is about to leave).
// Called with the map locked.
HdRefCountablePtr<AuxDepthSurface> FindLiving(const DepthKey& key)
{
    auto found = GetMap().find(key);
    if (found == GetMap().end() || !found->second->TryAddRef()) return nullptr;
    return HdRefCountablePtr<AuxDepthSurface>(found->second, kAdoptRef);
}

} // namespace

AuxDepthSurface::AuxDepthSurface(int depthFormat, std::uint32_t packedSize)
    : m_DepthFormat(depthFormat), m_PackedSize(packedSize)
{
}

HdRefCountablePtr<AuxDepthSurface> AuxDepthSurface::Acquire(int width, int height, int depthFormat)
{
    const DepthKey key{depthFormat, PackSize(width, height)};
    {
        std::lock_guard<std::mutex> lock(GetMapMutex());
        if (HdRefCountablePtr<AuxDepthSurface> shared = FindLiving(key)) return shared;
    }
    // Made on the thread that holds the context, so no other thread enters
    // the same key meanwhile; a dying surface still in the map is replaced
    // and, seeing that, leaves the new one there.
    HdRefCountablePtr<AuxDepthSurface> surface(new AuxDepthSurface(depthFormat, key.second), kAdoptRef);
    surface->Build();
    surface->TrackDeviceLoss();
    std::lock_guard<std::mutex> lock(GetMapMutex());
    GetMap()[key] = surface.Get();
    return surface;
}

HdRefCountablePtr<AuxDepthSurface> AuxDepthSurface::Find(int width, int height, int depthFormat)
{
    std::lock_guard<std::mutex> lock(GetMapMutex());
    return FindLiving({depthFormat, PackSize(width, height)});
}

void AuxDepthSurface::LeaveMap()
{
    std::lock_guard<std::mutex> lock(GetMapMutex());
    auto found = GetMap().find({m_DepthFormat, m_PackedSize});
    if (found != GetMap().end() && found->second == this) GetMap().erase(found);
}

AuxDepthSurface::~AuxDepthSurface()
{
    gl_detail::DeleteObject(gl_detail::GlObjectKind::kRenderbuffer, m_Name, m_Generation);
}

bool AuxDepthSurface::HasStencil() const { return m_DepthFormat == kDepthFormatD24S8; }

bool AuxDepthSurface::Build()
{
    if (GetWidth() <= 0 || GetHeight() <= 0) return false;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (GetWidth() > maxSize || GetHeight() > maxSize) return false;
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint previous = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    glRenderbufferStorage(GL_RENDERBUFFER, GetInternalFormat(m_DepthFormat), GetWidth(), GetHeight());
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previous));
    const std::uint32_t generation = gl_detail::GetLiveGeneration();
    if (glGetError() != GL_NO_ERROR) {
        gl_detail::DeleteObject(gl_detail::GlObjectKind::kRenderbuffer, name, generation);
        return false;
    }
    m_Name = name;
    m_Generation = generation;
    m_BuildSerial = gl_detail::NextBuildSerial();
    return true;
}

void AuxDepthSurface::OnDeviceLost()
{
    gl_detail::DeleteObject(gl_detail::GlObjectKind::kRenderbuffer, m_Name, m_Generation);
    m_Name = 0;
}

void AuxDepthSurface::OnDeviceReset()
{
    if (!HasSurface()) Build();
}

} // namespace halde::platform
