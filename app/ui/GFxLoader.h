#pragma once

#include <string>

#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/FontMap.h"
#include "middleware/uikit/Loader.h"

namespace application {

// The UI kit's loader as the program sets it up: one for the process, built
// on first use by GetGFxLoader with the program's states. The current font
// map (state 20) is replaced by GFX.ClearFontMap.
class GFxLoader final : public middleware::uikit::Loader {
public:
    using Loader::Loader;
    using FontMapping = middleware::uikit::FontMap::MapEntry;

    // Installs a new, empty font map.
    void ClearFontMap();
    void MapFont(const std::string& name, const std::string& mappedName, int style, float scale);
    // The mapping of a font name; false when the current map has none.
    bool FindFontMapping(const std::string& name, FontMapping& mapping) const;
};

// The process-wide loader, built with CreateGFxLoader on first use (any
// thread). At exit the installed fonts are disposed, the font map and the
// renderer let go, then the loader is destroyed.
GFxLoader& GetGFxLoader();

// Sets the program's states on a loader, in this order: file opener (10),
// font map (20), font library (18), PNG (31), image creator (12), image
// loader (5), translator (3), URL builder (11), task manager (22), font cache
// configuration (17), action control (6), log (4), render configuration (1).
void SetGFxLoaderStates(GFxLoader& loader);

} // namespace application
