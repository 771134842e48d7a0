/*
 * Builds the GLSL text for a shader stage and compiles it. Wrapping keeps the source's own version
 * line first, inserts a preamble that renames identifiers by macro, resets the line count, and
 * appends an epilogue whose main calls the renamed one. The uniform names inside the string
 * constants must match those in the header, because they are spelled out in both places. Compiling
 * is a separate step that takes any finished source.
 */
#include "halde/platform/GlslSource.h"

#include <vector>

#include "halde/HdDebuggerLog.h"

namespace halde::platform::gl_detail {

namespace {

constexpr std::string_view kDefaultVersion = "#version 330 core\n";

constexpr std::string_view kVertexPreamble =
    "#define c tarn_VertexConstants\n"
    "#define main tarn_VertexMain\n";

// The leading newline ends a last source line that lacks one, so that #undef starts its own line.
// Without the #undef of main, the new main would be renamed too and clash with the shader's own.
// For depth, z = 0 becomes -w and z = w stays w.
constexpr std::string_view kVertexEpilogue =
    "\n#undef c\n#undef main\n"
    "void main()\n"
    "{\n"
    "    tarn_VertexMain();\n"
    "    gl_Position.y = -gl_Position.y;\n"
    "    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n"
    "}\n";

constexpr std::string_view kPixelPreamble =
    "#define c tarn_PixelConstants\n"
    "#define main tarn_PixelMain\n"
    "layout(location = 0) out vec4 o_Colour;\n"
    "layout(location = 1) out vec4 o_Colour1;\n"
    "layout(location = 2) out vec4 o_Colour2;\n"
    "layout(location = 3) out vec4 o_Colour3;\n";

// The alpha test compares the 8-bit alpha with the 8-bit reference, as the
// fixed-function test did; compare 0 (always) is the default of the uniform.
constexpr std::string_view kPixelEpilogue =
    "\n#undef c\n#undef main\n"
    "uniform int tarn_AlphaCompare;\n"
    "uniform int tarn_AlphaRef;\n"
    "bool tarn_PassesAlphaTest(float alpha)\n"
    "{\n"
    "    int a = int(floor(clamp(alpha, 0.0, 1.0) * 255.0 + 0.5));\n"
    "    switch (tarn_AlphaCompare) {\n"
    "    case 1: return false;\n"
    "    case 2: return a == tarn_AlphaRef;\n"
    "    case 3: return a != tarn_AlphaRef;\n"
    "    case 4: return a < tarn_AlphaRef;\n"
    "    case 5: return a <= tarn_AlphaRef;\n"
    "    case 6: return a > tarn_AlphaRef;\n"
    "    case 7: return a >= tarn_AlphaRef;\n"
    "    default: return true;\n"
    "    }\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    tarn_PixelMain();\n"
    "    if (!tarn_PassesAlphaTest(o_Colour.a)) discard;\n"
    "}\n";

// The offset just past the #version line, and that line's number (1-based);
// npos when the source has none.
std::size_t FindVersionLineEnd(std::string_view source, int& lineNumber)
{
    lineNumber = 1;
    std::size_t lineStart = 0;
    while (lineStart < source.size()) {
        std::size_t lineEnd = source.find('\n', lineStart);
        // A last line without a newline ends at the end of the source, which also ends the loop.
        const std::size_t next = lineEnd == std::string_view::npos ? source.size() : lineEnd + 1;
        std::string_view line = source.substr(lineStart, next - lineStart);
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first != std::string_view::npos && line.substr(first).starts_with("#version")) return next;
        lineStart = next;
        ++lineNumber;
    }
    return std::string_view::npos;
}

} // namespace

std::string WrapShaderSource(ShaderStage stage, std::string_view source)
{
    const bool vertex = stage == ShaderStage::kVertex;
    int versionLine = 0;
    // The version line must stay ahead of the preamble, since GLSL allows only comments and white
    // space before it.
    const std::size_t bodyStart = FindVersionLineEnd(source, versionLine);
    std::string result;
    result.reserve(source.size() + 1024);
    int firstBodyLine = 1;
    if (bodyStart == std::string_view::npos) {
        result += kDefaultVersion;
    } else {
        result += source.substr(0, bodyStart);
        // A source that ends right after its version line may lack the newline, and the preamble's
        // first #define would then join that line.
        if (!result.ends_with('\n')) result += '\n';
        firstBodyLine = versionLine + 1;
    }
    result += vertex ? kVertexPreamble : kPixelPreamble;
    result += "#line " + std::to_string(firstBodyLine) + "\n";
    result += bodyStart == std::string_view::npos ? source : source.substr(bodyStart);
    result += vertex ? kVertexEpilogue : kPixelEpilogue;
    return result;
}

// The caller owns the returned name and must delete it; a shader that fails is deleted here after
// its log is read.
GLuint CompileShader(GLenum type, const std::string& source, const char* what)
{
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    const GLint length = static_cast<GLint>(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE) return shader;
    GLint logLength = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
    // At least one zeroed byte is kept, so the log prints as an empty string when the driver
    // reports a length of 0.
    std::vector<char> log(static_cast<std::size_t>(logLength > 0 ? logLength : 1), '\0');
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    DebugLogPrintf("> DeviceImpl: %s shader does not compile:\n%s\n", what, log.data());
    glDeleteShader(shader);
    return 0;
}

} // namespace halde::platform::gl_detail
