/*
 * Makes and draws screen texts that belong to no movie. A text keeps its source and format and
 * turns them into styled text only when they have changed; the layout is made anew at each
 * Display. The manager's BeginDisplay takes the renderer, font states and glyph cache from the
 * loader for one frame, the texts' Display calls borrow them, and EndDisplay lets them go. Outside
 * that bracket Display draws nothing.
 */
#include "middleware/uikit/DrawTextManager.h"

#include <algorithm>
#include <optional>

#include "middleware/uikit/Facilities.h"
#include "middleware/uikit/FontLib.h"
#include "middleware/uikit/FontMap.h"
#include "middleware/uikit/FontResolver.h"
#include "middleware/uikit/GlyphCache.h"
#include "middleware/uikit/KitState.h"
#include "middleware/uikit/Loader.h"
#include "middleware/uikit/Log.h"
#include "middleware/uikit/StyledText.h"
#include "middleware/uikit/TextLayout.h"

namespace middleware::uikit {

namespace {

// Texts are drawn in twips of the viewport, as movies are.
constexpr float kUnits = static_cast<float>(kTwipsPerPixel);
// The largest text size in pixels, as for movies' text fields and HTML
// sizes.
constexpr float kMaxFontSize = 1638.0f;

// A size the program hands in (from scripts, any float) as pixels the
// layout can hold: NaN and sizes below 0 are 0, larger ones the largest.
float ClampFontSize(float pixels) noexcept { return pixels > 0.0f ? std::min(pixels, kMaxFontSize) : 0.0f; }

// The cast truncates: 12.34 pixels are 246.8 and become 246 twips. A size of 5000 is first cut to
// 1638 and gives 32760.
int ToSizeTwips(float pixels) noexcept { return static_cast<int>(ClampFontSize(pixels) * kUnits); }

class DrawTextManagerImpl;

// The states a layout pass reads, taken from the loader each time: the
// program may swap its font library at any time.
struct FontStates {
    // Counted pointers keep these objects alive for the whole pass, even if the loader is given
    // others meanwhile. The FontResolver made from them gets raw pointers, so a FontStates must
    // outlive its resolver.
    halde::HdRefCountablePtr<FontMap> m_Map;
    halde::HdRefCountablePtr<FontLib> m_Library;
    halde::HdRefCountablePtr<FontCacheManager> m_Cache;
    halde::HdRefCountablePtr<Log> m_Log;
};

class DrawTextImpl final : public DrawText {
public:
    DrawTextImpl(DrawTextManagerImpl& manager, std::string_view source, bool html, const TextRect& rect,
                 const TextParams& params);

    void SetText(std::string_view utf8) override { SetSource(utf8, false); }
    void SetHtmlText(std::string_view html) override { SetSource(html, true); }
    void SetColor(std::uint32_t argb) override
    {
        m_Params.m_Color = argb;
        // Stays set for the life of the text: a colour set once also overrules the COLOR
        // attributes of any HTML source given later.
        m_FlgColorOverride = true;
        m_FlgDirty = true;
    }
    void SetFont(std::string_view name) override
    {
        m_Params.m_FontName = std::string(name);
        m_FlgDirty = true;
    }
    void SetFontSize(float size) override
    {
        // From construction on, the size in force is m_SizeTwips; m_Params.m_FontSize is not read
        // again.
        m_SizeTwips = ToSizeTwips(size);
        m_FlgDirty = true;
    }
    int GetFontSizeTwips() const override { return m_SizeTwips; }
    // Needs no dirty mark: alignment, like the rectangle and the filter, is read afresh at each
    // Display and is not part of the styled text.
    void SetAlignment(int alignment) override { m_Params.m_Alignment = alignment; }
    void SetFilters(const TextFilter& filter) override { m_Filter = filter; }
    const TextFilter& GetFilters() const override { return m_Filter; }
    void SetVisible(bool visible) override { m_FlgVisible = visible; }
    bool IsVisible() const override { return m_FlgVisible; }
    void SetRect(const TextRect& rect) override { m_Rect = rect; }
    const TextRect& GetRect() const override { return m_Rect; }
    void Display() override;

private:
    void SetSource(std::string_view source, bool html)
    {
        m_Source = std::string(source);
        m_FlgHtml = html;
        m_FlgDirty = true;
    }
    const StyledText& GetStyledText();

