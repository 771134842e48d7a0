#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/FontFace.h"
#include "middleware/uikit/RenderTypes.h"
#include "middleware/uikit/Renderer.h"
#include "middleware/uikit/TextLayout.h"

namespace middleware::uikit {

class Log;

// Rasterised glyphs in A8 pages of the renderer's textures, packed in rows
// (shelves) of rounded heights with padding around each glyph. Glyphs above
// the largest slot height are rasterised at that height and scaled. When
// every page is full the cache flushes and starts again; a device reset or
// the renderer's release empties it, and glyphs are rasterised again when
// next drawn. Game thread only.
class GlyphCache final : public Texture::ChangeHandler {
public:
    struct Config {
        int m_TextureWidth = 512;
        int m_TextureHeight = 512;
        int m_MaxTextures = 8;
        int m_MaxSlotHeight = 62;
        int m_Padding = 2;
    };

    explicit GlyphCache(const Config& config);
    ~GlyphCache() override;
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    // Draws the layout's glyphs through renderer with matrix, moved by
    // (offsetX, offsetY) pixels, in units per pixel of the matrix's space;
    // with a shadow colour every glyph takes it instead of its own. One
    // DrawBitmaps per page. A glyph that is refused (damaged, or too large
    // for the pages) draws nothing and is not tried again; log gets one line
    // per face and cause.
    void DrawLayout(Renderer& renderer, const TextLayout& layout, const Matrix& matrix, float unitsPerPixel,
                    float offsetX, float offsetY, Log* log, const std::uint32_t* shadowColour = nullptr);

    // The pages holding glyphs (textures stay made after a flush).
    int GetPageCount() const noexcept;
    unsigned GetFlushCount() const noexcept { return m_FlushCount; }
    // Empties the cache and lets go of its textures.
    void Clear();

    void OnChange(Renderer* renderer, int kind) override;
    bool Recreate(Renderer* renderer) override;

private:
    struct Key {
        std::uint64_t m_Face = 0;
        std::uint32_t m_GlyphIndex = 0;
        int m_Size = 0;
        int m_Style = 0;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };
    // Where a glyph's bitmap lies (without padding) and how it is placed,
    // in pixels at its raster size.
    struct Slot {
        int m_Page = -1;
        int m_X = 0;
        int m_Y = 0;
        int m_Width = 0;
        int m_Height = 0;
        int m_Left = 0;
        int m_Top = 0;
        int m_RasterSize = 0;
    };
    struct Row {
        int m_Y = 0;
        int m_Height = 0;
        int m_NextX = 0;
    };
    struct Page {
        halde::HdRefCountablePtr<Texture> m_Texture;
        std::vector<Row> m_Rows;
        int m_NextY = 0;
    };
    enum class Found { kSlot, kFull, kFailed };
    // Why a glyph is refused: FreeType's faults, and a glyph wider than a
    // page.
    enum class Refusal : int { kNone, kNotRendered, kOutlineTooLarge, kWiderThanAPage };

    // The glyph's slot, rasterised and placed now when new. A refused glyph
    // gets an empty slot, with the reason in refusal.
    Found FindSlot(Renderer& renderer, const FontFace& face, std::uint32_t glyphIndex, int size, int style,
                   const Slot*& slot, Refusal& refusal);
    // The log line of a refusal, the first time the face meets that cause.
    void ReportRefusal(Log* log, const FontFace& face, std::uint32_t glyphIndex, int size, Refusal refusal);
    bool Place(Renderer& renderer, int width, int height, Slot& slot);
    bool PlaceInPage(Page& page, int width, int height, Slot& slot) const;
    bool AddPage(Renderer& renderer);
    void Upload(const Slot& slot, const FontFace::Bitmap& bitmap);
    void Bind(Renderer& renderer);
    // Hands the runs gathered per page to the renderer and empties them.
    void Flush(Renderer& renderer, const Matrix& matrix);

    Config m_Config;
    // The renderer of the pages; not held: its release empties the cache.
    Renderer* m_Renderer = nullptr;
    std::vector<Page> m_Pages;
    std::unordered_map<Key, Slot, KeyHash> m_Slots;
    std::vector<std::vector<BitmapDesc>> m_Runs;
    std::vector<std::uint8_t> m_Scratch;
    unsigned m_FlushCount = 0;
    // The faces and causes whose refusal has been logged (kept through
    // flushes and resets).
    std::set<std::pair<std::uint64_t, Refusal>> m_Reported;
};

} // namespace middleware::uikit
