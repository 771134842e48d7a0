/*
 * Builds the off-screen frame and copies it to the back buffer as a textured quad. Create makes
 * the target, the quad's buffer and the copy program, or gives up as a whole. For each copy,
 * UpdateQuad has to shape the vertices before DrawCopy uploads and draws them; it rewrites them
 * only when the back buffer's size or the vertex buffer's build serial differs from the remembered
 * one.
 */
#include "halde/platform/FrameTarget.h"

#include <cstring>
#include <string>

#include "halde/HdDebuggerLog.h"
#include "halde/platform/GlContext.h"
#include "halde/platform/GlslSource.h"
#include "halde/platform/LetterboxQuad.h"

namespace halde::platform {

namespace {

// Plain OpenGL conventions: these are not wrapped like the program's own
// shaders.
constexpr const char* kCopyVertexShader = R"(#version 330 core
layout(location = 0) in vec2 a_Position;
layout(location = 1) in vec2 a_TexCoord;
out vec2 v_TexCoord;
void main()
{
    v_TexCoord = a_TexCoord;
    gl_Position = vec4(a_Position, 0.0, 1.0);
}
)";

constexpr const char* kCopyPixelShader = R"(#version 330 core
uniform sampler2D s0;
in vec2 v_TexCoord;
out vec4 o_Colour;
void main()
{
    o_Colour = vec4(texture(s0, v_TexCoord).rgb, 1.0);
}
)";

constexpr int kQuadBytes = 4 * sizeof(LetterboxVertex);

// Returns 0 when either shader fails to compile or the pair fails to link, with nothing left
// behind in OpenGL.
GLuint BuildCopyProgram()
{
    const GLuint vertex = gl_detail::CompileShader(GL_VERTEX_SHADER, kCopyVertexShader, "frame copy vertex");
    const GLuint pixel = gl_detail::CompileShader(GL_FRAGMENT_SHADER, kCopyPixelShader, "frame copy pixel");
    GLuint program = 0;
    if (vertex != 0 && pixel != 0) {
        program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, pixel);
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            glDeleteProgram(program);
            program = 0;
        }
    }
    // Deleting an attached shader only marks it; OpenGL frees it together with the program, so
    // this is right after a successful link too.
    if (vertex != 0) glDeleteShader(vertex);
    if (pixel != 0) glDeleteShader(pixel);
    if (program != 0) {
        // A sampler uniform can only be set on the program in use, so the caller's program is put
        // back afterwards.
        GLint previous = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "s0"), 0);
        glUseProgram(static_cast<GLuint>(previous));
    }
    return program;
}

} // namespace

std::unique_ptr<FrameTarget> FrameTarget::Create(int width, int height, int colourFormat, int depthFormat)
{
    std::unique_ptr<FrameTarget> frame(new FrameTarget);
    frame->m_Target = HdRefCountablePtr<RenderTargetImpl>(
        new RenderTargetImpl(width, height, 1, colourFormat, depthFormat), kAdoptRef);
    if (frame->m_Target->IsNull()) {
        DebugLogPrintf("> DeviceImpl: the %dx%d frame target of format %d/%d cannot be made\n", width, height,
                       colourFormat, depthFormat);
        return nullptr;
    }
    frame->m_Quad = AuxVertexBuffer::Create(kQuadBytes, true);
    frame->m_Program = BuildCopyProgram();
    // Recorded before the check below, because a failed return destroys the frame and its
    // destructor needs the generation to delete a program that did build.
    frame->m_Generation = gl_detail::GetLiveGeneration();
    if (!frame->m_Quad->HasBuffer() || frame->m_Program == 0) {
        DebugLogPrintf("> DeviceImpl: the frame copy cannot be built\n");
        return nullptr;
    }
    return frame;
}

// May run on a thread without the context: DeleteObject then queues the program, and it ignores
// the name 0 of a half-built frame.
FrameTarget::~FrameTarget() { gl_detail::DeleteObject(gl_detail::GlObjectKind::kProgram, m_Program, m_Generation); }

void FrameTarget::UpdateQuad(int backBufferWidth, int backBufferHeight)
{
    if (backBufferWidth == m_QuadWidth && backBufferHeight == m_QuadHeight &&
        m_Quad->GetBuildSerial() == m_QuadSerial) {
        return;
    }
    const auto quad = MakeLetterboxQuad(m_Target->GetWidth(), m_Target->GetHeight(), backBufferWidth, backBufferHeight);
    std::memcpy(m_Quad->Lock(), quad.data(), kQuadBytes);
    m_Quad->Unlock();
    m_QuadWidth = backBufferWidth;
    m_QuadHeight = backBufferHeight;
    // Read after the write, so that the serial belongs to the buffer just filled; a later rebuild
    // changes it and forces a new fill.
    m_QuadSerial = m_Quad->GetBuildSerial();
}

void FrameTarget::DrawCopy()
{
    m_Quad->UploadPending();
    glUseProgram(m_Program);
    glBindBuffer(GL_ARRAY_BUFFER, m_Quad->GetName());
    // Arrays left enabled by earlier draws would still be read by this one, so they are all turned
    // off before the two used here. They are not restored afterwards.
    for (GLuint attribute = 0; attribute < 16; ++attribute) glDisableVertexAttribArray(attribute);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(LetterboxVertex), nullptr);
    // Texture coordinates follow the two position floats, 8 bytes into each vertex.
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(LetterboxVertex),
                          reinterpret_cast<const void*>(2 * sizeof(float)));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

} // namespace halde::platform
