#pragma once

#include "middleware/uikit/ImageLoader.h"

namespace application {

// The program's image loader for "scheme://name" bitmaps of movies: the
// first image movie (in path order) that exports an image of that name gives
// it; else a live render-target picture of that name, if any. The scheme is
// not looked at. Any thread: it reads a copy of the image movies.
class GFX_ImageLoader final : public middleware::uikit::ImageLoader {
public:
    halde::HdRefCountablePtr<middleware::uikit::ImageInfo> LoadImage(const char* url) override;
};

} // namespace application
