#pragma once

#include "halde/SmallObject.h"

namespace halde {
class HdDevice;
}

namespace application {

// A one-shot task that needs the device. Posted through Renderer::Call; its
// owner (the caller, then the task queue) deletes it after it ran.
class RendererCallable : public halde::SmallObject {
public:
    virtual ~RendererCallable() = default;
    virtual void Call(halde::HdDevice* device) = 0;
};

// A task made from any callable taking the device.
template <class Fn>
class RendererLambdaCallable final : public RendererCallable {
public:
    explicit RendererLambdaCallable(Fn fn) : m_Fn(std::move(fn)) {}
    void Call(halde::HdDevice* device) override { m_Fn(device); }

private:
    Fn m_Fn;
};

template <class Fn>
RendererCallable* MakeRendererCallable(Fn fn)
{
    return new RendererLambdaCallable<Fn>(std::move(fn));
}

} // namespace application
