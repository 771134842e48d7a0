/*
 * Ties a compiled shader's lifetime to the program cache: construction takes a serial, and
 * destruction forgets the programs linked from it before deleting the GL name.
 */
#include "halde/platform/GlShaderObject.h"

#include "halde/platform/GlContext.h"
#include "halde/platform/GlProgramCache.h"

namespace halde::platform::gl_detail {

GlShaderObject::GlShaderObject(GLuint name, std::uint32_t generation)
    : m_Name(name), m_Generation(generation), m_Serial(NextBuildSerial())
{
}

GlShaderObject::~GlShaderObject()
{
    GlProgramCache::GetInstance().ForgetShader(m_Serial);
    DeleteObject(GlObjectKind::kShader, m_Name, m_Generation);
}

} // namespace halde::platform::gl_detail
