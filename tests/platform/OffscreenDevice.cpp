/*
 * Gives the platform tests a real OpenGL device without a display, simple drawing and pixel
 * reading, and a process-wide list of OpenGL errors. MakeOffscreenDevice creates the device and
 * hooks the driver's debug output, whose callback adds to the list under a mutex. ExpectNoGlErrors
 * empties the list into test failures, while a live ExpectedGlErrors keeps new entries out.
 * TestDrawer holds its shaders and one vertex buffer, and its drawing methods choose the pixel
 * shader before they pass vertices to Draw.
 */
#include "OffscreenDevice.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "halde/platform/GlContext.h"
#include "halde/platform/GlErrors.h"
#include "halde/platform/VertexFormatBuilder.h"

namespace tarn_platform_test {

using halde::platform::DeviceImpl;

// Each register is scaled by one component of the position, so c0 to c3 hold the images of the x,
// y, z and w axes. The fixed locations 0 and 7 have to agree with the attributes the device
// assigns to position and first texture coordinate.
const char* const kTransformVertexShader = R"(#version 330 core
layout(location = 0) in vec4 position;
layout(location = 7) in vec2 texcoord0;
uniform vec4 c[256];
out vec2 v_TexCoord;
void main()
{
    gl_Position = position.x * c[0] + position.y * c[1] + position.z * c[2] + position.w * c[3];
    v_TexCoord = texcoord0;
}
)";

// The text uses o_Colour without declaring it, so the device has to add the declaration before
// compiling. The same holds for the texture shader below.
const char* const kConstantColourPixelShader = R"(#version 330 core
uniform vec4 c[256];
void main()
{
    o_Colour = c[0];
}
)";

const char* const kTexturePixelShader = R"(#version 330 core
uniform sampler2D s0;
in vec2 v_TexCoord;
void main()
{
    o_Colour = texture(s0, v_TexCoord);
}
)";

namespace {

struct GlErrorRecord {
    std::mutex m_Mutex;
    std::vector<std::string> m_Errors;
    // A count rather than a flag, so that scopes may nest: errors are recorded again when the last
    // one ends.
    int m_ExpectedScopes = 0;
};

GlErrorRecord& GetGlErrorRecord()
{
    // Built on first use and shared by all devices in the process, so an error reported late by
    // one test can surface in the next.
    static GlErrorRecord record;
    return record;
}

void RecordGlError(std::string text)
{
    GlErrorRecord& record = GetGlErrorRecord();
    std::lock_guard<std::mutex> lock(record.m_Mutex);
    if (record.m_ExpectedScopes == 0) record.m_Errors.push_back(std::move(text));
}

// Errors of OpenGL calls only: a shader that does not compile is a failure
// the device reports itself (its compiler log).
void GLAPIENTRY OnDebugMessage(GLenum source, GLenum type, GLuint id, GLenum, GLsizei length, const GLchar* message,
                               const void*)
{
    if (type != GL_DEBUG_TYPE_ERROR || source != GL_DEBUG_SOURCE_API) return;
    std::string text = "OpenGL error " + std::to_string(id) + ": ";
    // OpenGL passes a negative length for a message that ends in a null character.
    text.append(message, length >= 0 ? static_cast<std::size_t>(length) : std::strlen(message));
    RecordGlError(std::move(text));
}

// Errors are reported on the thread of the call that caused them, so that
// the debug output names the call's moment.
void WatchGlErrors()
{
    // Debug output is part of OpenGL from 4.3 and otherwise needs the extension. Without either,
    // errors are noticed only through the glGetError loop in ExpectNoGlErrors.
    if (epoxy_gl_version() < 43 && !epoxy_has_gl_extension("GL_KHR_debug")) return;
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(OnDebugMessage, nullptr);
    glDebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 0, nullptr, GL_TRUE);
}

// SDL unloads the OpenGL driver stack when video stops; the leak checker at
// exit could then not name the libraries whose memory it finds, and the
// suppressions for the driver could not match. Every library loaded now stays.
int PinLoadedLibrary(dl_phdr_info* info, std::size_t, void*)
{
    // RTLD_NOLOAD opens nothing new, it finds the library already in memory, and RTLD_NODELETE
    // then marks it to stay. Entries without a name, such as the main program, are skipped.
    if (info->dlpi_name && info->dlpi_name[0] != '\0') dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    // Any other value would stop the walk over the libraries.
    return 0;
}

} // namespace

std::unique_ptr<DeviceImpl> MakeOffscreenDevice(int displayMode, int width, int height)
{
    // Set before SDL starts, so that ctest needs no environment of its own.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    halde::HdDeviceDesc desc;
    desc.m_WindowTitle = "TARN test";
    desc.m_DisplayWidth = 1280;
    desc.m_DisplayHeight = 720;
    desc.m_WindowWidth = width;
    desc.m_WindowHeight = height;
    desc.m_DisplayMode = displayMode;
    std::unique_ptr<DeviceImpl> device = DeviceImpl::Create(desc);
    // Runs after the creation, because that is what loads the driver's libraries.
    dl_iterate_phdr(PinLoadedLibrary, nullptr);
    if (device) WatchGlErrors();
    return device;
}

void ExpectNoGlErrors()
{
    if (halde::platform::gl_detail::IsLiveContextCurrent()) {
        // OpenGL can hold several error flags and returns one per call, so the loop runs until
        // none is left.
        for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
            RecordGlError("OpenGL error left pending: " +
                          std::string(halde::platform::gl_detail::GetGlErrorName(error)));
        }
    }
    std::vector<std::string> errors;
    {
        GlErrorRecord& record = GetGlErrorRecord();
        std::lock_guard<std::mutex> lock(record.m_Mutex);
        // Swapping under the lock leaves the list empty for the next test and lets the failures be
        // reported without holding the mutex.
        errors.swap(record.m_Errors);
    }
    for (const std::string& error : errors) ADD_FAILURE() << error;
}

