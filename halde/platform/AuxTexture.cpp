/*
 * Keeps an OpenGL texture and a memory copy of its levels in step. Create builds the storage and
 * uploads a given first level; after that the first Lock prepares the copy, the last Unlock marks
 * it pending, and UploadLevels passes it to OpenGL, either right there or later through
 * UploadPending. Once the texture is shared, m_Mutex guards the lock count, the pending flag and
 * the set of levels, while OpenGL calls need the context on the calling thread. A texture whose
 * build failed keeps the name 0, and locking then works on memory alone.
 */
#include "halde/platform/AuxTexture.h"

#include <algorithm>

#include "halde/HdDebuggerLog.h"
#include "halde/platform/GlContext.h"
#include "halde/platform/GlErrors.h"

namespace halde::platform {

namespace {

// Binds a texture on the active unit for the duration of a scope and puts
// the unit's previous texture back, so that the device's bindings stay.
class ScopedTextureBinding {
public:
    explicit ScopedTextureBinding(GLuint name)
    {
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &m_Previous);
        glBindTexture(GL_TEXTURE_2D, name);
    }
    ~ScopedTextureBinding() { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(m_Previous)); }
    ScopedTextureBinding(const ScopedTextureBinding&) = delete;
    ScopedTextureBinding& operator=(const ScopedTextureBinding&) = delete;

private:
    GLint m_Previous = 0;
};

void ClearGlErrors()
{
    while (glGetError() != GL_NO_ERROR) {
    }
}

// Locked bytes of a one-byte format kept in one channel of an RGBA8 texture,
// as the texture's four-byte texels (the other channels 0).
std::vector<std::uint8_t> WidenToChannel(const std::vector<std::uint8_t>& bytes, int channel)
{
    // Each source byte gets four bytes of its own: with channel 3, the bytes 7, 9 become 0 0 0 7 0
    // 0 0 9.
    std::vector<std::uint8_t> texels(bytes.size() * 4, 0);
    for (std::size_t index = 0; index < bytes.size(); ++index) texels[index * 4 + channel] = bytes[index];
    return texels;
}

// Inverse of WidenToChannel. The size of bytes sets how many texels are read, so the caller sizes
// it first; texels must hold four times as many.
void NarrowFromChannel(const std::vector<std::uint8_t>& texels, int channel, std::vector<std::uint8_t>& bytes)
{
    for (std::size_t index = 0; index < bytes.size(); ++index) bytes[index] = texels[index * 4 + channel];
}

} // namespace

AuxTexture::AuxTexture(const Desc& desc, const gl_detail::GlTextureFormat& format) : m_Desc(desc), m_Format(&format)
{
}

AuxTexturePtr AuxTexture::Create(const Desc& desc, const gl_detail::GlTextureFormat& format,
                                 std::vector<std::uint8_t> level0)
{
    AuxTexturePtr texture(new AuxTexture(desc, format), kAdoptRef);
    // Given contents make the copy exist from the start, so every level is sized here, and a later
    // Lock does not allocate again.
    if (!level0.empty()) {
        texture->m_Levels.resize(static_cast<std::size_t>(desc.m_Levels));
        texture->m_Levels[0] = std::move(level0);
        for (int level = 1; level < desc.m_Levels; ++level) {
            texture->m_Levels[level].assign(format.GetLevelSize(texture->GetLevelWidth(level), texture->GetLevelHeight(level)), 0);
        }
    }
    if (texture->Build() && !texture->m_Levels.empty()) texture->UploadLevels();
    // Tracked even when Build failed: OnDeviceReset then finds no name and tries the build again.
    if (desc.m_Usage != Usage::kManaged) texture->TrackDeviceLoss();
    return texture;
}

AuxTexture::~AuxTexture() { gl_detail::DeleteObject(gl_detail::GlObjectKind::kTexture, m_Name, m_Generation); }

