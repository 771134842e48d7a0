#pragma once

#include "app/core/RendererHook.h"
#include "app/ui/GFX_URLBuilderValues.h"

namespace application {

class BattleProfile;

// Hands the UI URL builder its copy of the game's values at every frame
// start (the Renderer's list 2, on the game thread): the owner's language,
// the battle background name, both teams, the winner and human sides and
// whether the survival result scene is up.
class UrlBuilderValueFeed final : public RendererHook {
public:
    // Built on first use and joined to the frame-start list.
    static UrlBuilderValueFeed& GetInstance();

    // The values as the game holds them now.
    static GFX_URLBuilderValues Collect(const BattleProfile& profile);

    void OnRendererEvent(int code) override;

private:
    UrlBuilderValueFeed() = default;
};

} // namespace application
