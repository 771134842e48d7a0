#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/core/FrameUpdater.h"
#include "app/core/RendererHook.h"
#include "app/scene/ScreenTextDrawer.h"
#include "app/ui/GFX_DrawText.h"
#include "halde/HdBiLinkable.h"
#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/DrawText.h"
#include "middleware/uikit/DrawTextManager.h"
#include "middleware/uikit/Renderer.h"
#include "middleware/uikit/TextFilter.h"

namespace application {

// The screen-text drawer: plain texts over the finished frame, outside every
// movie, made and drawn by the UI kit's draw-text manager. Queued texts are
// asked for once per frame and seen in that frame only; persistent texts
// (GFX_DrawText) are drawn every frame while they live. While the game is
// paused, the last frame's queued texts stay on screen and only
// pause-volatile lines are taken.
//
// Until SetTextDrawFont gives it a manager, the drawer queues, makes and
// draws nothing. Game thread only.
class GFX_TextDrawer {
public:
    class Entity;

    // The program's drawer, built on first use and joined to the frame-start
    // hook list; kept for the program's life.
    static Entity& GetInstance();
    // Makes the program's drawer the one the scene graph's callers reach
    // (ScreenTextDrawer); the host calls it before it makes the debug viewer.
    static void Install();

    // Gives text the filter's blur and drop shadow.
    static void ApplyTextFilter(const middleware::uikit::TextFilter& filter, middleware::uikit::DrawText& text);
};

class GFX_TextDrawer::Entity final : public RendererHook, public FrameUpdater {
public:
    using TextList = std::vector<halde::HdRefCountablePtr<middleware::uikit::DrawText>>;

    // The frame the texts are placed in, in pixels.
    static constexpr int kScreenWidth = 1280;
    static constexpr int kScreenHeight = 720;
    static constexpr const char* kMenuFont = "$SystemMenuFont";

    Entity();
    ~Entity() override;

    // Replaces the manager; the old one is released (its texts stay in the
    // lists until they are dropped).
    void SetDrawTextManager(halde::HdRefCountablePtr<middleware::uikit::DrawTextManager> manager);
    middleware::uikit::DrawTextManager* GetDrawTextManager() const noexcept { return m_Manager.Get(); }

    // Queues one line (UTF-8) in the default font and colour at size pixels,
    // its top at y moved down by none, half or all of its height (vertical
    // alignment 0, 1, 2); horizontal alignment 1 ends it at x, 2 centres it
    // on x, anything else starts it at x. A pause-volatile line is taken
    // while the game is paused and seen in its own frame only.
    void DrawText(std::string_view text, float x, float y, float size, int horizontalAlign, bool pauseVolatile,
                  int verticalAlign = 0);
    // Queues one line as DrawText does, in the colour (A, R, G, B from the
    // top byte) and the font "$SystemMenuFont".
    void DrawMenuText(std::string_view text, float x, float y, float size, std::uint32_t colour, int horizontalAlign);
    // Queues a text in the box from (x, y) to the frame's corner with the
    // filter, colour and paragraph alignment (0 left, 1 right, 2 centre, 3
    // justified), in the font "$SystemMenuFont".
    void DrawDebugText(std::string_view text, float x, float y, float size, std::uint32_t colour,
                       const middleware::uikit::TextFilter& filter, int alignment);
    // The same for a text in the kit's HTML form, in the named font when
    // fontName is not empty.
    void DrawHtmlText(std::string_view html, float x, float y, float size, std::uint32_t colour,
                      const middleware::uikit::TextFilter& filter, int alignment, std::string_view fontName = {});
    // The same for plain text in the font face given by name.
    void DrawTextWithFace(std::string_view text, float x, float y, float size, std::uint32_t colour,
                          const middleware::uikit::TextFilter& filter, int alignment, std::string_view faceName);

    // A new persistent text in rect, made with params (the manager's
    // defaults when null); empty without a manager.
    halde::HdRefCountablePtr<GFX_DrawText> CreateDrawText(std::string_view text,
                                                          const middleware::uikit::TextRect& rect,
                                                          const middleware::uikit::TextParams* params = nullptr);

    // Frame start (hook code 2): the paused frame keeps showing the last
    // frame's texts; pause-volatile texts are dropped.
    void OnRendererEvent(int code) override;
    // Draws the persistent texts (leaving out for good those whose scene
    // was disposed), then the frame's texts, then the pause-volatile ones,
    // after the scene.
    void Update(halde::HdDevice* device) override;

    // The drawer as the scene graph's callers see it.
    ScreenTextDrawer& GetScreenTextDrawer() noexcept { return m_SceneSide; }

    const middleware::uikit::TextFilter& GetTextFilter() const noexcept { return m_TextFilter; }
    const middleware::uikit::Viewport& GetViewport() const noexcept { return m_Viewport; }
    const TextList& GetFrameList() const noexcept { return m_FrameList; }
    const TextList& GetPauseVolatileList() const noexcept { return m_PauseVolatileList; }
    const TextList& GetShownList() const noexcept { return m_ShownList; }
    int GetPersistentCount() const noexcept { return m_PersistentTexts.Count(); }
    // Unlinks the persistent texts whose owning scene is gone.
    void DropOutlivedTexts();

private:
    // Forwards the scene graph's calls to the drawer.
    class SceneSide final : public ScreenTextDrawer {
    public:
        explicit SceneSide(Entity& owner) : m_Owner(&owner) {}
        void DrawText(std::string_view text, int size, int horizontalAlign, int verticalAlign, bool keepWhilePaused,
                      int x, int y) override;
        void DrawMenuText(std::string_view text, float size, std::uint32_t colour, int horizontalAlign, float x,
                          float y) override;
        halde::HdRefCountablePtr<FrameUpdater> GetFrameUpdater() override;

    private:
        Entity* m_Owner;
    };

    // Queueing is refused without a manager and, unless allowed, while the
    // game is paused.
    bool CanQueue(bool allowedWhilePaused) const;
    // A line of one row placed by its alignments; null when refused.
    halde::HdRefCountablePtr<middleware::uikit::DrawText> MakeLine(std::string_view text, float x, float y,
                                                                   float size, int horizontalAlign,
                                                                   int verticalAlign);
    // A text in the box from (x, y) to the frame's corner.
    void QueueBoxedText(std::string_view text, bool html, float x, float y, float size, std::uint32_t colour,
                        const middleware::uikit::TextFilter& filter, int alignment, std::string_view fontName);

    middleware::uikit::Viewport m_Viewport;
    middleware::uikit::TextFilter m_TextFilter;
    halde::HdRefCountablePtr<middleware::uikit::DrawTextManager> m_Manager;
    TextList m_FrameList;
    TextList m_PauseVolatileList;
    TextList m_ShownList;
    halde::HdBiList<GFX_DrawText, GFX_DrawTextLink> m_PersistentTexts;
    SceneSide m_SceneSide{*this};
};

} // namespace application
