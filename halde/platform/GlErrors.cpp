/*
 * Drains OpenGL's pending error flags into the debug log, each with its name and code, up to a
 * fixed count per call.
 */
#include "halde/platform/GlErrors.h"

#include "halde/HdDebuggerLog.h"

namespace halde::platform::gl_detail {

namespace {

// A lost context may answer an error for ever; a few reports say enough.
constexpr int kMaxErrorsReported = 8;

} // namespace

const char* GetGlErrorName(GLenum error)
{
    switch (error) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return "unknown";
    }
}

bool ReportGlErrors(const char* where)
{
    bool any = false;
    for (int count = 0; count < kMaxErrorsReported; ++count) {
        // Each call returns one flag and clears it, so the loop ends once none is left; whatever
        // is pending after eight reports waits for the next call.
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR) break;
        DebugLogPrintf("> %s: OpenGL error %s (0x%04X)\n", where, GetGlErrorName(error), static_cast<unsigned>(error));
        any = true;
    }
    return any;
}

} // namespace halde::platform::gl_detail
