/*
 * Lets text tests see the glyphs the kit draws without a graphics device. The kit fills textures
 * through Update and sends runs to DrawBitmaps; the renderer stores each run with its bitmaps,
 * matrix, colour transform and a pointer to its texture. Tests then read the bitmaps as they are
 * or have Compose turn them into a pixel image. Compose samples the textures at the time it is
 * called, so it must run before the texels change. Beginning a display drops the runs of the
 * previous frame, while the textures stay.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "UiKitTestSupport.h"
#include "middleware/uikit/Facilities.h"
#include "middleware/uikit/Renderer.h"
#include "tarn_test/CheckoutPaths.h"

namespace uikit_test {

// The bytes of a bundled file (data/...).
inline std::string BundledFile(const std::string& path)
{
    std::ifstream in(std::string(TARN_BUNDLED_DATA) + "/" + path, std::ios::binary);
    // A file that cannot be opened gives an empty string and no error, because the iterator over a
    // failed stream equals the end at once.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An A8 texture that keeps its texels, filled by InitTexture(w, h, A8) and
// Update as the UI renderer's is.
class GlyphTexture final : public middleware::uikit::Texture {
public:
    bool InitTexture(int width, int height, int format, int, int, int) override
    {
        // Refused before anything is touched, so size and texels stay as they were.
        if (format != middleware::uikit::kImageA8) return false;
        m_Width = width;
        m_Height = height;
        // Sets every texel to 0, also when the texture is initialised again, so earlier glyphs do
        // not survive.
        m_Texels.assign(static_cast<std::size_t>(width * height), 0);
        return true;
    }
    void Update(int level, int count, const middleware::uikit::TextureUpdateRect* rects,
                const middleware::uikit::Image* image) override
    {
        // Counts calls, not rectangles, and includes calls for other levels, whose texels the loop
        // below does not store.
        ++m_Updates;
        for (int i = 0; level == 0 && i < count; ++i) {
            const auto& r = rects[i];
            for (int y = r.m_SrcTop; y < r.m_SrcBottom; ++y) {
                for (int x = r.m_SrcLeft; x < r.m_SrcRight; ++x) {
                    // Right and bottom are exclusive, and source rows are m_Pitch bytes apart.
                    // With a source corner of 2,1 and a destination of 10,5, source texel 3,1
                    // lands in column 11 of row 5, which is index 2571 in a texture 512 wide. An
                    // index outside the buffer makes at() throw.
                    m_Texels.at(static_cast<std::size_t>((r.m_DestY + y - r.m_SrcTop) * m_Width + r.m_DestX + x -
                                                         r.m_SrcLeft)) =
                        image->m_Data[y * image->m_Pitch + x];
                }
            }
        }
    }
    middleware::uikit::Renderer* GetRenderer() const override { return nullptr; }
    bool IsDataValid() const override { return true; }
    void AddChangeHandler(ChangeHandler* handler) override { m_Handlers.push_back(handler); }
    void RemoveChangeHandler(ChangeHandler* handler) override { std::erase(m_Handlers, handler); }

    // What a device reset (1) or the renderer's release (2) tells the handlers.
    void SimulateChange(int kind)
    {
        // A handler may release the last other reference to this texture, so one is held until the
        // loop is done. The texture must already be owned by a counted pointer.
        const halde::HdRefCountablePtr<GlyphTexture> hold(this);
        // Loops over a copy, since a handler that removes itself during the call would otherwise
        // invalidate the iteration.
        for (auto* handler : std::vector<ChangeHandler*>(m_Handlers)) handler->OnChange(nullptr, kind);
    }

    int m_Width = 0;
    int m_Height = 0;
    int m_Updates = 0;
    std::vector<std::uint8_t> m_Texels;
    std::vector<ChangeHandler*> m_Handlers;
};

// Keeps the glyph runs drawn and composes them into a coverage image of the
// frame (nearest texel per pixel centre), in pixels of a twips stage.
class GlyphRenderer final : public middleware::uikit::Renderer {
public:
    // DrawBitmaps fills this by position, so the order of the fields matters.
    struct Run {
        std::vector<middleware::uikit::BitmapDesc> m_Bitmaps;
        // Does not own the texture; the renderer's m_Textures keeps it alive.
        const GlyphTexture* m_Texture = nullptr;
        middleware::uikit::Matrix m_Matrix;
        middleware::uikit::Cxform m_Cxform;
    };

    halde::HdRefCountablePtr<middleware::uikit::Texture> CreateTexture() override
    {
        m_Textures.push_back(halde::MakeRefCounted<GlyphTexture>());
        return m_Textures.back();
    }
    void BeginDisplay(std::uint32_t, const middleware::uikit::Viewport&, float, float, float, float) override
    {
        m_Runs.clear();
    }
    void EndDisplay() override {}
    // Holds for the runs that follow until the next call, and beginning a display does not reset
    // it.
    void SetCxform(const middleware::uikit::Cxform& cxform) override { m_Cxform = cxform; }
    void DrawBitmaps(const middleware::uikit::BitmapDesc* list, int, int start, int count,
                     const middleware::uikit::Texture* texture, const middleware::uikit::Matrix& matrix) override
    {
        // Copies only the part drawn, so the run does not depend on the caller's list: start 4 and
        // count 3 take entries 4, 5 and 6. The cast gives null for another kind of texture, and
        // Compose needs a GlyphTexture for each run with visible glyphs.
        m_Runs.push_back({std::vector(list + start, list + start + count), dynamic_cast<const GlyphTexture*>(texture),
                          matrix, m_Cxform});
    }

    // The glyphs drawn, over every run.
    std::vector<middleware::uikit::BitmapDesc> Bitmaps() const
    {
        // Joined in drawing order, with positions still relative to each run's matrix.
        std::vector<middleware::uikit::BitmapDesc> all;
        for (const Run& run : m_Runs) all.insert(all.end(), run.m_Bitmaps.begin(), run.m_Bitmaps.end());
        return all;
    }

    // Coverage 0..255 per pixel of a width x height frame: the largest of
    // the glyphs' texels at each pixel centre; colour of the last glyph there.
    struct Frame {
        int m_Width = 0;
        std::vector<std::uint8_t> m_Coverage;
        std::vector<std::uint32_t> m_Colour;
        // Neither coordinate is checked, so both must lie within the composed frame.
        std::uint8_t At(int x, int y) const { return m_Coverage[static_cast<std::size_t>(y * m_Width + x)]; }
        std::uint32_t ColourAt(int x, int y) const { return m_Colour[static_cast<std::size_t>(y * m_Width + x)]; }
    };
    Frame Compose(int width, int height) const
    {
        Frame frame{width, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height)),
                    std::vector<std::uint32_t>(static_cast<std::size_t>(width * height))};
        for (const Run& run : m_Runs) {
            for (const auto& b : run.m_Bitmaps) {
                const auto& m = run.m_Matrix.m_M;
                // Glyph runs are placed by translations only.
                const float left = (b.m_Left + m[0][2]) / 20.0f;
                // From twips to pixels at 20 to one: a top of 100 with a translation of 400 gives
                // 25.
                const float top = (b.m_Top + m[1][2]) / 20.0f;
                const float right = (b.m_Right + m[0][2]) / 20.0f;
                const float bottom = (b.m_Bottom + m[1][2]) / 20.0f;
                // Visits the rows the glyph touches, clipped to the frame. The added 1 brings in a
                // partly covered last row: a bottom of 12.3 includes row 12, and the test on the
                // pixel centre below decides whether it counts.
                for (int y = std::max(0, static_cast<int>(top)); y < std::min(height, static_cast<int>(bottom) + 1); ++y) {
                    for (int x = std::max(0, static_cast<int>(left)); x < std::min(width, static_cast<int>(right) + 1);
                         ++x) {
                        const float cx = static_cast<float>(x) + 0.5f;
                        const float cy = static_cast<float>(y) + 0.5f;
                        // Left and top belong to the glyph, right and bottom do not, so two glyphs
                        // sharing an edge never both claim a pixel. A glyph without width or
                        // height is skipped here too, which keeps the divisions below from
                        // dividing by zero.
                        if (cx < left || cx >= right || cy < top || cy >= bottom) continue;
                        // The centre's share of the way across the glyph picks the same share of
                        // its texture range. For a glyph from 10 to 20, pixel 12 has its centre at
                        // 12.5, a quarter of the way.
                        const float u = b.m_TexLeft + (cx - left) / (right - left) * (b.m_TexRight - b.m_TexLeft);
                        const float v = b.m_TexTop + (cy - top) / (bottom - top) * (b.m_TexBottom - b.m_TexTop);
                        // Texture coordinates are fractions of the size. The clamp handles the far
                        // edge, where 1.0 times a width of 512 would give 512, one past the last
                        // column.
                        const int tx = std::clamp(static_cast<int>(u * static_cast<float>(run.m_Texture->m_Width)), 0,
                                                  run.m_Texture->m_Width - 1);
                        const int ty = std::clamp(static_cast<int>(v * static_cast<float>(run.m_Texture->m_Height)), 0,
                                                  run.m_Texture->m_Height - 1);
                        const std::uint8_t texel =
                            run.m_Texture->m_Texels[static_cast<std::size_t>(ty * run.m_Texture->m_Width + tx)];
                        auto& cell = frame.m_Coverage[static_cast<std::size_t>(y * width + x)];
                        cell = std::max(cell, texel);
                        // Empty texels leave the colour alone, so the transparent border of a
                        // glyph does not recolour its neighbour. The colour is that of the last
                        // glyph with coverage here, even if an earlier one gave the larger value.
                        if (texel > 0) frame.m_Colour[static_cast<std::size_t>(y * width + x)] = b.m_Colour;
                    }
                }
            }
        }
        return frame;
    }

    middleware::uikit::Cxform m_Cxform;
    std::vector<Run> m_Runs;
    std::vector<halde::HdRefCountablePtr<GlyphTexture>> m_Textures;
};

// A loader over memory files holding the bundled fonts (ui/font/...), with
// the program's glyph cache layout and a glyph-recording renderer.
struct TextKitFixture : KitFixture {
    TextKitFixture()
    {
        // Stored under the same paths the movies use. This happens in the base constructor, so
        // fixtures built on this one can open the font movie straight away.
        for (const char* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "font_system.gfx"}) {
            m_Opener->Add(std::string("ui/font/") + name, BundledFile(std::string("ui/font/") + name));
        }
        middleware::uikit::FontCacheManager::TextureConfig config;
        config.m_TextureWidth = 512;
        config.m_TextureHeight = 512;
        config.m_MaxNumTextures = 8;
        config.m_MaxSlotHeight = 62;
        config.m_SlotPadding = 2;
        // Configured before a movie is opened through this fixture, so the glyph cache starts out
        // with this layout.
        m_Loader.GetState<middleware::uikit::FontCacheManager>()->SetTextureConfig(config);
        // m_Renderer already exists here, as member initialisers run before the constructor's
        // body.
        m_Loader.SetState(middleware::uikit::kStateRenderConfig,
                          halde::MakeRefCounted<middleware::uikit::RenderConfig>(m_Renderer, 0));
    }

    // Held by its concrete type, so tests can reach the runs and textures behind the Renderer
    // interface.
    halde::HdRefCountablePtr<GlyphRenderer> m_Renderer = halde::MakeRefCounted<GlyphRenderer>();
};

} // namespace uikit_test