bool AuxTexture::Build()
{
    if (m_Desc.m_Width <= 0 || m_Desc.m_Height <= 0 || m_Desc.m_Levels <= 0) return false;
    if (m_Format->IsCompressed() && !epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc")) {
        DebugLogPrintf("> AuxTexture: a %dx%d DXT texture needs GL_EXT_texture_compression_s3tc, which the OpenGL "
                       "driver lacks\n",
                       m_Desc.m_Width, m_Desc.m_Height);
        return false;
    }
    // Sizes OpenGL would refuse are refused here, without an OpenGL error.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (m_Desc.m_Width > maxSize || m_Desc.m_Height > maxSize) {
        DebugLogPrintf("> AuxTexture: a %dx%d texture exceeds the largest OpenGL allows (%d)\n", m_Desc.m_Width,
                       m_Desc.m_Height, maxSize);
        return false;
    }
    ClearGlErrors();
    GLuint name = 0;
    glGenTextures(1, &name);
    {
        ScopedTextureBinding binding(name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        // OpenGL's default maximum level is 1000; without this limit a shorter chain would be
        // incomplete under mipmap filters. Four levels give 3.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, m_Desc.m_Levels - 1);
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, m_Format->m_Swizzle);
        for (int level = 0; level < m_Desc.m_Levels; ++level) {
            const int width = GetLevelWidth(level);
            const int height = GetLevelHeight(level);
            if (m_Format->IsCompressed()) {
                // Compressed storage needs contents: start from zero blocks.
                const std::vector<std::uint8_t> zero(m_Format->GetLevelSize(width, height), 0);
                glCompressedTexImage2D(GL_TEXTURE_2D, level, m_Format->m_InternalFormat, width, height, 0,
                                       static_cast<GLsizei>(zero.size()), zero.data());
            } else {
                glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(m_Format->m_InternalFormat), width, height, 0,
                             m_Format->m_UploadFormat, m_Format->m_UploadType, nullptr);
            }
        }
    }
    const std::uint32_t generation = gl_detail::GetLiveGeneration();
    if (glGetError() != GL_NO_ERROR) {
        DebugLogPrintf("> AuxTexture: OpenGL refused a %dx%d texture of format %d\n", m_Desc.m_Width, m_Desc.m_Height,
                       m_Format->m_ColourFormat);
        gl_detail::DeleteObject(gl_detail::GlObjectKind::kTexture, name, generation);
        return false;
    }
    // Members change only after success, so a failed build leaves the name at 0. The new serial
    // shows a rebuild even where OpenGL hands out the same name number again.
    m_Name = name;
    m_Generation = generation;
    m_BuildSerial = gl_detail::NextBuildSerial();
    return true;
}

bool AuxTexture::Lock()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Only the step from 0 to 1 prepares the memory; a nested lock must not read back over what
    // the first locker has written.
    if (m_LockCount++ > 0) return true;
    PrepareLockedMemory();
    return true;
}

void AuxTexture::PrepareLockedMemory()
{
    const bool fresh = m_Levels.empty();
    if (fresh) {
        m_Levels.resize(static_cast<std::size_t>(m_Desc.m_Levels));
        for (int level = 0; level < m_Desc.m_Levels; ++level) {
            m_Levels[level].assign(m_Format->GetLevelSize(GetLevelWidth(level), GetLevelHeight(level)), 0);
        }
    }
    // A dynamic texture locked with discard has undefined contents; otherwise
    // the first lock shows what OpenGL holds, when this thread can read it.
    const bool discard = m_Desc.m_Usage == Usage::kDynamic && !m_Desc.m_FlgNoDiscard;
    const bool gpuWritten = m_Desc.m_Usage == Usage::kRenderTarget;
    // A managed texture is read back only when the copy is new, since later locks find the earlier
    // bytes there. A render target is read at each outermost lock because draws can change it
    // without touching the copy. Without a read-back, a new copy stays zero and an old one keeps
    // its last bytes.
    if ((fresh || gpuWritten) && !discard && HasTexture() && gl_detail::IsLiveContextCurrent()) ReadBackLevels();
}

void AuxTexture::Unlock()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // An unlock without a lock is ignored. After two locks the count goes 2, 1, 0, and only the
    // second unlock goes on to the upload.
    if (m_LockCount == 0 || --m_LockCount > 0) return;
    m_FlgPendingUpload = true;
    if (HasTexture() && gl_detail::IsLiveContextCurrent()) UploadLevels();
}