    // A text keeps its manager alive. The manager holds no pointer to its texts, so no reference
    // cycle forms.
    halde::HdRefCountablePtr<DrawTextManagerImpl> m_Manager;
    std::string m_Source;
    bool m_FlgHtml;
    TextRect m_Rect;
    TextParams m_Params;
    int m_SizeTwips = 0;
    bool m_FlgColorOverride = false;
    TextFilter m_Filter;
    bool m_FlgVisible = true;
    // Starts true so that the first Display builds m_Text from the source.
    bool m_FlgDirty = true;
    StyledText m_Text;
};

class DrawTextManagerImpl final : public DrawTextManager {
public:
    // The loader is held by plain reference and must outlive the use of this manager, which may
    // last as long as its last text.
    DrawTextManagerImpl(Loader& loader, halde::HdRefCountablePtr<MovieDef> fontMovie)
        : m_Loader(loader), m_FontMovie(std::move(fontMovie))
    {
    }

    void SetDefaultTextParams(const TextParams& params) override { m_Defaults = params; }
    const TextParams& GetDefaultTextParams() const override { return m_Defaults; }

    Extent GetTextExtent(std::string_view utf8, const TextParams& params) const override
    {
        // Takes its own states for this call, so a text can be measured outside BeginDisplay and
        // EndDisplay.
        const FontStates states = GetStates();
        FontResolver fonts = MakeResolver(states);
        const TextFormat format{params.m_FontName, ClampFontSize(params.m_FontSize), params.m_Color};
        // Width 0 turns wrapping off; only explicit breaks start new lines.
        const TextLayout layout = LayoutText(MakePlainText(utf8, format), 0.0f, TextLayout::kAlignLeft, fonts);
        return {layout.m_Width, layout.m_Height};
    }

    halde::HdRefCountablePtr<DrawText> CreateText(std::string_view utf8, const TextRect& rect,
                                                  const TextParams* params) override
    {
        // The text copies the parameters, so a later SetDefaultTextParams affects only texts made
        // after it.
        return halde::MakeRefCounted<DrawTextImpl>(*this, utf8, false, rect, params ? *params : m_Defaults);
    }
    halde::HdRefCountablePtr<DrawText> CreateHtmlText(std::string_view html, const TextRect& rect,
                                                      const TextParams* params) override
    {
        return halde::MakeRefCounted<DrawTextImpl>(*this, html, true, rect, params ? *params : m_Defaults);
    }

    void BeginDisplay(const Viewport& viewport) override
    {
        // Glyphs are rasterised on the game thread only, where views run.
        KitState& kit = KitState::GetInstance();
        kit.BindGameThread();
        if (!kit.IsGameThread()) {
            if (const auto log = m_Loader.GetState<Log>()) {
                log->LogMessage(kLogMisuse, "draw-text manager: BeginDisplay off the game thread refused");
            }
            return;
        }
        const halde::HdRefCountablePtr<RenderConfig> config = m_Loader.GetState<RenderConfig>();
        // Without a render config or a renderer m_Renderer stays null, and the frame's Display and
        // EndDisplay calls do nothing.
        m_Renderer = config ? halde::HdRefCountablePtr<Renderer>(config->GetRenderer()) : nullptr;
        if (!m_Renderer) return;
        // The states are stored before the resolver is made, because it points into the objects
        // they hold. One resolver then serves all texts of the frame.
        m_States = GetStates();
        // The frame's bounds are in twips: a viewport of 1280 by 720 pixels spans 25600 by 14400
        // units.
        m_Fonts.emplace(MakeResolver(m_States));
        // A transparent background: the texts go over the frame.
        m_Renderer->BeginDisplay(0x00000000u, viewport, 0.0f, static_cast<float>(viewport.m_Width) * kUnits, 0.0f,
                                 static_cast<float>(viewport.m_Height) * kUnits);
        // Set explicitly so that the texts do not take on a colour transform set on the renderer
        // earlier.
        m_Renderer->SetCxform(Cxform{});
    }

    void EndDisplay() override
    {
        // The test lets EndDisplay follow a BeginDisplay that was refused or found no renderer.
        if (m_Renderer) m_Renderer->EndDisplay();
        m_Renderer = nullptr;
        // Dropped before m_States, whose objects the resolver points to.
        m_Fonts.reset();
        m_States = {};
    }

