/*
 * Lets tests check what text a program asks for, where and in what style, without a font or a
 * renderer. Texts made through the fake manager, plain or HTML, pass through one helper that
 * records them and hands them to the caller. When displayed, a text writes its source into the
 * manager's log, so the log shows the drawing order within a display pass. A scoped guard installs
 * such a manager in the program's shared text drawer and takes it out again, emptying the drawer
 * each time so that one test's texts do not reach the next.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/Renderer.h"
#include "app/ui/GFX_TextDrawer.h"
#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/DrawTextManager.h"

namespace ui_test {

namespace uikit = middleware::uikit;

// A draw-text manager whose texts keep what they were made and set with.
// A line's extent is kCharWidth pixels per byte by kLineHeight, so that a
// test can say where a line of known length goes. Displays are logged in
// order, between "begin" and "end".
class FakeDrawTextManager final : public uikit::DrawTextManager {
public:
    // Bytes are counted, not characters: "abc" is 30 wide, and a single character of two UTF-8
    // bytes is 20 wide.
    static constexpr float kCharWidth = 10.0f;
    static constexpr float kLineHeight = 24.0f;

    class Text final : public uikit::DrawText {
    public:
        Text(FakeDrawTextManager& manager, std::string_view source, bool html, const uikit::TextRect& rect,
             const uikit::TextParams& params)
            : m_Manager(&manager), m_Source(source), m_FlgHtml(html), m_Rect(rect), m_Params(params)
        {
        }

        // Replaces the source and marks the text as plain, even if it was made as HTML;
        // SetHtmlText does the reverse. Markup is stored as given and is not parsed.
        void SetText(std::string_view utf8) override
        {
            m_Source = std::string(utf8);
            m_FlgHtml = false;
        }
        void SetHtmlText(std::string_view html) override
        {
            m_Source = std::string(html);
            m_FlgHtml = true;
        }
        void SetColor(std::uint32_t argb) override { m_Params.m_Color = argb; }
        void SetFont(std::string_view name) override { m_Params.m_FontName = std::string(name); }
        void SetFontSize(float size) override { m_Params.m_FontSize = size; }
        // A twip is a twentieth of a unit, so size 20 gives 400 and 12.5 gives 250. The cast drops
        // any fraction that is left.
        int GetFontSizeTwips() const override { return static_cast<int>(m_Params.m_FontSize * 20.0f); }
        void SetAlignment(int alignment) override { m_Params.m_Alignment = alignment; }
        void SetFilters(const uikit::TextFilter& filter) override { m_Filter = filter; }
        const uikit::TextFilter& GetFilters() const override { return m_Filter; }
        void SetVisible(bool visible) override { m_FlgVisible = visible; }
        bool IsVisible() const override { return m_FlgVisible; }
        void SetRect(const uikit::TextRect& rect) override { m_Rect = rect; }
        const uikit::TextRect& GetRect() const override { return m_Rect; }
        // Logs a copy of the source as it is now, so a later SetText does not change earlier
        // entries. Visibility is not consulted: a hidden text that is displayed still appears in
        // the log, and a test can tell whether the caller held it back.
        void Display() override { m_Manager->m_Displays.push_back(m_Source); }

        const std::string& GetSource() const noexcept { return m_Source; }
        bool IsHtml() const noexcept { return m_FlgHtml; }
        const uikit::TextParams& GetParams() const noexcept { return m_Params; }

    private:
        // Not owned. The manager already holds counted references to its texts, so a counted one
        // back would keep both alive for good. A text must therefore not be displayed once its
        // manager is gone.
        FakeDrawTextManager* m_Manager;
        std::string m_Source;
        bool m_FlgHtml;
        uikit::TextRect m_Rect;
        uikit::TextParams m_Params;
        uikit::TextFilter m_Filter;
        bool m_FlgVisible = true;
    };

    void SetDefaultTextParams(const uikit::TextParams& params) override { m_Defaults = params; }
    const uikit::TextParams& GetDefaultTextParams() const override { return m_Defaults; }
    // The style is ignored and the whole string is measured as one line, line breaks included; an
    // empty string has width 0 but the full line height.
    Extent GetTextExtent(std::string_view utf8, const uikit::TextParams&) const override
    {
        return {kCharWidth * static_cast<float>(utf8.size()), kLineHeight};
    }
    halde::HdRefCountablePtr<uikit::DrawText> CreateText(std::string_view utf8, const uikit::TextRect& rect,
                                                         const uikit::TextParams* params) override
    {
        return Make(utf8, false, rect, params);
    }
    halde::HdRefCountablePtr<uikit::DrawText> CreateHtmlText(std::string_view html, const uikit::TextRect& rect,
                                                             const uikit::TextParams* params) override
    {
        return Make(html, true, rect, params);
    }
    // Keeps the viewport of the latest pass only. The log is not emptied here, so several passes
    // follow one another in it until a test clears it.
    void BeginDisplay(const uikit::Viewport& viewport) override
    {
        m_Viewport = viewport;
        m_Displays.push_back("begin");
    }
    void EndDisplay() override { m_Displays.push_back("end"); }

    // Every text made, in order.
    std::vector<halde::HdRefCountablePtr<Text>> m_Made;
    std::vector<std::string> m_Displays;
    uikit::Viewport m_Viewport;

private:
    halde::HdRefCountablePtr<uikit::DrawText> Make(std::string_view source, bool html, const uikit::TextRect& rect,
                                                   const uikit::TextParams* params)
    {
        // Null parameters mean the defaults at this moment. The text keeps its own copy, so
        // changing the defaults later leaves existing texts as they are.
        auto text = halde::MakeRefCounted<Text>(*this, source, html, rect, params ? *params : m_Defaults);
        // The reference kept here lets a test inspect a text after the caller has dropped it.
        m_Made.push_back(text);
        return text;
    }

    uikit::TextParams m_Defaults;
};

// Gives the program's screen-text drawer a fake manager with the defaults
// that SetTextDrawFont sets, for the life of the object; the drawer's lists
// are emptied by two unpaused frame starts at both ends.
class ProgramDrawerFake {
public:
    // The drawer is emptied before the fake goes in, so entries left by earlier code are not made
    // into texts of this manager.
    ProgramDrawerFake()
    {
        uikit::TextParams defaults;
        defaults.m_FontName = application::GFX_TextDrawer::Entity::kMenuFont;
        defaults.m_Color = 0xFFFFFFFF;
        defaults.m_FontSize = 20.0f;
        m_Manager->SetDefaultTextParams(defaults);
        Clear();
        application::GFX_TextDrawer::GetInstance().SetDrawTextManager(m_Manager);
    }
    ~ProgramDrawerFake()
    {
        // Emptied while the fake is still installed, and only then is the manager taken away.
        Clear();
        application::GFX_TextDrawer::GetInstance().SetDrawTextManager(nullptr);
    }
    // A copy's destructor would take the manager out of the drawer while the first object still
    // relies on it.
    ProgramDrawerFake(const ProgramDrawerFake&) = delete;
    ProgramDrawerFake& operator=(const ProgramDrawerFake&) = delete;

    FakeDrawTextManager& GetManager() const { return *m_Manager; }
    const std::vector<halde::HdRefCountablePtr<FakeDrawTextManager::Text>>& GetMade() const { return m_Manager->m_Made; }

private:
    // Runs the two frame starts back to back with no display between them, on the one drawer that
    // the whole program shares.
    static void Clear()
    {
        application::GFX_TextDrawer::Entity& drawer = application::GFX_TextDrawer::GetInstance();
        drawer.Update(nullptr);
        drawer.OnRendererEvent(application::Renderer::kHookFrameStart);
    }

    // Made before the constructor's body runs, which already uses it. Each guard has a new
    // manager, so its list of texts and its log start empty.
    halde::HdRefCountablePtr<FakeDrawTextManager> m_Manager = halde::MakeRefCounted<FakeDrawTextManager>();
};

} // namespace ui_test
