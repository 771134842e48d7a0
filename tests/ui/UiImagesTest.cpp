// The demo's UI pictures: drawn again by the generator, they equal the
// committed files of data/ui pixel for pixel.
#include <string>

#include <gtest/gtest.h>

#include "tools/ui_images/UiImages.h"
#include "tarn_test/CheckoutPaths.h"

namespace application {
namespace {

TEST(UiImagesTest, TheCommittedPicturesAreTheGeneratorsOutput)
{
    const std::vector<UiImage> pictures = DrawUiImages();
    ASSERT_EQ(pictures.size(), 6u) << "the title's logo and tile, the two fighters' portraits and figures";
    for (const UiImage& picture : pictures) {
        std::string error;
        const auto committed =
            PngImage::Load(std::string(TARN_BUNDLED_DATA) + "/ui/" + picture.m_Name, PngImage::Layout::kRgba, error);
        ASSERT_TRUE(committed) << picture.m_Name << ": " << error;
        EXPECT_EQ(committed->m_Width, picture.m_Image.m_Width) << picture.m_Name;
        EXPECT_EQ(committed->m_Height, picture.m_Image.m_Height) << picture.m_Name;
        EXPECT_TRUE(committed->m_Pixels == picture.m_Image.m_Pixels) << picture.m_Name << " differs: run tarn_ui_images data/ui";
    }
}

} // namespace
} // namespace application