    // While displaying: the renderer, the frame's font lookups and the
    // glyph cache; null renderer otherwise.
    Renderer* GetRenderer() const noexcept { return m_Renderer.Get(); }
    // Valid only while GetRenderer is not null: BeginDisplay fills m_Fonts whenever it keeps a
    // renderer, and EndDisplay clears both.
    FontResolver& GetFonts() { return *m_Fonts; }
    GlyphCache* GetGlyphCache() const { return m_States.m_Cache ? &m_States.m_Cache->GetGlyphCache() : nullptr; }
    Log* GetLog() const noexcept { return m_States.m_Log.Get(); }

private:
    FontStates GetStates() const
    {
        return {m_Loader.GetState<FontMap>(), m_Loader.GetState<FontLib>(), m_Loader.GetState<FontCacheManager>(),
                m_Loader.GetState<Log>()};
    }
    FontResolver MakeResolver(const FontStates& states) const
    {
        return FontResolver(states.m_Map.Get(), states.m_Library.Get(), m_FontMovie.Get(), states.m_Cache.Get(),
                            states.m_Log.Get());
    }

    Loader& m_Loader;
    halde::HdRefCountablePtr<MovieDef> m_FontMovie;
    TextParams m_Defaults{"", 0xFFFFFFFFu, 12.0f, TextParams::kAlignLeft};
    halde::HdRefCountablePtr<Renderer> m_Renderer;
    FontStates m_States;
    // Optional because a resolver exists only between BeginDisplay and EndDisplay.
    std::optional<FontResolver> m_Fonts;
};

DrawTextImpl::DrawTextImpl(DrawTextManagerImpl& manager, std::string_view source, bool html, const TextRect& rect,
                           const TextParams& params)
    : m_Manager(&manager), m_Source(source), m_FlgHtml(html), m_Rect(rect), m_Params(params),
      m_SizeTwips(ToSizeTwips(params.m_FontSize))
{
}

// Rebuilds m_Text only after a change of source, font, size or colour, so an unchanged HTML text
// is not parsed again each frame.
const StyledText& DrawTextImpl::GetStyledText()
{
    if (!m_FlgDirty) return m_Text;
    m_FlgDirty = false;
    // The size goes back to pixels from the truncated twips: 246 gives 12.3. This is the base
    // format, which HTML tags may change for parts of the text.
    const TextFormat format{m_Params.m_FontName, static_cast<float>(m_SizeTwips) / kUnits, m_Params.m_Color};
    m_Text = m_FlgHtml ? ParseHtmlText(m_Source, format) : MakePlainText(m_Source, format);
    if (m_FlgColorOverride) {
        // Recolours each run after parsing, since the base colour alone would not reach runs with
        // a COLOR of their own.
        for (TextFormat& each : m_Text.m_Formats) each.m_Color = m_Params.m_Color;
    }
    return m_Text;
}

// Lays the text out and draws it at its rectangle's top left corner. The bottom edge is not used,
// so a long text runs on below it.
void DrawTextImpl::Display()
{
    Renderer* renderer = m_Manager->GetRenderer();
    GlyphCache* cache = m_Manager->GetGlyphCache();
    Log* log = m_Manager->GetLog();
    // Must come before GetFonts, which dereferences a resolver that is missing when there is no
    // renderer.
    if (!m_FlgVisible || !renderer || !cache) return;
    const float width = m_Rect.m_Right - m_Rect.m_Left;
    // Laying out on every call is what makes a new rectangle, alignment or font library show
    // without a dirty mark. A rectangle of width 0 does not wrap, as in GetTextExtent.
    const TextLayout layout = LayoutText(GetStyledText(), width, m_Params.m_Alignment, m_Manager->GetFonts());
    if (layout.m_Glyphs.empty()) return;
    Matrix matrix;
    // The third column is the translation, in twips: a left edge at pixel 100 gives 2000.
    matrix.m_M[0][2] = m_Rect.m_Left * kUnits;
    matrix.m_M[1][2] = m_Rect.m_Top * kUnits;
    // The drop shadow is the same run again, offset and in its colour,
    // under the text; the blur is kept for the program and not drawn.
    if (m_Filter.m_FlgDropShadow) {
        cache->DrawLayout(*renderer, layout, matrix, kUnits, m_Filter.m_ShadowOffsetX, m_Filter.m_ShadowOffsetY, log,
                          &m_Filter.m_ShadowColor);
    }
    cache->DrawLayout(*renderer, layout, matrix, kUnits, 0.0f, 0.0f, log);
}

} // namespace

halde::HdRefCountablePtr<DrawTextManager> DrawTextManager::Create(Loader& loader,
                                                                  halde::HdRefCountablePtr<MovieDef> fontMovie)
{
    // The manager takes over the reference to the font movie and so keeps it loaded for as long as
    // it lives.
    return halde::MakeRefCounted<DrawTextManagerImpl>(loader, std::move(fontMovie));
}

} // namespace middleware::uikit
