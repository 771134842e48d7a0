#pragma once

#include <string>
#include <string_view>

#include <epoxy/gl.h>

namespace halde::platform::gl_detail {

enum class ShaderStage { kVertex, kPixel };

// Wraps a shader written in the program's conventions (see ShaderBase) into
// GLSL that OpenGL compiles:
// - after the #version line (added when missing) each stage renames its
//   `c` registers (so the two stages' arrays stay apart) and its `main`,
//   the pixel stage declares o_Colour to o_Colour3, and a #line directive
//   keeps the compiler's line numbers those of the file;
// - a new main calls the shader's own and then, in the vertex stage, turns
//   Direct3D clip space into OpenGL's (y negated, so that row 0 of every
//   target is the top; depth 0..1 to -w..w), in the pixel stage applies the
//   alpha test to o_Colour.
std::string WrapShaderSource(ShaderStage stage, std::string_view source);

// The uniform names the wrapped stages use.
inline constexpr const char* kVertexConstantsName = "tarn_VertexConstants";
inline constexpr const char* kPixelConstantsName = "tarn_PixelConstants";
inline constexpr const char* kAlphaCompareName = "tarn_AlphaCompare";
inline constexpr const char* kAlphaRefName = "tarn_AlphaRef";

// Compiles one stage; 0 (with the compiler's log in the debug log) on failure.
GLuint CompileShader(GLenum type, const std::string& source, const char* what);

} // namespace halde::platform::gl_detail
