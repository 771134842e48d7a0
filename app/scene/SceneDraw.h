#pragma once

#include "app/scene/DrawMethod.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/SmallObject.h"

namespace halde {
class HdDevice;
}

namespace application {

// One drawable that a scene node (or an animation object) hands to the
// draw-order table with a priority. The table sets the draw method's shaders
// and states, then calls Execute, which issues the draw calls. A node
// usually builds its draws once in Setup and keeps them for its lifetime;
// the table holds one reference per queued submission. Game thread only.
class SceneDraw : public halde::SmallObject, public halde::HdRefCountable<SceneDraw, int> {
public:
    SceneDraw() = default;
    explicit SceneDraw(DrawMethodPtr method) : m_DrawMethod(std::move(method)) {}
    SceneDraw(const SceneDraw&) = delete;
    SceneDraw& operator=(const SceneDraw&) = delete;

    // Issues the draw calls. The device has an implementation, and the draw
    // method's state is current.
    virtual void Execute(halde::HdDevice& device) = 0;

    // Null until the owner sets it; a draw without draw method is never
    // queued.
    DrawMethod* GetDrawMethod() const noexcept { return m_DrawMethod.Get(); }
    void SetDrawMethod(DrawMethodPtr method) noexcept { m_DrawMethod = std::move(method); }

private:
    DrawMethodPtr m_DrawMethod;
};

using SceneDrawPtr = halde::HdRefCountablePtr<SceneDraw>;

} // namespace application
