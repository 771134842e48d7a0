#pragma once

#include <epoxy/gl.h>

namespace halde::platform::gl_detail {

// OpenGL values of the fields of the state words. A field outside its table
// takes the table's first entry.
GLenum GetCompareFunction(int compare);
GLenum GetStencilOperation(int operation);
GLenum GetBlendFactor(int factor);
GLenum GetBlendEquation(int operation);
GLint GetMagFilter(int filter);
GLint GetMinFilter(int filter);
GLint GetAddressMode(int address);

} // namespace halde::platform::gl_detail
