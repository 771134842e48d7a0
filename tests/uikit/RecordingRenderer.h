/*
 * Stands in for a real renderer and texture so that a test can compare drawing calls as data. The
 * renderer appends one string per recorded call to m_Calls, in the order of arrival, which lets a
 * test check the sequence as well as the arguments. Textures it hands out stay in m_Textures,
 * where their fill counts can be read later. Nothing here clears either list, so records of
 * several frames pile up until the test empties them.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "middleware/uikit/Renderer.h"

namespace uikit_test {

// A texture that counts its fills.
class CountingTexture final : public middleware::uikit::Texture {
public:
    bool InitTexture(const middleware::uikit::Image* image, int, int) override
    {
        // A null image counts as a fill too, and resets m_Last to a default Image rather than
        // keeping the previous one.
        ++m_Fills;
        m_Last = image ? *image : middleware::uikit::Image{};
        return true;
    }
    middleware::uikit::Renderer* GetRenderer() const override { return nullptr; }
    bool IsDataValid() const override { return true; }
    void AddChangeHandler(ChangeHandler* handler) override { m_Handlers.push_back(handler); }
    // Handlers are raw pointers that the texture does not own. Erasing drops each entry equal to
    // handler, so one that was added twice is gone after a single removal, and an unknown one
    // changes nothing.
    void RemoveChangeHandler(ChangeHandler* handler) override { std::erase(m_Handlers, handler); }

    int m_Fills = 0;
    middleware::uikit::Image m_Last;
    std::vector<ChangeHandler*> m_Handlers;
};

// Writes every call of the kit as one line of text: numbers with %g,
// colours in hex, vertices as x,y plus their colour bytes and factors.
class RecordingRenderer final : public middleware::uikit::Renderer {
public:
    using Matrix = middleware::uikit::Matrix;

    halde::HdRefCountablePtr<middleware::uikit::Texture> CreateTexture() override
    {
        // The list holds its own reference beside the returned one, so m_Fills and m_Last stay
        // readable after the kit has let go of the texture.
        m_Textures.push_back(halde::MakeRefCounted<CountingTexture>());
        return m_Textures.back();
    }
    void BeginDisplay(std::uint32_t background, const middleware::uikit::Viewport&, float x0, float x1, float y0,
                      float y1) override
    {
        Add("BeginDisplay %08x %g %g %g %g", background, x0, x1, y0, y1);
    }
    void EndDisplay() override { m_Calls.emplace_back("EndDisplay"); }
    // The temporary string lives until the end of the full expression, by which time Add has
    // already formatted it.
    void SetMatrix(const Matrix& m) override { Add("Matrix %s", Text(m).c_str()); }
    void SetCxform(const middleware::uikit::Cxform& c) override
    {
        Add("Cxform %g %g %g %g + %g %g %g %g", c.m_Mul[0], c.m_Mul[1], c.m_Mul[2], c.m_Mul[3], c.m_Add[0],
            c.m_Add[1], c.m_Add[2], c.m_Add[3]);
    }
    void PushBlendMode(middleware::uikit::BlendType mode) override { Add("PushBlend %d", static_cast<int>(mode)); }
    void PopBlendMode() override { m_Calls.emplace_back("PopBlend"); }
    void SetVertexData(const void* vertices, int count, middleware::uikit::VertexFormat format) override
    {
        // Bytes from one vertex to the next: 4 for two 16-bit coordinates, 8 with four colour
        // bytes, and 12 for whatever format is left. A new format needs its own branch, or the
        // loop below walks with the wrong stride.
        const int size = format == middleware::uikit::kVertexXY16i ? 4 : format == middleware::uikit::kVertexXY16iC32 ? 8 : 12;
        // Appended piece by piece: GCC 12 at -O3 takes a literal prepended
        // to a temporary string for an overlapping copy (-Wrestrict).
        std::string text = "Vertices ";
        text += std::to_string(format);
        text += ':';
        const auto* bytes = static_cast<const std::uint8_t*>(vertices);
        for (int i = 0; i < count; ++i) {
            std::int16_t xy[2];
            // Copied out because the untyped buffer gives no promise of 16-bit alignment.
            std::memcpy(xy, bytes + i * size, 4);
            text += ' ';
            text += std::to_string(xy[0]);
            text += ',';
            text += std::to_string(xy[1]);
            for (int b = 4; b < size; ++b) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", bytes[i * size + b]);
                // A slash opens each group of four bytes, written in memory order. A 12-byte
                // vertex at 10,20 can read "10,20/ff0000ff/80000000", while a 4-byte one never
                // enters this loop and stays "10,20".
                if (b == 4 || b == 8) text += '/';
                text += hex;
            }
        }
        m_Calls.push_back(text);
    }
    void SetIndexData(const void* indices, int count, middleware::uikit::IndexFormat format) override
    {
        std::string text = "Indices ";
        text += std::to_string(format);
        text += ':';
        for (int i = 0; i < count; ++i) {
            text += ' ';
            text += std::to_string(static_cast<const std::uint16_t*>(indices)[i]);
        }
        m_Calls.push_back(text);
    }
    void DrawIndexedTriList(int base, int min, int count, int start, int triangles) override
    {
        Add("Triangles %d %d %d %d %d", base, min, count, start, triangles);
    }
    void DrawLineStrip(int base, int lines) override { Add("Lines %d %d", base, lines); }
    void LineStyleColor(std::uint32_t colour) override { Add("LineColour %08x", colour); }
    void FillStyleColor(std::uint32_t colour) override { Add("FillColour %08x", colour); }
    void FillStyleBitmap(const middleware::uikit::FillTexture* fill) override
    {
        Add("FillBitmap %s wrap %d sample %d", Text(fill->m_TextureMatrix).c_str(), fill->m_WrapMode,
            fill->m_SampleMode);
    }
    void FillStyleGouraud(int type, const middleware::uikit::FillTexture*, const middleware::uikit::FillTexture*,
                          const middleware::uikit::FillTexture*) override
    {
        // Only the type is recorded, so a test cannot tell from the line which textures were
        // passed.
        Add("FillGouraud %d", type);
    }
    void BeginSubmitMask(middleware::uikit::SubmitMaskType mode) override { Add("BeginMask %d", static_cast<int>(mode)); }
    void EndSubmitMask() override { m_Calls.emplace_back("EndMask"); }
    void DisableMask() override { m_Calls.emplace_back("DisableMask"); }

    std::vector<std::string> m_Calls;
    std::vector<halde::HdRefCountablePtr<CountingTexture>> m_Textures;

private:
    // Gives the two rows split by a semicolon, so an identity matrix reads "1 0 0; 0 1 0". %g
    // keeps six significant digits, and values that differ only beyond those look the same.
    static std::string Text(const Matrix& m)
    {
        char text[160];
        std::snprintf(text, sizeof text, "%g %g %g; %g %g %g", m.m_M[0][0], m.m_M[0][1], m.m_M[0][2], m.m_M[1][0],
                      m.m_M[1][1], m.m_M[1][2]);
        return text;
    }
    template <class... Args>
    void Add(const char* format, Args... args)
    {
        // Longer lines are cut at 255 characters. The vertex and index lists have no such bound,
        // which is why they build their own strings instead of coming through here.
        char text[256];
        std::snprintf(text, sizeof text, format, args...);
        m_Calls.emplace_back(text);
    }
};

} // namespace uikit_test
