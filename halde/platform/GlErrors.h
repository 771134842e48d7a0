#pragma once

#include <epoxy/gl.h>

namespace halde::platform::gl_detail {

// Logs every OpenGL error pending in the context current on this thread as
// "> where: OpenGL error NAME (0xCODE)"; true when there was one. Called
// right after the operation that where names, so that the error is reported
// against it (OpenGL keeps error flags until asked).
bool ReportGlErrors(const char* where);

// The name of an OpenGL error code ("GL_INVALID_VALUE"), or "unknown".
const char* GetGlErrorName(GLenum error);

} // namespace halde::platform::gl_detail
