#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "OffscreenDevice.h"
#include "app/core/Renderer.h"
#include "app/ui/GRendererTarnImpl.h"
#include "halde/HdDevice.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace application {

// The UI pixel suites' common fixture: the UI renderer on the program's
// Renderer, which owns the OpenGL device made on SDL's offscreen driver.
class OffscreenUiRendererTest : public ::testing::Test {
protected:
    // Makes the device and the renderer; false when the machine has no usable
    // OpenGL context (the caller skips).
    bool StartRenderer()
    {
        std::unique_ptr<halde::platform::DeviceImpl> made = tarn_platform_test::MakeOffscreenDevice();
        if (!made) return false;
        m_Impl = made.get();
        m_Impl->ApplyDisplayChange();
        m_Impl->CheckAndReset();
        m_Renderer = halde::MakeRefCounted<GRendererTarnImpl>(m_Owner);
        m_Owner.SetDevice(std::make_unique<halde::HdDevice>(std::move(made)));
        return true;
    }

    tarn_test::FakeRendererEnvironment m_Environment;
    application::Renderer m_Owner{m_Environment};
    halde::platform::DeviceImpl* m_Impl = nullptr;
    halde::HdRefCountablePtr<GRendererTarnImpl> m_Renderer;
};

} // namespace application
