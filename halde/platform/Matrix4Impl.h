#pragma once

namespace halde::platform {

// The floats behind HdMatrix4: four rows of four in memory order (D3DX
// layout: row vectors, the translation in the fourth row).
struct Matrix4Impl {
    float m[4][4] = {};
    friend bool operator==(const Matrix4Impl&, const Matrix4Impl&) = default;
};
static_assert(sizeof(Matrix4Impl) == 64);

} // namespace halde::platform
