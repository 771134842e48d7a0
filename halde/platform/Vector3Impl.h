#pragma once

namespace halde::platform {

// The floats behind HdVector3.
struct Vector3Impl {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    friend bool operator==(const Vector3Impl&, const Vector3Impl&) = default;
};
static_assert(sizeof(Vector3Impl) == 12);

} // namespace halde::platform