ExpectedGlErrors::ExpectedGlErrors()
{
    GlErrorRecord& record = GetGlErrorRecord();
    std::lock_guard<std::mutex> lock(record.m_Mutex);
    ++record.m_ExpectedScopes;
}

ExpectedGlErrors::~ExpectedGlErrors()
{
    // What the refused calls left in glGetError goes with them.
    if (halde::platform::gl_detail::IsLiveContextCurrent()) {
        // Drained before the count goes down, so that these errors are not left for a later
        // ExpectNoGlErrors to find.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    GlErrorRecord& record = GetGlErrorRecord();
    std::lock_guard<std::mutex> lock(record.m_Mutex);
    --record.m_ExpectedScopes;
}

void ResizeBackBuffer(DeviceImpl& device, int width, int height)
{
    device.RequestWindowSize(width, height);
    device.ApplyDisplayChange();
    // The result is dropped, so a reset that did not happen shows only in what the caller checks
    // next.
    device.CheckAndReset();
}

std::ostream& operator<<(std::ostream& stream, const Rgba& colour)
{
    // Without the casts the 8-bit components would print as characters.
    return stream << "(" << int(colour.r) << ", " << int(colour.g) << ", " << int(colour.b) << ", " << int(colour.a)
                  << ")";
}

TestDrawer::TestDrawer(DeviceImpl& device) : m_Device(device)
{
    halde::platform::VertexFormatBuilder format;
    // Four floats and two floats make 24 bytes, in the same order as the members of TestVertex. A
    // change to one needs the same change to the other.
    format.Add(halde::kVertexFloat4, halde::kSemanticPosition).Add(halde::kVertexFloat2, halde::kSemanticTexCoord0);
    m_VertexShader = device.CreateVertexShader(format.GetElements(), kTransformVertexShader);
    m_ColourShader = device.CreatePixelShader(kConstantColourPixelShader);
    m_TextureShader = device.CreatePixelShader(kTexturePixelShader);
    // Room for 64 vertices, 1536 bytes. Draw copies what it is given without comparing sizes, so
    // callers must stay within this; a quad uses 4 and a triangle 3.
    m_Buffer = device.CreateDynamicVertexBuffer(64 * sizeof(TestVertex));
    // Until a caller sets another matrix, positions reach clip space unchanged.
    SetMatrix(halde::HdMatrix4::Identity());
}

void TestDrawer::SetMatrix(const halde::HdMatrix4& matrix) { m_Device.SetVertexShaderMatrices(0, matrix.GetData(), 1); }

void TestDrawer::Draw(const std::vector<TestVertex>& vertices, int kind)
{
    // Each draw overwrites the buffer from its start, which is why the first vertex drawn is 0.
    // The pixel shader is not set here: a direct DrawQuad uses whichever one is bound.
    std::memcpy(m_Buffer->Lock(), vertices.data(), vertices.size() * sizeof(TestVertex));
    m_Buffer->Unlock();
    m_Device.SetVertexShader(m_VertexShader.Get());
    m_Device.SetVertexBuffer(m_Buffer.Get(), sizeof(TestVertex));
    m_LastResult = m_Device.DrawPrimitive(kind, 0, static_cast<int>(vertices.size()));
}

void TestDrawer::DrawQuad(float left, float top, float right, float bottom, float z)
{
    // Strip order: the first triangle is top left, top right, bottom left, and the second shares
    // its last two corners. V grows downwards.
    Draw({{left, top, z, 1.0f, 0.0f, 0.0f},
          {right, top, z, 1.0f, 1.0f, 0.0f},
          {left, bottom, z, 1.0f, 0.0f, 1.0f},
          {right, bottom, z, 1.0f, 1.0f, 1.0f}},
         halde::kPrimitiveTriangleStrip);
}

void TestDrawer::DrawQuadInColour(const std::array<float, 4>& colour, float left, float top, float right, float bottom,
                                  float z)
{
    m_Device.SetPixelShaderConstants(0, colour.data(), 1);
    m_Device.SetPixelShader(m_ColourShader.Get());
    DrawQuad(left, top, right, bottom, z);
}

void TestDrawer::DrawTexturedQuad(halde::platform::TextureBase& texture, float left, float top, float right,
                                  float bottom)
{
    // Stage 0 is what s0 samples. The texture stays bound after the draw.
    m_Device.SetTexture(0, &texture);
    m_Device.SetPixelShader(m_TextureShader.Get());
    DrawQuad(left, top, right, bottom);
}

void TestDrawer::DrawTriangle(const std::array<std::array<float, 2>, 3>& corners, const std::array<float, 4>& colour)
{
    m_Device.SetPixelShaderConstants(0, colour.data(), 1);
    m_Device.SetPixelShader(m_ColourShader.Get());
    std::vector<TestVertex> vertices;
    // The colour shader does not read texture coordinates, so they stay zero.
    for (const auto& corner : corners) vertices.push_back({corner[0], corner[1], 0.0f, 1.0f, 0.0f, 0.0f});
    Draw(vertices, halde::kPrimitiveTriangleList);
}

Rgba ReadTargetPixel(DeviceImpl& device, int x, int y)
{
    const std::vector<std::uint8_t> pixel = device.ReadTargetPixels(x, y, 1, 1);
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

std::array<float, 4> ToFloats(Rgba colour)
{
    return {colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f};
}

} // namespace tarn_platform_test
