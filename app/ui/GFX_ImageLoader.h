#pragma once

#include "middleware/uikit/ImageLoader.h"

namespace application {

// The program's image loader for "scheme://name" bitmaps of movies. No image
// source exists yet: every url gives no image.
class GFX_ImageLoader final : public middleware::uikit::ImageLoader {
public:
    halde::HdRefCountablePtr<middleware::uikit::ImageInfo> LoadImage(const char*) override { return nullptr; }
};

} // namespace application
