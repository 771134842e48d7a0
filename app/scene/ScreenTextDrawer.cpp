#include "app/scene/ScreenTextDrawer.h"

namespace application {

namespace {

// Until the UI subsystem's drawer exists there is no text to draw.
class NullScreenTextDrawer final : public ScreenTextDrawer {
public:
    void DrawText(std::string_view, int, int, int, bool, int, int) override {}
    halde::HdRefCountablePtr<FrameUpdater> GetFrameUpdater() override
    {
        return halde::MakeRefCounted<NullFrameUpdater>();
    }
};

ScreenTextDrawer* g_InstalledDrawer = nullptr;

} // namespace

ScreenTextDrawer& ScreenTextDrawer::GetInstance()
{
    static NullScreenTextDrawer nullDrawer;
    return g_InstalledDrawer ? *g_InstalledDrawer : nullDrawer;
}

void ScreenTextDrawer::Install(ScreenTextDrawer* drawer) noexcept { g_InstalledDrawer = drawer; }

} // namespace application
