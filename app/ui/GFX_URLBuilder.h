#pragma once

#include <string>

#include "app/ui/GFX_URLBuilderValues.h"
#include "middleware/uikit/UrlBuilder.h"

namespace application {

// The program's URL builder: redirects the files movies import to
// language-, character- and stage-specific files, and one icon name of
// other uses; every other name takes the kit's rule (relative to the folder
// of the movie that names it). Runs on whatever thread the kit loads on; it
// reads the copy of the game's values last set with SetValues.
class GFX_URLBuilder final : public middleware::uikit::UrlBuilder {
public:
    std::string BuildUrl(const LocationInfo& location) override;

    // Game thread, at frame start: the values later builds read. Any thread.
    static void SetValues(GFX_URLBuilderValues values);
    static GFX_URLBuilderValues GetValues();
};

} // namespace application
