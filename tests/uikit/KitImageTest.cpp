/*
 * Follows image files from their encoded bytes to the texture a renderer receives. Each test puts
 * a PNG or JPEG into the in-memory opener, loads a small movie that shows it, displays the view
 * and then reads what RecordingRenderer and its textures recorded. Covered are the pixel format
 * and pitch, the single fill on first display, the refill through the texture's change handler,
 * and pictures that cannot be used, which leave the movie loaded but draw nothing.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include "RecordingRenderer.h"
#include "UiKitTestSupport.h"
#include "tools/png/PngImage.h"

namespace {

using middleware::uikit::RenderConfig;
using uikit_test::RecordingRenderer;

application::PngImage Picture(int width, int height, application::PngImage::Layout layout)
{
    application::PngImage image{width, height, layout, {}};
    image.m_Pixels.resize(static_cast<std::size_t>(width * height * image.GetBytesPerPixel()));
    // The cast wraps modulo 256, so neighbouring bytes differ and swapped channels or rows show
    // up: byte 0 is 3, byte 1 is 20, byte 14 is 241, and byte 15 is 258 - 256 = 2.
    for (std::size_t i = 0; i < image.m_Pixels.size(); ++i) image.m_Pixels[i] = static_cast<std::uint8_t>(i * 17 + 3);
    return image;
}

struct ImageKit : uikit_test::KitFixture {
    // m_Renderer is declared further down but has a default initialiser, which runs before this
    // body, so the loader gets a live renderer. The config must be set before Load is called.
    ImageKit() { m_Loader.SetState(middleware::uikit::kStateRenderConfig, halde::MakeRefCounted<RenderConfig>(m_Renderer, 0)); }

    halde::HdRefCountablePtr<middleware::uikit::MovieView> Load(unsigned flags, const std::string& file = "pic.png")
    {
        // The same file is used twice: as the export "logo", for lookup by name, and as a child of
        // the root, so that Display draws it. The name is resolved beside the movie, so "pic.png"
        // is opened as "ui/pic.png".
        m_Opener->Add("ui/test.gfx", "return movie{width = 8, height = 8, "
                                     "exports = {logo = bitmap{file = '" + file + "', w = 2, h = 2}}, "
                                     "root = sprite{children = {bitmap{file = '" + file + "', w = 2, h = 2}}}}");
        // The definition stays in m_Def, so it outlives the returned view and its resources can be
        // looked up. A failed load gives a null view.
        m_Def = m_Loader.CreateMovie("ui/test.gfx", flags);
        return m_Def ? m_Def->CreateInstance(true) : nullptr;
    }
    int CountCalls(const std::string& prefix) const
    {
        return static_cast<int>(std::count_if(m_Renderer->m_Calls.begin(), m_Renderer->m_Calls.end(),
                                              [&](const std::string& call) { return call.starts_with(prefix); }));
    }

    halde::HdRefCountablePtr<RecordingRenderer> m_Renderer = halde::MakeRefCounted<RecordingRenderer>();
    halde::HdRefCountablePtr<middleware::uikit::MovieDef> m_Def;
};

TEST(KitImageTest, AnImageFileIsDecodedAtLoadFilledOnFirstDisplayAndRefilledAfterAReset)
{
    struct Case {
        unsigned flags;
        // 0x62 is 0x40 + 0x20 + 0x02 and 0x41 is 0x40 + 0x01, so both contain the keeping bit;
        // 0x22 is 0x20 + 0x02 and does not.
        bool refilled;
    };
    // 0x40 keeps the decoded pixels for the refill.
    for (const Case c : {Case{0x62, true}, Case{0x41, true}, Case{0x22, false}}) {
        ImageKit kit;
        const application::PngImage picture = Picture(2, 2, application::PngImage::Layout::kRgba);
        kit.m_Opener->Add("ui/pic.png", uikit_test::PngBytes(picture));
        auto view = kit.Load(c.flags);
        ASSERT_TRUE(view) << c.flags;
        view->Display();
        // The second Display must draw again without another fill: two FillBitmap calls below, but
        // one texture filled once.
        view->Display();
        ASSERT_EQ(kit.m_Renderer->m_Textures.size(), 1u) << "one texture, made on first display";
        uikit_test::CountingTexture& texture = *kit.m_Renderer->m_Textures[0];
        ASSERT_EQ(texture.m_Fills, 1);
        const middleware::uikit::Image& image = texture.m_Last;
        EXPECT_EQ(image.m_Format, middleware::uikit::kImageARGB8888);
        EXPECT_EQ(image.m_Width, 2);
        // 2 pixels of 4 bytes each, with no padding between rows; the comparison of the whole
        // pixel block below relies on that.
        EXPECT_EQ(image.m_Pitch, 8);
        ASSERT_NE(image.m_Data, nullptr);
        EXPECT_TRUE(std::equal(picture.m_Pixels.begin(), picture.m_Pixels.end(), image.m_Data)) << "bytes R, G, B, A";
        EXPECT_EQ(kit.CountCalls("FillBitmap"), 2);

        ASSERT_EQ(texture.m_Handlers.size(), 1u);
        // Calls the handler directly, as a texture would after losing its content. Without kept
        // pixels Recreate returns false and the fill count stays at 1.
        EXPECT_EQ(texture.m_Handlers[0]->Recreate(kit.m_Renderer.Get()), c.refilled) << c.flags;
        EXPECT_EQ(texture.m_Fills, c.refilled ? 2 : 1);

        auto resource = kit.m_Def->GetResource("logo");
        ASSERT_TRUE(resource && resource->GetImageInfo()) << "exported image by name";
        EXPECT_EQ(resource->GetImageInfo()->GetWidth(), 2u);
    }
}

// A width x height JPEG file of one colour.
std::string JpegBytes(int width, int height, const std::uint8_t (&rgb)[3])
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on a fatal error.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 the library allocates the output itself, growing it as needed,
    // and the caller must free it.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality comes afterwards
    // because this call would reset it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = rgb[i % 3];
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // Buffer and size are final only after jpeg_finish_compress. The bytes are copied here because
    // destroying the compressor does not free the buffer.
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

TEST(KitImageTest, AJpegFileIsAnOpaqueImageOfBytesRGBA)
{
    ImageKit kit;
    const std::uint8_t colour[3] = {200, 100, 40};
    kit.m_Opener->Add("ui/pic.jpg", JpegBytes(4, 2, colour));
    // The view is released at the end of this statement; the textures are read afterwards through
    // the renderer's list.
    kit.Load(0x62, "pic.jpg")->Display();
    ASSERT_EQ(kit.m_Renderer->m_Textures.size(), 1u);
    const middleware::uikit::Image& image = kit.m_Renderer->m_Textures[0]->m_Last;
    EXPECT_EQ(image.m_Format, middleware::uikit::kImageARGB8888);
    EXPECT_EQ(image.m_Width, 4);
    EXPECT_EQ(image.m_Height, 2);
    EXPECT_EQ(image.m_Pitch, 16);
    ASSERT_NE(image.m_Data, nullptr);
    for (int i = 0; i < 8; ++i) {
        // Stepping 4 bytes per pixel across both rows works because the pitch, 16, is exactly 4
        // pixels of 4 bytes. The colour may be off by 3 per channel since JPEG is lossy even at
        // quality 100.
        const std::uint8_t* pixel = image.m_Data + i * 4;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel[c], colour[c], 3) << "pixel " << i << " channel " << c;
        EXPECT_EQ(pixel[3], 255) << "pixel " << i;
    }
}

TEST(KitImageTest, GreyImagesAreL8AndUnreadableOrOversizedFilesDrawNothing)
{
    ImageKit grey;
    grey.m_Opener->Add("ui/pic.png", uikit_test::PngBytes(Picture(3, 1, application::PngImage::Layout::kGrey)));
    grey.Load(0x62)->Display();
    ASSERT_EQ(grey.m_Renderer->m_Textures.size(), 1u);
    EXPECT_EQ(grey.m_Renderer->m_Textures[0]->m_Last.m_Format, middleware::uikit::kImageL8);
    // One byte per pixel, so a row of 3 pixels takes 3 bytes and is not padded to a multiple of 4.
    EXPECT_EQ(grey.m_Renderer->m_Textures[0]->m_Last.m_Pitch, 3);

    // The first entry fails to decode; the second is a well-formed PNG that is refused for its
    // width of 2049.
    const std::string bad[] = {"not a picture", uikit_test::PngBytes(Picture(2049, 1, application::PngImage::Layout::kGrey))};
    for (const std::string& bytes : bad) {
        ImageKit kit;
        kit.m_Opener->Add("ui/pic.png", bytes);
        auto view = kit.Load(0x62);
        ASSERT_TRUE(view) << "the movie loads without the picture";
        view->Display();
        EXPECT_EQ(kit.CountCalls("FillBitmap"), 0);
        EXPECT_EQ(kit.m_Log->Count(middleware::uikit::kLogGeneralError, "image ui/pic.png cannot be read"), 1);
    }
    ImageKit missing;
    missing.Load(0x62)->Display();
    EXPECT_EQ(missing.CountCalls("FillBitmap"), 0);
}

} // namespace
