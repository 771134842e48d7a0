#pragma once

#include "halde/HdArchivePlain.h"

namespace application::collision {

// A collision rectangle: its top-left corner and its size. Width and height
// come from animation data as they are; a negative size is kept, not
// normalised.
struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;

    // The archive form: "x", "y", "w", "h", four floats.
    template <class Archive>
    void serialize(Archive& archive, unsigned int version);

    friend bool operator==(const Rect&, const Rect&) = default;
};

} // namespace application::collision

HD_ARCHIVE_PLAIN(application::collision::Rect)
