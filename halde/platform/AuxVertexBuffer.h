#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include <epoxy/gl.h>

#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/platform/AuxDeviceLostTrackable.h"

namespace halde::platform {

// One OpenGL vertex buffer. Locking hands out a copy of the whole buffer;
// the last unlock uploads it (at once on the thread that holds the context,
// otherwise at the next bind). Dynamic buffers are tracked for device loss
// and rebuilt with undefined contents after a reset.
class AuxVertexBuffer final : public AuxDeviceLostTrackable,
                              public HdRefCountable<AuxVertexBuffer, HdAtomicInt> {
public:
    static HdRefCountablePtr<AuxVertexBuffer> Create(int size, bool dynamic);
    ~AuxVertexBuffer() override;

    bool HasBuffer() const { return m_Name != 0; }
    GLuint GetName() const { return m_Name; }
    // Changes whenever the OpenGL object is built again.
    std::uint64_t GetBuildSerial() const { return m_BuildSerial; }
    int GetSize() const { return m_Size; }
    bool IsDynamic() const { return m_FlgDynamic; }

    void* Lock();
    void Unlock();
    void UploadPending();

    void OnDeviceLost() override;
    void OnDeviceReset() override;

protected:
    // Leaves the device-lost list before destruction begins, then deletes
    // the whole object, whichever base's pointer released it last.
    void Dispose() override
    {
        StopTrackingDeviceLoss();
        delete this;
    }

private:
    AuxVertexBuffer(int size, bool dynamic);
    bool Build();
    void Upload();

    const int m_Size;
    const bool m_FlgDynamic;
    GLuint m_Name = 0;
    std::uint32_t m_Generation = 0;
    std::uint64_t m_BuildSerial = 0;

    std::mutex m_Mutex;
    int m_LockCount = 0;
    bool m_FlgPendingUpload = false;
    std::vector<std::uint8_t> m_Bytes;
};

using AuxVertexBufferPtr = HdRefCountablePtr<AuxVertexBuffer>;

} // namespace halde::platform
