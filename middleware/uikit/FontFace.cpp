/*
 * Turns a font file's bytes into a FreeType face, measures its characters and rasterises its
 * glyphs. Load starts the shared library on first use, opens the face under the library's lock and
 * builds a FontFace only from a scalable font with a Unicode map. Measuring works in font units
 * scaled by pixel size over units per em, while Rasterise uses the face's current size and glyph
 * slot, which the next call overwrites. Neither takes the lock, so two threads must not use one
 * face at once.
 */
#include "middleware/uikit/FontFace.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_SYNTHESIS_H
#include FT_OUTLINE_H

namespace middleware::uikit {

namespace font_detail {

namespace {

// The process's one FreeType library. FreeType lets faces of one library be
// used on different threads, but not be made or released at the same time.
struct Library {
    std::mutex m_Mutex;
    FT_Library m_Library = nullptr;
    // Set before the first start of FreeType, so a failed start is not repeated and later loads
    // fail with the same reason.
    bool m_FlgTried = false;
};

Library& GetLibrary()
{
    // Never destroyed: faces may be released while the process ends.
    static Library* library = new Library();
    return *library;
}

} // namespace

struct FaceHandle {
    FT_Face m_Face = nullptr;
    // FreeType reads the face from these bytes for its whole life.
    std::vector<std::uint8_t> m_Bytes;

