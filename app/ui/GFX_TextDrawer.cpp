/*
 * Queues screen texts during a frame and displays them in Update through the draw-text manager.
 * The queueing calls fill m_FrameList, or m_PauseVolatileList for lines allowed while paused;
 * Update displays both and moves the frame's texts to m_ShownList. At the next frame start
 * OnRendererEvent either drops the shown texts or, while paused, queues them again, so the two
 * lists work as a pair and depend on frame start coming before queueing, and queueing before
 * Update. Persistent texts are kept in a linked list of their own, and SceneSide passes the scene
 * graph's calls on to the same entity.
 */
#include "app/ui/GFX_TextDrawer.h"

#include <string>
#include <utility>

#include "app/core/PauseState.h"
#include "app/core/Renderer.h"
#include "app/scene/SceneRoot.h"

namespace application {

namespace uikit = middleware::uikit;

namespace {

// The drawer's own filter: a shadow one pixel right and down, black at
// three quarters opacity, which keeps white text readable on any scene.
constexpr uikit::TextFilter MakeDrawerFilter()
{
    uikit::TextFilter filter;
    filter.m_FlgDropShadow = true;
    filter.m_ShadowOffsetX = 1.0f;
    filter.m_ShadowOffsetY = 1.0f;
    // The top byte is the opacity: 0xBF is 191 of 255, about 0.75.
    filter.m_ShadowColor = 0xBF000000u;
    return filter;
}

// The whole frame, unscaled, without scissoring.
constexpr uikit::Viewport MakeScreenViewport()
{
    uikit::Viewport viewport;
    viewport.m_BufferWidth = GFX_TextDrawer::Entity::kScreenWidth;
    viewport.m_BufferHeight = GFX_TextDrawer::Entity::kScreenHeight;
    viewport.m_Width = GFX_TextDrawer::Entity::kScreenWidth;
    viewport.m_Height = GFX_TextDrawer::Entity::kScreenHeight;
    return viewport;
}

} // namespace

GFX_TextDrawer::Entity& GFX_TextDrawer::GetInstance()
{
    // The lambda runs on the first call only, so the entity joins the frame-start list once.
    static Entity* const instance = [] {
        // The Renderer is built first so that it outlives the drawer, whose
        // destruction leaves its list.
        Renderer& renderer = Renderer::GetInstance();
        static Entity entity;
        entity.JoinRendererList(renderer, Renderer::kHookFrameStart);
        return &entity;
    }();
    return *instance;
}

void GFX_TextDrawer::Install() { ScreenTextDrawer::Install(&GetInstance().GetScreenTextDrawer()); }

// Copies the blur and shadow fields one by one into a fresh filter; anything else a caller sets in
// its filter does not reach the text.
void GFX_TextDrawer::ApplyTextFilter(const uikit::TextFilter& filter, uikit::DrawText& text)
{
    uikit::TextFilter copied;
    copied.m_BlurX = filter.m_BlurX;
    copied.m_BlurY = filter.m_BlurY;
    copied.m_BlurStrength = filter.m_BlurStrength;
    copied.m_FlgDropShadow = filter.m_FlgDropShadow;
    copied.m_ShadowOffsetX = filter.m_ShadowOffsetX;
    copied.m_ShadowOffsetY = filter.m_ShadowOffsetY;
    copied.m_ShadowColor = filter.m_ShadowColor;
    text.SetFilters(copied);
}

GFX_TextDrawer::Entity::Entity() : m_Viewport(MakeScreenViewport()), m_TextFilter(MakeDrawerFilter()) {}

GFX_TextDrawer::Entity::~Entity()
{
    // Another drawer may have been installed since, and that one must stay in place.
    if (&ScreenTextDrawer::GetInstance() == &m_SceneSide) ScreenTextDrawer::Install(nullptr);
    // Persistent texts still held elsewhere stay valid but are no longer
    // drawn.
    m_PersistentTexts.UnlinkAll();
    // The queued texts are let go of before the manager.
    m_FrameList.clear();
    m_PauseVolatileList.clear();
    m_ShownList.clear();
    m_Manager = nullptr;
    LeaveRendererLists();
}

void GFX_TextDrawer::Entity::SetDrawTextManager(halde::HdRefCountablePtr<uikit::DrawTextManager> manager)
{
    // Texts made by the old manager that are still queued are displayed between the new manager's
    // BeginDisplay and EndDisplay.
    m_Manager = std::move(manager);
}

bool GFX_TextDrawer::Entity::CanQueue(bool allowedWhilePaused) const
{
    // The queueing methods use m_Manager unchecked once this has returned true, so the manager
    // test has to stay part of it.
    return m_Manager && (allowedWhilePaused || !PauseState::Get().IsPaused());
}

// Measures the text first and then builds a rectangle of just that size around the anchor point.
// The caller must have checked that there is a manager, which CanQueue does.
halde::HdRefCountablePtr<uikit::DrawText> GFX_TextDrawer::Entity::MakeLine(std::string_view text, float x, float y,
                                                                          float size, int horizontalAlign,
                                                                          int verticalAlign)
{
    uikit::TextParams params = m_Manager->GetDefaultTextParams();
    params.m_FontSize = size;
    const bool alignedRight = horizontalAlign == ScreenTextDrawer::kAlignRight;
    const bool centred = horizontalAlign == ScreenTextDrawer::kAlignCentre;
    params.m_Alignment = alignedRight ? uikit::TextParams::kAlignRight
                         : centred    ? uikit::TextParams::kAlignCenter
                                      : uikit::TextParams::kAlignLeft;

    const uikit::DrawTextManager::Extent extent = m_Manager->GetTextExtent(text, params);
    // For x = 640 and a width of 200, right alignment gives 440, centring 540 and left alignment
    // 640.
    const float left = alignedRight ? x - extent.m_Width : centred ? x - extent.m_Width / 2.0f : x;
    float top = y;
    // For y = 100 and a height of 20, middle gives a top of 110 and bottom one of 120; any other
    // value leaves it at 100.
    if (verticalAlign == ScreenTextDrawer::kAlignMiddle) top += extent.m_Height / 2.0f;
    if (verticalAlign == ScreenTextDrawer::kAlignBottom) top += extent.m_Height;

    // The rectangle takes its right and bottom edges, not a width and height.
    const uikit::TextRect rect{left, top, left + extent.m_Width, top + extent.m_Height};
    auto line = m_Manager->CreateText(text, rect, &params);
    if (line) line->SetFilters(m_TextFilter);
    return line;
}

void GFX_TextDrawer::Entity::DrawText(std::string_view text, float x, float y, float size, int horizontalAlign,
                                      bool pauseVolatile, int verticalAlign)
{
    // The one flag decides both whether the line is taken while paused and which list it joins. An
    // ordinary line is refused then, because the frame list already holds the repeated texts of
    // the last frame.
    if (!CanQueue(pauseVolatile)) return;
    auto line = MakeLine(text, x, y, size, horizontalAlign, verticalAlign);
    if (!line) return;
    (pauseVolatile ? m_PauseVolatileList : m_FrameList).push_back(std::move(line));
}

void GFX_TextDrawer::Entity::DrawMenuText(std::string_view text, float x, float y, float size, std::uint32_t colour,
                                          int horizontalAlign)
{
    if (!CanQueue(false)) return;
    auto line = MakeLine(text, x, y, size, horizontalAlign, ScreenTextDrawer::kAlignTop);
    if (!line) return;
    // Colour and font replace what the default parameters gave the line; the drop shadow set by
    // MakeLine stays.
    line->SetColor(colour);
    line->SetFont(kMenuFont);
    m_FrameList.push_back(std::move(line));
}

// Shared by the debug, HTML and font-face calls. Unlike MakeLine it measures nothing, uses the
// caller's filter instead of m_TextFilter, and passes the alignment on to the kit unmapped.
void GFX_TextDrawer::Entity::QueueBoxedText(std::string_view text, bool html, float x, float y, float size,
                                            std::uint32_t colour, const uikit::TextFilter& filter, int alignment,
                                            std::string_view fontName)
{
    if (!CanQueue(false)) return;
    uikit::TextParams params = m_Manager->GetDefaultTextParams();
    params.m_FontSize = size;
    // The last two values are the frame's edges, so the box shrinks as its corner moves: from
    // (100, 50) it is 1180 wide and 670 high.
    const uikit::TextRect box{x, y, static_cast<float>(kScreenWidth), static_cast<float>(kScreenHeight)};
    auto boxed = html ? m_Manager->CreateHtmlText(text, box, &params) : m_Manager->CreateText(text, box, &params);
    if (!boxed) return;
    ApplyTextFilter(filter, *boxed);
    boxed->SetColor(colour);
    boxed->SetAlignment(alignment);
    // An empty name leaves the font alone, which DrawTextWithFace relies on.
    if (!fontName.empty()) boxed->SetFont(fontName);
    m_FrameList.push_back(std::move(boxed));
}

void GFX_TextDrawer::Entity::DrawDebugText(std::string_view text, float x, float y, float size, std::uint32_t colour,
                                           const uikit::TextFilter& filter, int alignment)
{
    QueueBoxedText(text, false, x, y, size, colour, filter, alignment, kMenuFont);
}

void GFX_TextDrawer::Entity::DrawHtmlText(std::string_view html, float x, float y, float size, std::uint32_t colour,
                                          const uikit::TextFilter& filter, int alignment, std::string_view fontName)
{
    QueueBoxedText(html, true, x, y, size, colour, filter, alignment, fontName);
}

void GFX_TextDrawer::Entity::DrawTextWithFace(std::string_view text, float x, float y, float size,
                                              std::uint32_t colour, const uikit::TextFilter& filter, int alignment,
                                              std::string_view faceName)
{
    // The face is given in the markup, and DrawHtmlText is called without a font name, so no later
    // SetFont overrides it.
    std::string html = "<FONT FACE=\"";
    html += faceName;
    html += "\">";
    html += text;
    html += "</FONT>";
    DrawHtmlText(html, x, y, size, colour, filter, alignment);
}

halde::HdRefCountablePtr<GFX_DrawText> GFX_TextDrawer::Entity::CreateDrawText(std::string_view text,
                                                                             const uikit::TextRect& rect,
                                                                             const uikit::TextParams* params)
{
    // Only the manager is tested, not the pause state: persistent texts can be made while the game
    // is paused.
    if (!m_Manager) return nullptr;
    auto kitText = m_Manager->CreateText(text, rect, params);
    if (!kitText) return nullptr;
    auto persistent = halde::MakeRefCounted<GFX_DrawText>(std::move(kitText));
    // Made by a scene's node: it goes when that scene does.
    if (const SceneRoot* scene = SceneRoot::GetCurrent()) persistent->SetOwner(scene->GetLifetime());
    // From here Update displays the text each time, until it is unlinked. A text made while no
    // scene is current gets no owner here.
    m_PersistentTexts.PushBack(*persistent);
    return persistent;
}

// Say text A is queued in frame 1: Update draws it and moves it to m_ShownList. If frame 2 starts
// paused, A returns to m_FrameList and is drawn again, and so on for each paused frame. The first
// frame that starts unpaused clears it, so that it does not mix with newly queued texts.
void GFX_TextDrawer::Entity::OnRendererEvent(int code)
{
    if (code != Renderer::kHookFrameStart) return;
    if (PauseState::Get().IsPaused()) {
        // The texts drawn last frame are queued again.
        m_FrameList.swap(m_ShownList);
    } else {
        m_ShownList.clear();
    }
    // Done whether paused or not, so a pause-volatile line has to be queued anew for each frame.
    m_PauseVolatileList.clear();
}

void GFX_TextDrawer::Entity::Update(halde::HdDevice* /*device*/)
{
    if (!m_Manager) return;
    // Comes before any display, so that a text whose scene has gone is not drawn once more.
    DropOutlivedTexts();
    m_Manager->BeginDisplay(m_Viewport);
    m_PersistentTexts.ForEach([](GFX_DrawText& text) { text.GetText().Display(); });
    if (!m_FrameList.empty()) {
        for (const auto& text : m_FrameList) text->Display();
        // Keeps the drawn texts in case the next frame starts paused. When nothing was queued the
        // swap is skipped, so a second Update before the next frame start does not move the shown
        // texts back.
        m_FrameList.swap(m_ShownList);
    }
    // The list is not emptied here; the next frame start does that.
    for (const auto& text : m_PauseVolatileList) text->Display();
    m_Manager->EndDisplay();
}

void GFX_TextDrawer::Entity::DropOutlivedTexts()
{
    // The texts are collected first and unlinked afterwards, because Unlink changes the list that
    // ForEach is walking.
    std::vector<GFX_DrawText*> outlived;
    m_PersistentTexts.ForEach([&outlived](GFX_DrawText& text) {
        if (text.HasOutlivedOwner()) outlived.push_back(&text);
    });
    // Their holders may keep them; they are only no longer drawn.
    for (GFX_DrawText* text : outlived) text->Unlink();
}

void GFX_TextDrawer::Entity::SceneSide::DrawText(std::string_view text, int size, int horizontalAlign,
                                                 int verticalAlign, bool keepWhilePaused, int x, int y)
{
    // The scene side's order of arguments differs: size and alignments come before the position.
    // Its keepWhilePaused becomes pauseVolatile, so such a line is accepted during a pause but
    // still lasts one frame.
    m_Owner->DrawText(text, static_cast<float>(x), static_cast<float>(y), static_cast<float>(size), horizontalAlign,
                      keepWhilePaused, verticalAlign);
}

void GFX_TextDrawer::Entity::SceneSide::DrawMenuText(std::string_view text, float size, std::uint32_t colour,
                                                     int horizontalAlign, float x, float y)
{
    m_Owner->DrawMenuText(text, x, y, size, colour, horizontalAlign);
}

halde::HdRefCountablePtr<FrameUpdater> GFX_TextDrawer::Entity::SceneSide::GetFrameUpdater()
{
    // The entity is itself the frame updater, so whoever runs the returned object reaches
    // Entity::Update.
    return halde::HdRefCountablePtr<FrameUpdater>(m_Owner);
}

} // namespace application
