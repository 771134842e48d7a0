/*
 * Builds the GLSL text of the UI programs on request and describes the vertex bytes that each
 * vertex program reads. A source is put together from fixed pieces: the version line, a comment
 * line with the program's number, a head that opens main, a body picked by that number, and a
 * closing tail. Programs count from 1 while the tables count from 0, so table lookups subtract
 * one. The functions keep no state, and a number out of range gives an empty or sentinel result
 * instead of a table read.
 */
#include "app/ui/GRendererTarnShaders.h"

#include <array>

namespace application::ui_shaders {

namespace {

using halde::HdVertexElement;

constexpr HdVertexElement Element(int offset, int kind, int semantic)
{
    return {static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(semantic), 0};
}

constexpr std::array<HdVertexElement, 1> kL1 = {Element(0, halde::kVertexFloat2, halde::kSemanticPosition)};
constexpr std::array<HdVertexElement, 3> kL2 = {Element(0, halde::kVertexFloat2, halde::kSemanticPosition),
                                                Element(8, halde::kVertexFloat2, halde::kSemanticTexCoord0),
                                                Element(16, halde::kVertexUByte4Normalised, halde::kSemanticColour0)};
constexpr std::array<HdVertexElement, 2> kL3 = {Element(0, halde::kVertexFloat2, halde::kSemanticPosition),
                                                Element(8, halde::kVertexUByte4Normalised, halde::kSemanticColour0)};
// The second colour carries factors, not a colour: pixel bodies read its blue as a mix weight and
// its alpha as an opacity factor.
constexpr std::array<HdVertexElement, 3> kL4 = {Element(0, halde::kVertexFloat2, halde::kSemanticPosition),
                                                Element(8, halde::kVertexUByte4Normalised, halde::kSemanticColour0),
                                                Element(12, halde::kVertexUByte4Normalised, halde::kSemanticColour1)};

// Every vertex program writes all four outputs, so that any pixel program
// links with any of them.
constexpr const char* kVersion = "#version 330 core\n";

constexpr const char* kVertexHead = R"(layout(location = 0) in vec2 position;
layout(location = 2) in vec4 colour0;
layout(location = 3) in vec4 colour1;
layout(location = 7) in vec2 texcoord0;
uniform vec4 c[256];
out vec4 v_Colour0;
out vec4 v_Colour1;
out vec2 v_Tex0;
out vec2 v_Tex1;
vec2 TexGen(vec4 p, int row) { return vec2(dot(p, c[row]), dot(p, c[row + 1])); }
void main()
{
    vec4 p = vec4(position, 0.0, 1.0);
    gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), 0.0, 1.0);
)";

// Per vertex program: colour 0, colour 1, coordinates 0 and 1.
constexpr std::array<const char*, kVertexProgramCount> kVertexBodies = {
    // VS1 (L1): white, coordinates from texgen.
    "    v_Colour0 = vec4(1.0); v_Colour1 = vec4(0.0); v_Tex0 = TexGen(p, 4); v_Tex1 = v_Tex0;\n",
    // VS2 (L2): the vertex colour and coordinate.
    "    v_Colour0 = colour0; v_Colour1 = vec4(0.0); v_Tex0 = texcoord0; v_Tex1 = texcoord0;\n",
    // VS3 (L3)
    "    v_Colour0 = colour0; v_Colour1 = vec4(0.0); v_Tex0 = TexGen(p, 4); v_Tex1 = v_Tex0;\n",
    // VS4 (L4)
    "    v_Colour0 = colour0; v_Colour1 = colour1; v_Tex0 = TexGen(p, 4); v_Tex1 = v_Tex0;\n",
    // VS5 (L4): a texgen pair per texture.
    "    v_Colour0 = colour0; v_Colour1 = colour1; v_Tex0 = TexGen(p, 4); v_Tex1 = TexGen(p, 6);\n",
};
// Same order as kVertexBodies. VS4 and VS5 share one layout and differ only in the rows that make
// the second coordinate pair.
constexpr std::array<int, kVertexProgramCount> kVertexLayouts = {kLayoutPosition, kLayoutBitmap, kLayoutColour,
                                                                 kLayoutColourFactors, kLayoutColourFactors};

// Whiten takes its argument by value, so every channel uses the alpha from before whitening: a
// channel of 0.2 at alpha 0.25 becomes 0.25 * (0.2 - 1) + 1 = 0.8, and at alpha 0 each channel
// becomes 1.
constexpr const char* kPixelHead = R"(uniform vec4 c[256];
uniform sampler2D s0;
uniform sampler2D s1;
in vec4 v_Colour0;
in vec4 v_Colour1;
in vec2 v_Tex0;
in vec2 v_Tex1;
vec4 T(vec4 x) { return x * c[2] + c[3]; }
vec4 Whiten(vec4 r) { return r.a * (r - 1.0) + 1.0; }
void main()
{
    vec4 r;
)";

