#pragma once

#include <string>
#include <vector>

#include "tools/png/PngImage.h"

namespace application {

// One picture of the demo's UI and its file name in data/ui.
struct UiImage {
    std::string m_Name;
    PngImage m_Image;
};

// The title's pictures, the same on every run: "title_logo.png" (the game's
// name in block letters on a clear ground) and "title_tile.png" (a small
// tile the backdrop repeats).
std::vector<UiImage> DrawUiImages();

} // namespace application
