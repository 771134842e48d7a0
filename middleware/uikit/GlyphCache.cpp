/*
 * Draws laid-out glyphs as textured rectangles, rasterising a glyph once per face, rounded size
 * and style and keeping it in shared A8 pages. DrawLayout binds the renderer, asks FindSlot for a
 * place per glyph, gathers the rectangles in m_Runs by page index, and Flush hands them over. For
 * a new glyph FindSlot rasterises, Place looks for room through PlaceInPage and AddPage, and
 * Upload writes the pixels. Slots name pages by index and position, so they must be forgotten
 * whenever the pages are emptied, and gathered runs must be drawn before page space is reused.
 */
#include "middleware/uikit/GlyphCache.h"

#include <algorithm>
#include <cmath>

#include "middleware/uikit/Image.h"
#include "middleware/uikit/Log.h"

namespace middleware::uikit {

namespace {

// Row heights are rounded up to this, so that glyphs of near sizes share rows.
constexpr int kRowStep = 4;

} // namespace

std::size_t GlyphCache::KeyHash::operator()(const Key& key) const noexcept
{
    std::uint64_t h = key.m_Face * 0x9E3779B97F4A7C15ull;
    // The shifted fields may overlap, for instance a style of 16 with a size of 1. That costs only
    // a collision, because the map still compares whole keys.
    h ^= (static_cast<std::uint64_t>(key.m_GlyphIndex) << 20) ^ (static_cast<std::uint64_t>(key.m_Size) << 4) ^
         static_cast<std::uint64_t>(key.m_Style);
    return static_cast<std::size_t>(h ^ (h >> 29));
}

GlyphCache::GlyphCache(const Config& config) : m_Config(config)
{
    // Without a single page allowed, Place could find room for nothing.
    m_Config.m_MaxTextures = std::max(1, m_Config.m_MaxTextures);
    m_Config.m_Padding = std::clamp(m_Config.m_Padding, 0, 16);
    m_Config.m_TextureWidth = std::clamp(m_Config.m_TextureWidth, 16, 4096);
    m_Config.m_TextureHeight = std::clamp(m_Config.m_TextureHeight, 16, 4096);
    // A row holds at least a one-pixel glyph with its padding.
    m_Config.m_MaxSlotHeight =
        std::clamp(m_Config.m_MaxSlotHeight, 2 * m_Config.m_Padding + 1, m_Config.m_TextureHeight);
}

// The pages' textures are reference counted and may outlive the cache, so Clear must unregister it
// from them first.
GlyphCache::~GlyphCache() { Clear(); }

int GlyphCache::GetPageCount() const noexcept
{
    // A page that was reset after a flush has m_NextY back at 0 and is not counted, although its
    // texture remains.
    return static_cast<int>(std::count_if(m_Pages.begin(), m_Pages.end(), [](const Page& page) { return page.m_NextY > 0; }));
}

// Handlers are removed while the pages still hold their textures. Runs not yet flushed are dropped
// undrawn, since their page indices would mean nothing afterwards.
void GlyphCache::Clear()
{
    for (Page& page : m_Pages) {
        if (page.m_Texture) page.m_Texture->RemoveChangeHandler(this);
    }
    m_Pages.clear();
    m_Slots.clear();
    m_Runs.clear();
}

void GlyphCache::OnChange(Renderer* /*renderer*/, int kind)
{
    if (kind != Texture::kChangeDeviceReset && kind != Texture::kChangeRendererReleased) return;
    // Textures whose contents are lost: the glyphs are rasterised again when
    // next drawn, into new ones.
    Clear();
    // The pointer would dangle after the release; null makes the next Bind adopt whichever
    // renderer draws.
    if (kind == Texture::kChangeRendererReleased) m_Renderer = nullptr;
}

// There is nothing to refill here: OnChange has dropped the pages, and FindSlot rebuilds glyphs on
// demand.
bool GlyphCache::Recreate(Renderer* /*renderer*/) { return true; }

// Textures belong to the renderer that made them, so a different renderer starts from an empty
// cache. This has to precede the first FindSlot of a draw.
void GlyphCache::Bind(Renderer& renderer)
{
    if (m_Renderer == &renderer) return;
    Clear();
    m_Renderer = &renderer;
}

void GlyphCache::DrawLayout(Renderer& renderer, const TextLayout& layout, const Matrix& matrix, float unitsPerPixel,
                            float offsetX, float offsetY, Log* log, const std::uint32_t* shadowColour)
{
    Bind(renderer);
    const float texWidth = static_cast<float>(m_Config.m_TextureWidth);
    const float texHeight = static_cast<float>(m_Config.m_TextureHeight);
    for (const TextLayout::Glyph& glyph : layout.m_Glyphs) {
        // The negated comparison also skips a NaN size, which "<= 0" would let through.
        if (glyph.m_Face >= layout.m_Faces.size() || !(glyph.m_Size > 0.0f)) continue;
        const FontFace& face = *layout.m_Faces[glyph.m_Face];
        // Clamped as a float first: a size from a font map's scale may be
        // any float (NaN falls to 1).
        const float wanted = glyph.m_Size > 1.0f ? std::min(glyph.m_Size, static_cast<float>(m_Config.m_MaxSlotHeight)) : 1.0f;
        // Whole pixel sizes let near sizes share one slot: 12.4 is looked up as 12, and the
        // rectangle is then stretched by 12.4 / 12.
        const int size = static_cast<int>(std::lround(wanted));
        const Slot* slot = nullptr;
        Refusal refusal = Refusal::kNone;
        Found found = FindSlot(renderer, face, glyph.m_GlyphIndex, size, glyph.m_Style, slot, refusal);
        if (found == Found::kFull) {
            // Every page is full: what is gathered is drawn, then the cache
            // starts again from its first page.
            Flush(renderer, matrix);
            // The slots' positions are about to be handed out again, so none may survive. The
            // textures themselves stay and are overwritten.
            m_Slots.clear();
            for (Page& page : m_Pages) {
                page.m_Rows.clear();
                page.m_NextY = 0;
            }
            ++m_FlushCount;
            found = FindSlot(renderer, face, glyph.m_GlyphIndex, size, glyph.m_Style, slot, refusal);
        }
        // A refusal is set only when the glyph is first rasterised; a later hit on its empty slot
        // leaves it at kNone.
        if (refusal != Refusal::kNone) ReportRefusal(log, face, glyph.m_GlyphIndex, size, refusal);
        if (found != Found::kSlot || slot->m_Width == 0 || slot->m_Height == 0) continue;
        // Makes up for both the rounding of the size and any smaller rasterising, so the glyph
        // keeps its layout size. A size of 100 rasterised at 50 is drawn at scale 2.
        const float scale = glyph.m_Size / static_cast<float>(slot->m_RasterSize);
        const float left = glyph.m_X + offsetX + static_cast<float>(slot->m_Left) * scale;
        // m_Top counts upwards from the baseline while y grows downwards, hence the subtraction.
        const float top = glyph.m_Baseline + offsetY - static_cast<float>(slot->m_Top) * scale;
        BitmapDesc desc;
        desc.m_Left = left * unitsPerPixel;
        desc.m_Top = top * unitsPerPixel;
        desc.m_Right = (left + static_cast<float>(slot->m_Width) * scale) * unitsPerPixel;
        desc.m_Bottom = (top + static_cast<float>(slot->m_Height) * scale) * unitsPerPixel;
        // Texture coordinates span the bitmap without its padding: x 2 and width 10 on a 512
        // texture give 2/512 to 12/512.
        desc.m_TexLeft = static_cast<float>(slot->m_X) / texWidth;
        desc.m_TexTop = static_cast<float>(slot->m_Y) / texHeight;
        desc.m_TexRight = static_cast<float>(slot->m_X + slot->m_Width) / texWidth;
        desc.m_TexBottom = static_cast<float>(slot->m_Y + slot->m_Height) / texHeight;
        desc.m_Colour = shadowColour ? *shadowColour : glyph.m_Color;
        // FindSlot may have just added a page, so the runs are grown to match before being
        // indexed.
        if (m_Runs.size() < m_Pages.size()) m_Runs.resize(m_Pages.size());
        m_Runs[static_cast<std::size_t>(slot->m_Page)].push_back(desc);
    }
    Flush(renderer, matrix);
}

// Runs go out in page order, not glyph order, so overlapping glyphs on different pages may be
// drawn in another order than the layout lists them.
void GlyphCache::Flush(Renderer& renderer, const Matrix& matrix)
{
    for (std::size_t page = 0; page < m_Runs.size() && page < m_Pages.size(); ++page) {
        std::vector<BitmapDesc>& run = m_Runs[page];
        if (run.empty()) continue;
        const int count = static_cast<int>(run.size());
        renderer.DrawBitmaps(run.data(), count, 0, count, m_Pages[page].m_Texture.Get(), matrix);
        run.clear();
    }
}

// Returns kFull when no room is left but pages exist, and kFailed when not even one page could be
// made. Neither stores a slot, so the glyph is tried again. The slot pointer stays valid while
// further glyphs are inserted, until m_Slots is cleared.
GlyphCache::Found GlyphCache::FindSlot(Renderer& renderer, const FontFace& face, std::uint32_t glyphIndex, int size,
                                       int style, const Slot*& slot, Refusal& refusal)
{
    // The key holds the requested size, not the raster size, so a glyph that had to be shrunk is
    // found again without repeating the loop below.
    const Key key{face.GetId(), glyphIndex, size, style};
    const auto cached = m_Slots.find(key);
    if (cached != m_Slots.end()) {
        slot = &cached->second;
        return Found::kSlot;
    }
    // A refused glyph keeps an empty slot: it is not rasterised again in
    // every frame that shows it.
    const auto refuse = [&](Refusal why) {
        refusal = why;
        Slot empty;
        empty.m_RasterSize = size;
        slot = &m_Slots.emplace(key, empty).first->second;
        return Found::kSlot;
    };
    const auto faultOf = [](FontFace::RasterFault fault) {
        return fault == FontFace::RasterFault::kOutlineTooLarge ? Refusal::kOutlineTooLarge : Refusal::kNotRendered;
    };
    // A glyph taller than a row allows is rasterised smaller and scaled.
    const int tallest = m_Config.m_MaxSlotHeight - 2 * m_Config.m_Padding;
    FontFace::Bitmap bitmap;
    FontFace::RasterFault fault = FontFace::RasterFault::kNone;
    int rasterSize = size;
    if (!face.Rasterise(glyphIndex, rasterSize, style, bitmap, &fault)) return refuse(faultOf(fault));
    while (bitmap.m_Height > tallest && rasterSize > 1) {
        // Shrinks in proportion to the excess, and by at least one pixel so that the loop ends.
        // With the default 62 and padding 2, tallest is 58; a bitmap 70 high at size 62 is retried
        // at 62 * 58 / 70 = 51.
        rasterSize = std::max(1, std::min(rasterSize - 1, rasterSize * tallest / bitmap.m_Height));
        if (!face.Rasterise(glyphIndex, rasterSize, style, bitmap, &fault)) return refuse(faultOf(fault));
    }
    Slot placed;
    placed.m_Width = bitmap.m_Width;
    placed.m_Height = bitmap.m_Height;
    placed.m_Left = bitmap.m_Left;
    placed.m_Top = bitmap.m_Top;
    placed.m_RasterSize = rasterSize;
    // A blank glyph such as a space takes no page room but is still stored, with m_Page left at
    // -1.
    const bool empty = bitmap.m_Width == 0 || bitmap.m_Height == 0;
    // Width is checked only after the height has been settled, and is not shrunk to fit: the
    // default limit is 512 - 4 = 508 pixels.
    if (!empty && bitmap.m_Width > m_Config.m_TextureWidth - 2 * m_Config.m_Padding) {
        return refuse(Refusal::kWiderThanAPage);
    }
    if (!empty) {
        if (!Place(renderer, bitmap.m_Width, bitmap.m_Height, placed)) {
            return m_Pages.empty() ? Found::kFailed : Found::kFull;
        }
        Upload(placed, bitmap);
    }
    slot = &m_Slots.emplace(key, placed).first->second;
    return Found::kSlot;
}

void GlyphCache::ReportRefusal(Log* log, const FontFace& face, std::uint32_t glyphIndex, int size, Refusal refusal)
{
    // Without a log nothing is recorded, so the line is still written once a log is given.
    if (!log || !m_Reported.emplace(face.GetId(), refusal).second) return;
    const char* name = face.GetName().c_str();
    switch (refusal) {
    case Refusal::kOutlineTooLarge:
        log->LogMessage(kLogGeneralError,
                        "font %s: glyph %u at %d pixels is refused: its outline reaches far beyond its size (a "
                        "damaged font); such glyphs of the font are not drawn",
                        name, glyphIndex, size);
        break;
    case Refusal::kWiderThanAPage:
        log->LogMessage(kLogGeneralError,
                        "font %s: glyph %u at %d pixels is refused: it is wider than a glyph texture (%d pixels); "
                        "such glyphs of the font are not drawn",
                        name, glyphIndex, size, m_Config.m_TextureWidth);
        break;
    case Refusal::kNotRendered:
        log->LogMessage(kLogGeneralError,
                        "font %s: glyph %u at %d pixels is refused: FreeType cannot render it; such glyphs of the "
                        "font are not drawn",
                        name, glyphIndex, size);
        break;
    case Refusal::kNone:
        break;
    }
}

// Takes the first page with room, in order, and makes a new one only when all existing pages
// decline. m_Page is set only on success.
bool GlyphCache::Place(Renderer& renderer, int width, int height, Slot& slot)
{
    for (std::size_t page = 0; page < m_Pages.size(); ++page) {
        if (PlaceInPage(m_Pages[page], width, height, slot)) {
            slot.m_Page = static_cast<int>(page);
            return true;
        }
    }
    if (static_cast<int>(m_Pages.size()) >= m_Config.m_MaxTextures || !AddPage(renderer)) return false;
    if (!PlaceInPage(m_Pages.back(), width, height, slot)) return false;
    slot.m_Page = static_cast<int>(m_Pages.size() - 1);
    return true;
}

bool GlyphCache::PlaceInPage(Page& page, int width, int height, Slot& slot) const
{
    const int pad = m_Config.m_Padding;
    const int cellWidth = width + 2 * pad;
    // Height 13 with padding 2 gives 17, rounded up to 20. Height 58 gives 62, which would round
    // to 64 but is held to the default row limit of 62.
    const int rowHeight = std::min((height + 2 * pad + kRowStep - 1) / kRowStep * kRowStep, m_Config.m_MaxSlotHeight);
    Row* row = nullptr;
    for (Row& candidate : page.m_Rows) {
        // Only a row of exactly the same rounded height is used, so a short glyph does not waste
        // space in a tall row.
        if (candidate.m_Height == rowHeight && candidate.m_NextX + cellWidth <= m_Config.m_TextureWidth) {
            row = &candidate;
            break;
        }
    }
    if (!row) {
        if (page.m_NextY + rowHeight > m_Config.m_TextureHeight) return false;
        page.m_Rows.push_back({page.m_NextY, rowHeight, 0});
        page.m_NextY += rowHeight;
        row = &page.m_Rows.back();
    }
    // The slot points inside the padding. With padding 2, a 10-pixel glyph sits at x 2 and moves
    // m_NextX to 14, so its neighbour starts at x 16.
    slot.m_X = row->m_NextX + pad;
    slot.m_Y = row->m_Y + pad;
    row->m_NextX += cellWidth;
    return true;
}

bool GlyphCache::AddPage(Renderer& renderer)
{
    halde::HdRefCountablePtr<Texture> texture = renderer.CreateTexture();
    if (!texture || !texture->InitTexture(m_Config.m_TextureWidth, m_Config.m_TextureHeight, kImageA8, 0, 0, 0)) {
        return false;
    }
    // Registered only once the texture is usable and about to join m_Pages, where Clear will find
    // it to unregister.
    texture->AddChangeHandler(this);
    m_Pages.push_back({std::move(texture), {}, 0});
    return true;
}

void GlyphCache::Upload(const Slot& slot, const FontFace::Bitmap& bitmap)
{
    // The glyph with its padding cleared, so that filtering at its edges
    // reads nothing of its neighbours.
    const int pad = m_Config.m_Padding;
    const int width = bitmap.m_Width + 2 * pad;
    const int height = bitmap.m_Height + 2 * pad;
    // The buffer is shared by all uploads, so every byte is zeroed to keep an earlier glyph out of
    // the padding.
    m_Scratch.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    for (int row = 0; row < bitmap.m_Height; ++row) {
        std::copy_n(bitmap.m_Pixels.begin() + static_cast<std::ptrdiff_t>(row) * bitmap.m_Width, bitmap.m_Width,
                    m_Scratch.begin() + static_cast<std::ptrdiff_t>(row + pad) * width + pad);
    }
    const Image image{kImageA8, width, height, width, m_Scratch.data()};
    // Starts at the cell's corner rather than the glyph's, so the padding also overwrites pixels
    // left from before a flush.
    const TextureUpdateRect rect{slot.m_X - pad, slot.m_Y - pad, 0, 0, width, height};
    m_Pages[static_cast<std::size_t>(slot.m_Page)].m_Texture->Update(0, 1, &rect, &image);
}

} // namespace middleware::uikit
