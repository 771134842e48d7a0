/*
 * Links vertex and pixel shaders into programs on first use and keeps them by the pair of shader
 * serials. GetProgram looks a pair up and has Link fill a new entry with the program's name,
 * generation and uniform locations, so that draws need not ask OpenGL again. ForgetShader and
 * Clear drop entries and pass their programs to DeleteObject. One mutex guards the map in all of
 * these.
 */
#include "halde/platform/GlProgramCache.h"

#include <string>
#include <vector>

#include "halde/HdDebuggerLog.h"
#include "halde/platform/GlContext.h"
#include "halde/platform/GlShaderObject.h"
#include "halde/platform/GlslSource.h"

namespace halde::platform::gl_detail {

namespace {

void FindLocations(GLuint program, const char* arrayName, std::array<GLint, kConstantRegisterCount>& locations)
{
    // An element the linked program does not use gets location -1, which OpenGL's uniform calls
    // silently ignore.
    for (int index = 0; index < kConstantRegisterCount; ++index) {
        const std::string name = std::string(arrayName) + "[" + std::to_string(index) + "]";
        locations[index] = glGetUniformLocation(program, name.c_str());
    }
}

void Link(GlProgram& entry, GLuint vertex, GLuint pixel)
{
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, pixel);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        GLint logLength = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
        // Holds at least one zero byte, so the log line prints a terminated string even when the
        // driver gives no text.
        std::vector<char> log(static_cast<std::size_t>(logLength > 0 ? logLength : 1), '\0');
        glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
        DebugLogPrintf("> DeviceImpl: shader pair does not link:\n%s\n", log.data());
        glDeleteProgram(program);
        return;
    }
    // Once detached, a shader its owner deletes is freed at once instead of living on with the
    // program.
    glDetachShader(program, vertex);
    glDetachShader(program, pixel);

    entry.m_Name = program;
    entry.m_Generation = GetLiveGeneration();
    FindLocations(program, kVertexConstantsName, entry.m_ConstantLocations[0]);
    FindLocations(program, kPixelConstantsName, entry.m_ConstantLocations[1]);
    entry.m_AlphaCompareLocation = glGetUniformLocation(program, kAlphaCompareName);
    entry.m_AlphaRefLocation = glGetUniformLocation(program, kAlphaRefName);

    // Samplers are named by stage: s0 samples texture stage 0.
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program);
    for (int stage = 0; stage < kTextureStageCount; ++stage) {
        // The name has room for one digit, so stages must stay within 0 to 9.
        const char name[3] = {'s', static_cast<char>('0' + stage), '\0'};
        const GLint location = glGetUniformLocation(program, name);
        if (location >= 0) glUniform1i(location, stage);
    }
    glUseProgram(static_cast<GLuint>(previous));
}

} // namespace

GlProgramCache& GlProgramCache::GetInstance()
{
    // Lives for the whole process: shader stages held by statics may die
    // after every other static.
    static auto* instance = new GlProgramCache;
    return *instance;
}

GlProgram& GlProgramCache::GetProgram(const GlShaderObject& vertex, const GlShaderObject& pixel)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto [found, inserted] = m_Programs.try_emplace({vertex.GetSerial(), pixel.GetSerial()});
    // Needs the context current on this thread. A pair that fails to link keeps its entry, so it
    // is neither linked nor logged again on later calls. The returned reference is used outside
    // the lock and ends when ForgetShader or Clear erases the entry.
    if (inserted) Link(found->second, vertex.GetName(), pixel.GetName());
    return found->second;
}

void GlProgramCache::ForgetShader(std::uint64_t serial)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (auto entry = m_Programs.begin(); entry != m_Programs.end();) {
        // A shader may belong to several pairs, on either side, so the whole map is searched;
        // erase already yields the next entry.
        if (entry->first.first == serial || entry->first.second == serial) {
            DeleteObject(GlObjectKind::kProgram, entry->second.m_Name, entry->second.m_Generation);
            entry = m_Programs.erase(entry);
        } else {
            ++entry;
        }
    }
}

void GlProgramCache::Clear()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (auto& [key, program] : m_Programs) DeleteObject(GlObjectKind::kProgram, program.m_Name, program.m_Generation);
    m_Programs.clear();
}

int GlProgramCache::GetProgramCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Pairs that failed to link are counted too.
    return static_cast<int>(m_Programs.size());
}

} // namespace halde::platform::gl_detail
