#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include <epoxy/gl.h>

namespace halde::platform::gl_detail {

class GlShaderObject;

inline constexpr int kConstantRegisterCount = 256;
inline constexpr int kTextureStageCount = 8;

// One linked pair of a vertex and a pixel stage, with what the device last
// uploaded into it: programs keep their own uniforms, while the device's
// registers are shared by all of them.
struct GlProgram {
    GLuint m_Name = 0; // 0 when the pair does not link
    std::uint32_t m_Generation = 0;
    // Locations of c[0] to c[255] of the vertex (0) and pixel (1) stage.
    std::array<std::array<GLint, kConstantRegisterCount>, 2> m_ConstantLocations{};
    GLint m_AlphaCompareLocation = -1;
    GLint m_AlphaRefLocation = -1;
    // The register generation of each stage the program has seen.
    std::array<std::uint64_t, 2> m_SeenGeneration{};
    int m_AlphaCompare = 0;
    int m_AlphaRef = 0;
};

// Programs by the serials of their two stages, linked on first use. Stages
// may die on any thread; programs are used on the thread that holds the
// graphics context.
class GlProgramCache {
public:
    static GlProgramCache& GetInstance();

    // The program of the pair, linked now when it is new; the entry stays
    // valid while both stages live.
    GlProgram& GetProgram(const GlShaderObject& vertex, const GlShaderObject& pixel);
    // Deletes the programs that use the stage.
    void ForgetShader(std::uint64_t serial);
    // Forgets every program (the device is going away).
    void Clear();
    int GetProgramCount();

private:
    std::mutex m_Mutex;
    std::map<std::pair<std::uint64_t, std::uint64_t>, GlProgram> m_Programs;
};

} // namespace halde::platform::gl_detail