bool AuxTexture::IsLocked() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_LockCount != 0;
}

TextureLevelData AuxTexture::GetLevelData(int level) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The pointer is used after the mutex is released. It stays valid until the last unlock, as
    // m_Levels, once prepared, is neither resized nor cleared while the count is above 0.
    if (m_LockCount == 0 || level < 0 || level >= static_cast<int>(m_Levels.size())) return {};
    return {const_cast<std::uint8_t*>(m_Levels[level].data()), m_Format->GetPitch(GetLevelWidth(level))};
}

void AuxTexture::UploadPending()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // While a lock is held the bytes may be half written, so the upload waits; the last unlock
    // raises the flag again.
    if (m_FlgPendingUpload && m_LockCount == 0 && HasTexture()) UploadLevels();
}

void AuxTexture::UploadLevels()
{
    // Needs the context on this thread and a live name. Callers hold m_Mutex, except Create, whose
    // texture no other thread knows yet.
    ScopedTextureBinding binding(m_Name);
    for (int level = 0; level < static_cast<int>(m_Levels.size()); ++level) {
        const int width = GetLevelWidth(level);
        const int height = GetLevelHeight(level);
        const std::vector<std::uint8_t>& bytes = m_Levels[level];
        if (m_Format->IsCompressed()) {
            glCompressedTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, width, height, m_Format->m_InternalFormat,
                                      static_cast<GLsizei>(bytes.size()), bytes.data());
        } else if (m_Format->m_StoredChannel >= 0) {
            const std::vector<std::uint8_t> texels = WidenToChannel(bytes, m_Format->m_StoredChannel);
            glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, width, height, m_Format->m_UploadFormat,
                            m_Format->m_UploadType, texels.data());
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, width, height, m_Format->m_UploadFormat,
                            m_Format->m_UploadType, bytes.data());
        }
    }
    // A refused upload leaves the texture as it was; it is not tried again
    // at every bind.
    gl_detail::ReportGlErrors("AuxTexture: texture upload");
    m_FlgPendingUpload = false;
}

void AuxTexture::ReadBackLevels()
{
    ScopedTextureBinding binding(m_Name);
    for (int level = 0; level < static_cast<int>(m_Levels.size()); ++level) {
        std::vector<std::uint8_t>& bytes = m_Levels[level];
        if (m_Format->IsCompressed()) {
            // OpenGL writes here without being told the vector's size, so each level must already
            // have its full GetLevelSize bytes.
            glGetCompressedTexImage(GL_TEXTURE_2D, level, bytes.data());
        } else if (m_Format->m_StoredChannel >= 0) {
            std::vector<std::uint8_t> texels(bytes.size() * 4);
            glGetTexImage(GL_TEXTURE_2D, level, m_Format->m_UploadFormat, m_Format->m_UploadType, texels.data());
            NarrowFromChannel(texels, m_Format->m_StoredChannel, bytes);
        } else {
            glGetTexImage(GL_TEXTURE_2D, level, m_Format->m_UploadFormat, m_Format->m_UploadType, bytes.data());
        }
    }
}

void AuxTexture::OnDeviceLost()
{
    gl_detail::DeleteObject(gl_detail::GlObjectKind::kTexture, m_Name, m_Generation);
    // With the name at 0, locks and unlocks leave OpenGL alone and OnDeviceReset knows to rebuild.
    m_Name = 0;
}

void AuxTexture::OnDeviceReset()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (HasTexture()) return; // never lost (the device was just made)
    // Rebuilt empty: what the copy held is gone with the old texture. Locked
    // memory belongs to its locker (a fill thread may be writing it): it is
    // left alone and reaches the new texture when the locker unlocks.
    if (m_LockCount == 0) m_Levels.clear();
    // An upload still owed from before the reset is dropped with the copy; a locker's last unlock
    // sets the flag anew.
    m_FlgPendingUpload = false;
    Build();
}

} // namespace halde::platform
