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

// The front end's pictures, the same on every run: "title_logo.png" (the
// game's name in block letters on a clear ground), "title_tile.png" (a
// small tile the title's backdrop repeats), the demo fighters' portraits
// "face_00.png" and "face_01.png" and their whole figures "body_00.png" and
// "body_01.png" (ui/img_face.gfx exports them).
std::vector<UiImage> DrawUiImages();

} // namespace application
