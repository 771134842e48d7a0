#include "tools/png/PngImage.h"

#include <cstring>

#include <png.h>

namespace application {

namespace {

// The simplified libpng interface keeps its state in one record.
struct PngReadSession {
    png_image m_Image;

    PngReadSession()
    {
        std::memset(&m_Image, 0, sizeof(m_Image));
        m_Image.version = PNG_IMAGE_VERSION;
    }
    ~PngReadSession() { png_image_free(&m_Image); }
    PngReadSession(const PngReadSession&) = delete;
    PngReadSession& operator=(const PngReadSession&) = delete;
};

// Larger images would not fit a page of the largest texture anyway.
constexpr png_uint_32 kMaxDimension = 16384;

} // namespace

std::optional<bool> PngImage::HasColourOrAlpha(const std::string& path, std::string& error)
{
    PngReadSession session;
    if (!png_image_begin_read_from_file(&session.m_Image, path.c_str())) {
        error = path + ": " + session.m_Image.message;
        return std::nullopt;
    }
    return (session.m_Image.format & (PNG_FORMAT_FLAG_COLOR | PNG_FORMAT_FLAG_ALPHA)) != 0;
}

std::optional<PngImage> PngImage::Load(const std::string& path, Layout layout, std::string& error)
{
    PngReadSession session;
    png_image& image = session.m_Image;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = path + ": " + image.message;
        return std::nullopt;
    }
    if (image.width == 0 || image.height == 0 || image.width > kMaxDimension || image.height > kMaxDimension) {
        error = path + ": the image is " + std::to_string(image.width) + " by " + std::to_string(image.height) +
                " pixels, outside 1 to " + std::to_string(kMaxDimension);
        return std::nullopt;
    }
    PngImage result;
    result.m_Width = static_cast<int>(image.width);
    result.m_Height = static_cast<int>(image.height);
    result.m_Layout = layout;
    image.format = layout == Layout::kGrey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGBA;
    result.m_Pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, result.m_Pixels.data(), 0, nullptr)) {
        error = path + ": " + image.message;
        return std::nullopt;
    }
    return result;
}

bool PngImage::Save(const std::string& path, const PngImage& source, std::string& error)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(source.m_Width);
    image.height = static_cast<png_uint_32>(source.m_Height);
    image.format = source.m_Layout == Layout::kGrey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, source.m_Pixels.data(), 0, nullptr)) {
        error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

} // namespace application
