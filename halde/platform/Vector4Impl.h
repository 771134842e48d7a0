#pragma once

namespace halde::platform {

// The floats behind HdVector4.
struct Vector4Impl {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
    friend bool operator==(const Vector4Impl&, const Vector4Impl&) = default;
};
static_assert(sizeof(Vector4Impl) == 16);

} // namespace halde::platform
