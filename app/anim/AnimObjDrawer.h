#pragma once

#include <utility>

#include "app/anim/AnimObj.h"
#include "app/scene/DrawMethod.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/SmallObject.h"

namespace application {

// One image an object's current cell set, with the draw method and pass
// value the hook chose for it. The object keeps its draws from one stepped
// frame to the next, so a frozen object still shows them. Drawing it comes
// with the objects' drawing.
class AnimObj::Drawer final : public halde::HdRefCountable<Drawer, int>, public halde::SmallObject {
public:
    Drawer(int imageIndex, halde::HdRefCountablePtr<DrawMethod> method, int pass)
        : m_ImageIndex(imageIndex), m_Method(std::move(method)), m_Pass(pass)
    {
    }

    int GetImageIndex() const noexcept { return m_ImageIndex; }
    const halde::HdRefCountablePtr<DrawMethod>& GetMethod() const noexcept { return m_Method; }
    int GetPass() const noexcept { return m_Pass; }

private:
    int m_ImageIndex;
    halde::HdRefCountablePtr<DrawMethod> m_Method;
    int m_Pass;
};

} // namespace application
