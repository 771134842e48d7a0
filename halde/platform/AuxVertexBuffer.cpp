/*
 * Keeps a vertex buffer's bytes in memory for its whole life and copies them to OpenGL after the
 * last Unlock. Lock only counts and returns that memory, without reading from OpenGL; the upload
 * runs at once where the context is current, otherwise in UploadPending. m_Mutex guards the count
 * and the pending flag, not the writes made through the returned pointer.
 */
#include "halde/platform/AuxVertexBuffer.h"

#include "halde/platform/GlContext.h"
#include "halde/platform/GlErrors.h"

namespace halde::platform {

AuxVertexBuffer::AuxVertexBuffer(int size, bool dynamic)
    : m_Size(size), m_FlgDynamic(dynamic), m_Bytes(static_cast<std::size_t>(size), 0)
{
}

HdRefCountablePtr<AuxVertexBuffer> AuxVertexBuffer::Create(int size, bool dynamic)
{
    HdRefCountablePtr<AuxVertexBuffer> buffer(new AuxVertexBuffer(size, dynamic), kAdoptRef);
    buffer->Build();
    // A failed build is tracked too, so that the next reset retries it.
    if (dynamic) buffer->TrackDeviceLoss();
    return buffer;
}

AuxVertexBuffer::~AuxVertexBuffer() { gl_detail::DeleteObject(gl_detail::GlObjectKind::kBuffer, m_Name, m_Generation); }

bool AuxVertexBuffer::Build()
{
    if (m_Size <= 0) return false;
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glBufferData(GL_ARRAY_BUFFER, m_Size, nullptr, m_FlgDynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    const std::uint32_t generation = gl_detail::GetLiveGeneration();
    if (glGetError() != GL_NO_ERROR) {
        gl_detail::DeleteObject(gl_detail::GlObjectKind::kBuffer, name, generation);
        return false;
    }
    m_Name = name;
    m_Generation = generation;
    m_BuildSerial = gl_detail::NextBuildSerial();
    return true;
}

void* AuxVertexBuffer::Lock()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_LockCount;
    // m_Bytes is sized once, in the constructor, so the pointer stays good across nested locks and
    // resets.
    return m_Bytes.data();
}

void AuxVertexBuffer::Unlock()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_LockCount == 0 || --m_LockCount > 0) return;
    m_FlgPendingUpload = true;
    if (HasBuffer() && gl_detail::IsLiveContextCurrent()) Upload();
}

void AuxVertexBuffer::UploadPending()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_FlgPendingUpload && m_LockCount == 0 && HasBuffer()) Upload();
}

void AuxVertexBuffer::Upload()
{
    glBindBuffer(GL_ARRAY_BUFFER, m_Name);
    if (m_FlgDynamic) {
        // A fresh store each time, so that a draw still reading the previous
        // contents never waits for this one.
        glBufferData(GL_ARRAY_BUFFER, m_Size, m_Bytes.data(), GL_DYNAMIC_DRAW);
    } else {
        // The store made by Build is kept and overwritten whole, from offset 0 to m_Size.
        glBufferSubData(GL_ARRAY_BUFFER, 0, m_Size, m_Bytes.data());
    }
    gl_detail::ReportGlErrors("AuxVertexBuffer: vertex buffer upload");
    m_FlgPendingUpload = false;
}

void AuxVertexBuffer::OnDeviceLost()
{
    gl_detail::DeleteObject(gl_detail::GlObjectKind::kBuffer, m_Name, m_Generation);
    m_Name = 0;
}

void AuxVertexBuffer::OnDeviceReset()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (HasBuffer()) return; // never lost (the device was just made)
    // m_Bytes survives the reset but is not sent to the new buffer here; the next final unlock
    // uploads it whole.
    m_FlgPendingUpload = false;
    Build();
}

} // namespace halde::platform
