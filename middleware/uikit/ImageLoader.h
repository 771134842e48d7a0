#pragma once

#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/ImageInfo.h"
#include "middleware/uikit/State.h"

namespace middleware::uikit {

// Gives the images of "scheme://name" bitmaps (state kind 5), asked for when
// such a bitmap is placed on the game thread.
class ImageLoader : public State {
public:
    static constexpr int kStateKind = kStateImageLoader;

    ImageLoader() noexcept : State(kStateKind) {}

    // The image of url, or null.
    virtual halde::HdRefCountablePtr<ImageInfo> LoadImage(const char* url) = 0;
};

} // namespace middleware::uikit
