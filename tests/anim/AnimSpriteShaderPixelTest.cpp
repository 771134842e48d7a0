// The bundled "anim_sprite" shaders on the OpenGL device under SDL's
// offscreen driver: both compile for the sprite container's vertex layout.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "OffscreenDevice.h"
#include "halde/HdDeviceTypes.h"
#include "tarn_test/CheckoutPaths.h"

namespace anim_test {
namespace {

std::string ReadShader(const char* name)
{
    std::ifstream file(std::string(TARN_DATA_SHADERS) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(AnimSpriteShaderPixelTest, BothShadersCompileForTheSpriteVertexLayout)
{
    std::unique_ptr<halde::platform::DeviceImpl> device = tarn_platform_test::MakeOffscreenDevice();
    ASSERT_NE(device, nullptr) << "no OpenGL 3.3 context on SDL's offscreen driver";
    // p2u4u4: position, then two groups of four bytes.
    const halde::HdVertexElement layout[] = {
        {0, halde::kVertexFloat2, halde::kSemanticPosition, 0},
        {8, halde::kVertexUByte4, halde::kSemanticColour0, 0},
        {12, halde::kVertexUByte4, halde::kSemanticColour1, 0},
    };
    const std::string vertexCode = ReadShader("anim_sprite.vso");
    const std::string pixelCode = ReadShader("anim_sprite.pso");
    ASSERT_FALSE(vertexCode.empty());
    ASSERT_FALSE(pixelCode.empty());
    EXPECT_FALSE(device->CreateVertexShader(layout, vertexCode)->IsNull());
    EXPECT_FALSE(device->CreatePixelShader(pixelCode)->IsNull());
}

} // namespace
} // namespace anim_test
