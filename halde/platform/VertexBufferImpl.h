/*
 * Forwards size, locking and binding to a reference-counted buffer object that may itself hold no
 * buffer.
 */
#pragma once

#include "halde/platform/AuxVertexBuffer.h"
#include "halde/platform/VertexBufferBase.h"

namespace halde::platform {

// A vertex buffer as drawing code holds it.
class VertexBufferImpl final : public VertexBufferBase {
public:
    explicit VertexBufferImpl(AuxVertexBufferPtr buffer) : m_Buffer(std::move(buffer)) {}

    // The pointer must be set even for a null buffer: null means that the object behind it holds
    // no buffer, and the size is then 0.
    bool IsNull() const override { return !m_Buffer->HasBuffer(); }
    int GetSize() const override { return m_Buffer->HasBuffer() ? m_Buffer->GetSize() : 0; }
    void* Lock() override { return m_Buffer->Lock(); }
    void Unlock() override { m_Buffer->Unlock(); }
    void Bind(DeviceBase& device, int stride) override;

    AuxVertexBuffer& GetAuxBuffer() const { return *m_Buffer; }

private:
    AuxVertexBufferPtr m_Buffer;
};

} // namespace halde::platform
