#pragma once

#include <cstdint>

#include <epoxy/gl.h>

namespace halde::platform::gl_detail {

// One compiled OpenGL shader stage with a serial number that names it in the
// program cache. Deleting it forgets the programs linked from it.
class GlShaderObject {
public:
    GlShaderObject(GLuint name, std::uint32_t generation);
    ~GlShaderObject();
    GlShaderObject(const GlShaderObject&) = delete;
    GlShaderObject& operator=(const GlShaderObject&) = delete;

    GLuint GetName() const { return m_Name; }
    std::uint64_t GetSerial() const { return m_Serial; }

private:
    GLuint m_Name;
    std::uint32_t m_Generation;
    std::uint64_t m_Serial;
};

} // namespace halde::platform::gl_detail