    // The body runs before the members are destroyed, so the face is closed while its bytes still
    // exist.
    ~FaceHandle()
    {
        if (!m_Face) return;
        Library& library = GetLibrary();
        std::lock_guard lock(library.m_Mutex);
        FT_Done_Face(m_Face);
    }
};

} // namespace font_detail

halde::HdRefCountablePtr<FontFace> FontFace::Load(std::vector<std::uint8_t> bytes, std::string& reason,
                                                  std::string name)
{
    // Declared outside the locked block, so that on an early return the lock is released before
    // the handle's destructor takes the same non-recursive mutex.
    auto handle = std::make_unique<font_detail::FaceHandle>();
    handle->m_Bytes = std::move(bytes);
    {
        font_detail::Library& library = font_detail::GetLibrary();
        std::lock_guard lock(library.m_Mutex);
        if (!library.m_FlgTried) {
            library.m_FlgTried = true;
            if (FT_Init_FreeType(&library.m_Library) != 0) library.m_Library = nullptr;
        }
        if (!library.m_Library) {
            reason = "FreeType cannot start";
            return nullptr;
        }
        if (handle->m_Bytes.empty() ||
            FT_New_Memory_Face(library.m_Library, handle->m_Bytes.data(), static_cast<FT_Long>(handle->m_Bytes.size()),
                               0, &handle->m_Face) != 0) {
            handle->m_Face = nullptr;
            reason = "not a font FreeType reads";
            return nullptr;
        }
    }
    if (!FT_IS_SCALABLE(handle->m_Face) || handle->m_Face->units_per_EM == 0) {
        reason = "not a scalable font";
        return nullptr;
    }
    // FT_Get_Char_Index reads through the selected map, so this is what lets GetCharGlyph pass
    // code points directly.
    if (FT_Select_Charmap(handle->m_Face, FT_ENCODING_UNICODE) != 0) {
        reason = "no Unicode character map";
        return nullptr;
    }
    if (name.empty() && handle->m_Face->family_name) name = handle->m_Face->family_name;
    auto face = halde::MakeRefCounted<FontFace>(std::move(handle));
    face->m_Name = std::move(name);
    return face;
}

FontFace::FontFace(std::unique_ptr<font_detail::FaceHandle> handle) : m_Handle(std::move(handle))
{
    static std::atomic<std::uint64_t> s_NextId{1};
    // Only uniqueness matters here, so relaxed ordering is enough.
    m_Id = s_NextId.fetch_add(1, std::memory_order_relaxed);
    const FT_Face face = m_Handle->m_Face;
    m_UnitsPerEm = static_cast<float>(face->units_per_EM);
    m_Ascender = static_cast<float>(face->ascender);
    // FreeType counts depth below the baseline as negative; the sign is flipped, so -200 is kept
    // as 200.
    m_Descender = static_cast<float>(-face->descender);
    m_Height = static_cast<float>(face->height);
    m_FlgBold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    m_FlgItalic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
}

FontFace::~FontFace() = default;

const FontFace::CharGlyph& FontFace::GetCharGlyph(char32_t codePoint) const
{
    const auto found = m_CharGlyphs.find(codePoint);
    if (found != m_CharGlyphs.end()) return found->second;
    CharGlyph glyph;
    glyph.m_GlyphIndex = FT_Get_Char_Index(m_Handle->m_Face, static_cast<FT_ULong>(codePoint));
    // Taken at size 1 so that callers can multiply: 1024 units in a 2048-unit em give 0.5, which
    // is 10 pixels at size 20. A character without a glyph gets index 0 and is remembered too.
    glyph.m_Advance = GetAdvance(glyph.m_GlyphIndex, 1.0f);
    return m_CharGlyphs.emplace(codePoint, glyph).first->second;
}

float FontFace::GetAdvance(std::uint32_t glyphIndex, float pixelSize) const
{
    FT_Fixed advance = 0;
    if (FT_Get_Advance(m_Handle->m_Face, glyphIndex, FT_LOAD_NO_SCALE, &advance) != 0) return 0.0f;
    return static_cast<float>(advance) * pixelSize / m_UnitsPerEm;
}

FontFace::Metrics FontFace::GetMetrics(float pixelSize) const
{
    const float scale = pixelSize / m_UnitsPerEm;
    Metrics metrics;
    metrics.m_Ascent = m_Ascender * scale;
    metrics.m_Descent = m_Descender * scale;
    // With 1000 units per em, ascender 800, descender 200 and height 1200, size 20 gives a gap of
    // 200 x 0.02 = 4 pixels. A height below ascent plus descent gives 0.
    metrics.m_LineGap = std::max(0.0f, m_Height - m_Ascender - m_Descender) * scale;
    return metrics;
}

namespace {

// A damaged font's outline may span FreeType's largest bitmap (32767 pixels
// a side) at any size; a real glyph stays within a few times its size, and
// only such a one is rendered.
constexpr long kMaxGlyphSpan = 4;

bool IsWithinBound(const FT_Outline& outline, int pixelSize)
{
    FT_BBox box;
    FT_Outline_Get_CBox(&outline, &box);
    // 26.6 fixed point.
    const long bound = kMaxGlyphSpan * static_cast<long>(pixelSize) * 64;
    // At size 20 the bound is 4 x 20 x 64 = 5120, or 80 pixels: the box may be 80 pixels a side
    // and must lie between -80 and 160 on both axes.
    return box.xMax - box.xMin <= bound && box.yMax - box.yMin <= bound && box.xMin >= -bound &&
           box.xMax <= 2 * bound && box.yMin >= -bound && box.yMax <= 2 * bound;
}

} // namespace

bool FontFace::Rasterise(std::uint32_t glyphIndex, int pixelSize, int style, Bitmap& bitmap, RasterFault* fault) const
{
    RasterFault ignored = RasterFault::kNone;
    RasterFault& why = fault ? *fault : ignored;
    // Set first so that the plain failure returns below need not name a reason.
    why = RasterFault::kNotRendered;
    const FT_Face face = m_Handle->m_Face;
    if (pixelSize <= 0 || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0) return false;
    if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    // Styles change the outline, so they come before the bound check, which then measures the
    // shape that is really rendered.
    if ((style & kStyleBold) != 0 && !m_FlgBold) FT_GlyphSlot_Embolden(slot);
    if ((style & kStyleItalic) != 0 && !m_FlgItalic) FT_GlyphSlot_Oblique(slot);
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    if (!IsWithinBound(slot->outline, pixelSize)) {
        why = RasterFault::kOutlineTooLarge;
        return false;
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& source = slot->bitmap;
    // A glyph without ink, such as a space, has width 0 and succeeds with an empty bitmap.
    if (source.pixel_mode != FT_PIXEL_MODE_GRAY && source.width > 0) return false;
    why = RasterFault::kNone;
    bitmap.m_Width = static_cast<int>(source.width);
    bitmap.m_Height = static_cast<int>(source.rows);
    bitmap.m_Left = slot->bitmap_left;
    bitmap.m_Top = slot->bitmap_top;
    bitmap.m_Pixels.assign(static_cast<std::size_t>(bitmap.m_Width) * static_cast<std::size_t>(bitmap.m_Height), 0);
    for (int row = 0; row < bitmap.m_Height; ++row) {
        // Source rows lie pitch bytes apart, which may be more than the width, so each row is
        // copied on its own into the tightly packed pixels.
        const std::uint8_t* in = source.buffer + static_cast<std::ptrdiff_t>(row) * source.pitch;
        std::memcpy(bitmap.m_Pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(bitmap.m_Width), in,
                    static_cast<std::size_t>(bitmap.m_Width));
    }
    return true;
}

} // namespace middleware::uikit
