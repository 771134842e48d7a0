#pragma once

#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"

namespace halde::platform {

class DeviceBase;

// A write-only vertex buffer bound as stream 0.
class VertexBufferBase : public HdRefCountable<VertexBufferBase, HdAtomicInt> {
public:
    virtual bool IsNull() const = 0;
    virtual int GetSize() const = 0;
    // The whole buffer; counted like texture locks. A dynamic buffer's first
    // lock discards its contents. Null for the placeholder.
    virtual void* Lock() = 0;
    virtual void Unlock() = 0;
    // Stream 0 from offset 0 with the stride in bytes.
    virtual void Bind(DeviceBase& device, int stride) = 0;
};

using VertexBufferPtr = HdRefCountablePtr<VertexBufferBase>;

} // namespace halde::platform
