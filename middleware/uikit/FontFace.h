#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"

namespace middleware::uikit {

namespace font_detail {
struct FaceHandle;
}

// One TrueType face loaded with FreeType from a font file's bytes. Faces are
// made and released under one process-wide lock on any thread (movies load
// their fonts on the loading thread); measuring and rasterising happen on
// the game thread only, where the kit lays out and draws text.
class FontFace : public halde::HdRefCountable<FontFace, halde::HdAtomicInt> {
public:
    // Synthesised styles of the font map: the face is emboldened or slanted
    // when it is not that style itself.
    enum Style : int { kStyleNormal = 0, kStyleBold = 1, kStyleItalic = 2 };

    // The vertical metrics at a pixel size, in pixels (descent positive).
    struct Metrics {
        float m_Ascent = 0.0f;
        float m_Descent = 0.0f;
        float m_LineGap = 0.0f;
    };

    // A glyph rasterised as 8-bit coverage, rows from the top, placed by its
    // left edge and top relative to the pen on the baseline.
    struct Bitmap {
        int m_Width = 0;
        int m_Height = 0;
        int m_Left = 0;
        int m_Top = 0;
        std::vector<std::uint8_t> m_Pixels;
    };

    // Why a glyph is not rasterised.
    enum class RasterFault : int {
        kNone,
        // FreeType cannot load or render it at that size.
        kNotRendered,
        // Its outline reaches far beyond its size (a damaged font).
        kOutlineTooLarge,
    };

    // The face of the font file's bytes, or null (with the reason) when
    // FreeType cannot read them as a scalable face. name (the file's, for
    // log lines) defaults to the face's family name.
    static halde::HdRefCountablePtr<FontFace> Load(std::vector<std::uint8_t> bytes, std::string& reason,
                                                  std::string name = {});

    explicit FontFace(std::unique_ptr<font_detail::FaceHandle> handle);
    ~FontFace() override;

    // A character's glyph and its unhinted advance in font units per
    // pixel of size (the advance at size s is m_Advance x s).
    struct CharGlyph {
        std::uint32_t m_GlyphIndex = 0;
        float m_Advance = 0.0f;
    };
    // Remembered per character (game thread).
    const CharGlyph& GetCharGlyph(char32_t codePoint) const;
    std::uint32_t GetGlyphIndex(char32_t codePoint) const { return GetCharGlyph(codePoint).m_GlyphIndex; }
    // The unhinted advance of the glyph at pixelSize, in pixels.
    float GetAdvance(std::uint32_t glyphIndex, float pixelSize) const;
    Metrics GetMetrics(float pixelSize) const;
    // Unique for the process's life: caches key glyphs by it.
    std::uint64_t GetId() const noexcept { return m_Id; }
    bool IsBold() const noexcept { return m_FlgBold; }
    bool IsItalic() const noexcept { return m_FlgItalic; }
    // The name given at load, else the family name.
    const std::string& GetName() const noexcept { return m_Name; }
    // The glyph at a whole pixel size with the synthesised style; false when
    // it is refused, with the reason in fault when given.
    bool Rasterise(std::uint32_t glyphIndex, int pixelSize, int style, Bitmap& bitmap,
                   RasterFault* fault = nullptr) const;

private:
    std::unique_ptr<font_detail::FaceHandle> m_Handle;
    std::uint64_t m_Id;
    std::string m_Name;
    mutable std::unordered_map<char32_t, CharGlyph> m_CharGlyphs;
    float m_UnitsPerEm = 1.0f;
    float m_Ascender = 0.0f;
    float m_Descender = 0.0f;
    float m_Height = 0.0f;
    bool m_FlgBold = false;
    bool m_FlgItalic = false;
};

} // namespace middleware::uikit
