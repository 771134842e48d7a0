#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "halde/HdDeviceTypes.h"
#include "halde/HdMatrix4.h"
#include "halde/platform/DeviceImpl.h"

namespace tarn_platform_test {

// Makes the OpenGL device on SDL's offscreen video driver (EGL on Mesa),
// which needs no display; null when the machine has no usable context.
// The window (and so the back buffer) is width by height.
std::unique_ptr<halde::platform::DeviceImpl> MakeOffscreenDevice(int displayMode = halde::kDisplayModeWindow,
                                                                 int width = 1280, int height = 720);

// Every device made here reports its OpenGL errors through the driver's debug
// output (where the driver has it) into one list for the whole process.
// Fixtures call ExpectNoGlErrors at the end of each test: it fails the test
// for each error reported since the last call, and for an error glGetError
// still holds when the calling thread holds the context.
void ExpectNoGlErrors();

// While it lives, OpenGL errors are expected (a test that makes OpenGL
// refuse something on purpose); they are forgotten when it goes.
class ExpectedGlErrors {
public:
    ExpectedGlErrors();
    ~ExpectedGlErrors();
    ExpectedGlErrors(const ExpectedGlErrors&) = delete;
    ExpectedGlErrors& operator=(const ExpectedGlErrors&) = delete;
};

// Applies a window-size request and runs the reset it causes. (The offscreen
// driver keeps the drawing surface of the size the window was made with.)
void ResizeBackBuffer(halde::platform::DeviceImpl& device, int width, int height);

// Shaders in the program's conventions: positions are transformed by the
// matrix in vertex registers c0-c3; the colour comes from pixel register c0,
// or from stage 0 sampled at the texture coordinate.
extern const char* const kTransformVertexShader;
extern const char* const kConstantColourPixelShader;
extern const char* const kTexturePixelShader;

struct TestVertex {
    float m_X, m_Y, m_Z, m_W; // Direct3D clip space
    float m_U, m_V;
};

struct Rgba {
    std::uint8_t r, g, b, a;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};
std::ostream& operator<<(std::ostream& stream, const Rgba& colour);

// Draws quads and triangles with the test shaders.
class TestDrawer {
public:
    explicit TestDrawer(halde::platform::DeviceImpl& device);

    // A quad from (left, top) to (right, bottom) in clip space at depth z,
    // texture coordinates 0..1 from its top-left corner.
    void DrawQuad(float left, float top, float right, float bottom, float z = 0.0f);
    void DrawQuadInColour(const std::array<float, 4>& colour, float left = -1.0f, float top = 1.0f,
                          float right = 1.0f, float bottom = -1.0f, float z = 0.0f);
    void DrawTexturedQuad(halde::platform::TextureBase& texture, float left = -1.0f, float top = 1.0f,
                          float right = 1.0f, float bottom = -1.0f);
    // One triangle given in clip space (its winding as given).
    void DrawTriangle(const std::array<std::array<float, 2>, 3>& corners, const std::array<float, 4>& colour);
    void SetMatrix(const halde::HdMatrix4& matrix);
    halde::platform::VertexBufferBase* GetBuffer() const { return m_Buffer.Get(); }
    // The result of the last draw.
    int GetLastResult() const { return m_LastResult; }

private:
    void Draw(const std::vector<TestVertex>& vertices, int kind);

    halde::platform::DeviceImpl& m_Device;
    halde::platform::ShaderPtr m_VertexShader;
    halde::platform::ShaderPtr m_ColourShader;
    halde::platform::ShaderPtr m_TextureShader;
    halde::platform::VertexBufferPtr m_Buffer;
    int m_LastResult = halde::kDeviceResultOk;
};

// The pixel at (x, y) from the top-left of render target 0.
Rgba ReadTargetPixel(halde::platform::DeviceImpl& device, int x, int y);

// 8-bit colour components as floats.
std::array<float, 4> ToFloats(Rgba colour);

} // namespace tarn_platform_test
