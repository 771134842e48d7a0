#pragma once

#include <string>
#include <vector>

#include "tools/png/PngImage.h"

namespace application {

// One drawn layer: its file name, the image and the pixel that the packer
// places at the image's origin.
struct StageLayer {
    std::string m_Name;
    PngImage m_Image;
    int m_OriginColumn = 0;
    int m_OriginRow = 0;
};

// The demo stage's panel images in container order: sky, hills, ground,
// cloud, post (the configuration script indexes them in this order).
std::vector<StageLayer> DrawStagePanels();
// The stage object bank's images: the audience figure.
std::vector<StageLayer> DrawStageObjects();

} // namespace application