// The test sees alpha after any whitening. Whitened alpha is a * (a - 1) + 1, which is never below
// 0.75, so the whitened programs keep transparent pixels as white instead of discarding them.
constexpr const char* kPixelTail = R"(    if (r.a < 4.0 / 255.0) discard;
    o_Colour = r;
}
)";

// The result r of each pixel program.
constexpr const char* kSolid = "    r = c[0];\n";
constexpr const char* kTextured = "    r = T(texture(s0, v_Tex0));\n";
// The texture gives coverage through its alpha alone; the colour comes from the vertex, after the
// transform.
constexpr const char* kGlyph = "    vec4 m = T(v_Colour0); r = vec4(m.rgb, m.a * texture(s0, v_Tex0).a);\n";
constexpr const char* kGouraud = "    vec4 m = T(v_Colour0); r = vec4(m.rgb, m.a * v_Colour1.a);\n";
constexpr const char* kGouraudPremultiplied = "    vec4 m = T(v_Colour0); r = vec4(m.rgb * m.a, m.a);\n";
// A factor blue of 1 shows the texture alone and 0 the vertex colour alone. The transform works on
// the mix, and the factor alpha scales the result last.
constexpr const char* kGouraudTexture =
    "    vec4 m = T(mix(v_Colour0, texture(s0, v_Tex0), v_Colour1.b)); r = vec4(m.rgb, m.a * v_Colour1.a);\n";
// Blue 1 picks texture 0 and blue 0 picks texture 1. The factor alpha is not used here, unlike in
// kGouraudTexture.
constexpr const char* kGouraudTwoTextures =
    "    r = T(mix(texture(s1, v_Tex1), texture(s0, v_Tex0), v_Colour1.b));\n";
constexpr const char* kWhiten = "    r = Whiten(r);\n";

} // namespace

int GetLayoutStride(int layout)
{
    constexpr std::array<int, 4> kStrides = {8, 20, 12, 16};
    return layout >= 0 && layout < 4 ? kStrides[static_cast<std::size_t>(layout)] : 0;
}

// The spans point at tables that live as long as the program, so a caller may keep them.
std::span<const HdVertexElement> GetLayoutElements(int layout)
{
    switch (layout) {
    case kLayoutPosition: return kL1;
    case kLayoutBitmap: return kL2;
    case kLayoutColour: return kL3;
    case kLayoutColourFactors: return kL4;
    default: return {};
    }
}

int GetVertexProgramLayout(int program)
{
    return program >= 1 && program <= kVertexProgramCount ? kVertexLayouts[static_cast<std::size_t>(program - 1)] : -1;
}

std::string GetVertexProgramSource(int program)
{
    if (program < 1 || program > kVertexProgramCount) return {};
    // Named in the source, which also keeps programs of equal code apart.
    return std::string(kVersion) + "// UI vertex program " + std::to_string(program) + "\n" + kVertexHead +
           kVertexBodies[static_cast<std::size_t>(program - 1)] + "}\n";
}

std::string GetPixelProgramSource(int program)
{
    std::string body;
    switch (program) {
    case 1: body = kSolid; break;
    case 2: body = kTextured; break;
    case 3: body = std::string(kTextured) + kWhiten; break;
    case 4: body = kGlyph; break;
    // The bitmap program leaves the vertex colour unused.
    case 5: body = kTextured; break;
    // Same body as program 3, as 5 has that of 2; only the number in the comment line tells the
    // sources apart.
    case 6: body = std::string(kTextured) + kWhiten; break;
    case 7: body = kGouraud; break;
    case 8: body = kGouraudPremultiplied; break;
    case 9: body = kGouraudTexture; break;
    case 10: body = kGouraudTwoTextures; break;
    case 11: body = std::string(kGouraud) + kWhiten; break;
    // Whitened before the colour is multiplied by the (whitened) alpha.
    case 12: body = "    r = Whiten(T(v_Colour0)); r = vec4(r.rgb * r.a, r.a);\n"; break;
    case 13: body = std::string(kGouraudTexture) + kWhiten; break;
    case 14: body = std::string(kGouraudTwoTextures) + kWhiten; break;
    default: return {};
    }
    return std::string(kVersion) + "// UI pixel program " + std::to_string(program) + "\n" + kPixelHead + body +
           kPixelTail;
}

} // namespace application::ui_shaders
