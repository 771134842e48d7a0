#pragma once

#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"

namespace halde::platform {

class DeviceBase;

// A vertex shader (with its vertex format) or a pixel shader.
//
// Shaders are GLSL 3.30 core source, written in Direct3D's conventions:
// - Each stage declares `uniform vec4 c[256];`: its constant registers,
//   which SetVertexShaderConstants / SetPixelShaderConstants fill by number.
//   Matrices take four registers, one row each (row vectors, D3DX layout):
//   a point p is transformed as p.x * c[0] + p.y * c[1] + p.z * c[2] + p.w * c[3].
//   The name `c` is the stage's own; it does not clash between stages.
// - Vertex inputs take their semantic slot as location
//   (`layout(location = 0) in vec4 position;`, texture coordinate n at 7 + n).
// - The vertex shader writes gl_Position in Direct3D's clip space (y up to
//   the top row, depth 0 to 1); the device turns it into OpenGL's.
// - Samplers are named by stage: `uniform sampler2D s0;` samples stage 0,
//   up to s7. Texture coordinate v = 0 is the top row.
// - The pixel shader writes o_Colour (render target 0) and o_Colour1 to
//   o_Colour3 for further surfaces; the device declares these outputs and
//   applies the alpha test to o_Colour.
class ShaderBase : public HdRefCountable<ShaderBase, HdAtomicInt> {
public:
    virtual bool IsNull() const = 0;
    virtual void Bind(DeviceBase& device) = 0;
};

using ShaderPtr = HdRefCountablePtr<ShaderBase>;

} // namespace halde::platform
