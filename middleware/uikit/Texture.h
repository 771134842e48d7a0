#pragma once

#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"

namespace middleware::uikit {

class Renderer;

// A texture the program's renderer makes for the kit. Reference counted; the
// kit may release textures on any thread.
class Texture : public halde::HdRefCountable<Texture, halde::HdAtomicInt> {
public:
    // Kinds of change told to change handlers.
    enum ChangeKind : int { kChangeDataLost = 0, kChangeDeviceReset = 1, kChangeRendererReleased = 2 };

    // Told when the texture's contents change; asked to fill it again after
    // a device reset.
    class ChangeHandler {
    public:
        virtual ~ChangeHandler() = default;
        virtual void OnChange(Renderer* renderer, int kind) = 0;
        virtual bool Recreate(Renderer* renderer) = 0;
    };

    virtual Renderer* GetRenderer() const = 0;
    virtual bool IsDataValid() const = 0;
    virtual void AddChangeHandler(ChangeHandler* handler) = 0;
    virtual void RemoveChangeHandler(ChangeHandler* handler) = 0;
};

} // namespace middleware::uikit
