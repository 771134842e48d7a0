/*
 * Moves 8-bit images between PNG files and memory by two routes through libpng. Grey and RGBA
 * images use the simplified interface, which converts pixels to the requested layout and leaves
 * its error text in the image record. Palette indices must come through unconverted, so they use
 * the full interface, where an error jumps back to a setjmp point in the calling function. On both
 * routes pixel rows are tightly packed from the top, and a failure fills the caller's error string
 * with the path and a reason.
 */
#include "tools/png/PngImage.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>

namespace application {

namespace {

// The simplified libpng interface keeps its state in one record.
struct PngReadSession {
    png_image m_Image;

    PngReadSession()
    {
        // Zeroing comes first because it would wipe the version, which libpng checks. It also
        // leaves the internal state pointer null, so the destructor has nothing to free if reading
        // never starts.
        std::memset(&m_Image, 0, sizeof(m_Image));
        m_Image.version = PNG_IMAGE_VERSION;
    }
    ~PngReadSession() { png_image_free(&m_Image); }
    // A copy would share libpng's internal state, and both destructors would free it.
    PngReadSession(const PngReadSession&) = delete;
    PngReadSession& operator=(const PngReadSession&) = delete;
};

// Larger images would not fit a page of the largest texture anyway.
constexpr png_uint_32 kMaxDimension = 16384;

} // namespace

// Only the header information is read, no pixels are decoded. A paletted file counts as colour
// even when all its entries are grey, because the flag follows the PNG colour type.
std::optional<bool> PngImage::HasColourOrAlpha(const std::string& path, std::string& error)
{
    PngReadSession session;
    if (!png_image_begin_read_from_file(&session.m_Image, path.c_str())) {
        // The message lives inside the session's record, so it is copied out before the session is
        // destroyed.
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
    // Checked before the pixel buffer is allocated, so a header claiming a huge size costs no
    // memory. At the limit an RGBA image takes 16384 * 16384 * 4 bytes, which is 1 GiB and still
    // fits 32 bits.
    if (image.width == 0 || image.height == 0 || image.width > kMaxDimension || image.height > kMaxDimension) {
        error = path + ": the image is " + std::to_string(image.width) + " by " + std::to_string(image.height) +
                " pixels, outside 1 to " + std::to_string(kMaxDimension);
        return std::nullopt;
    }
    PngImage result;
    result.m_Width = static_cast<int>(image.width);
    result.m_Height = static_cast<int>(image.height);
    result.m_Layout = layout;
    // Setting the format asks libpng to convert to it, and PNG_IMAGE_SIZE below depends on it, so
    // it has to come before the resize. A 3 by 2 image needs 6 bytes as grey and 24 as RGBA.
    image.format = layout == Layout::kGrey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGBA;
    result.m_Pixels.resize(PNG_IMAGE_SIZE(image));
    // The stride of 0 means rows without padding. With no background given, dropping alpha for the
    // grey layout composes the pixels onto what the buffer holds, which resize has set to 0, so
    // transparent areas turn black.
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

namespace application {

namespace {

// The full libpng interface reports errors through longjmp; these sessions
// free their structures on every way out.
struct PngReadState {
    png_structp m_Png = nullptr;
    png_infop m_Info = nullptr;
    std::FILE* m_File = nullptr;
    ~PngReadState()
    {
        // Both calls cope with a half-built state: libpng ignores a null read structure, and the
        // info argument is passed only if it was created. The structure goes before the file it
        // reads from.
        png_destroy_read_struct(&m_Png, m_Info ? &m_Info : nullptr, nullptr);
        if (m_File) std::fclose(m_File);
    }
};

struct PngWriteState {
    png_structp m_Png = nullptr;
    png_infop m_Info = nullptr;
    std::FILE* m_File = nullptr;
    ~PngWriteState()
    {
        png_destroy_write_struct(&m_Png, m_Info ? &m_Info : nullptr);
        if (m_File) std::fclose(m_File);
    }
};

} // namespace

std::optional<PngImage> PngImage::LoadIndexed(const std::string& path, std::string& error)
{
    PngReadState state;
    state.m_File = std::fopen(path.c_str(), "rb");
    if (!state.m_File) {
        error = path + ": cannot be opened";
        return std::nullopt;
    }
    // With no handlers given, libpng's default one prints its own text to stderr and then jumps,
    // which is why the message set at the jump point is a general one.
    state.m_Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (state.m_Png) state.m_Info = png_create_info_struct(state.m_Png);
    if (!state.m_Png || !state.m_Info) {
        error = path + ": out of memory";
        return std::nullopt;
    }
    // Everything that owns memory is made before the jump point, so that an
    // error's jump back skips no destructor.
    PngImage result;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(state.m_Png))) {
        error = path + ": not a readable PNG";
        return std::nullopt;
    }
    png_init_io(state.m_Png, state.m_File);
    png_read_info(state.m_Png, state.m_Info);
    const png_uint_32 width = png_get_image_width(state.m_Png, state.m_Info);
    const png_uint_32 height = png_get_image_height(state.m_Png, state.m_Info);
    // Other colour types hold no indices. Returning normally after the jump point is fine, since
    // the destructors run as usual.
    if (png_get_color_type(state.m_Png, state.m_Info) != PNG_COLOR_TYPE_PALETTE) {
        error = path + ": not an indexed-colour image";
        return std::nullopt;
    }
    if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension) {
        error = path + ": the image is " + std::to_string(width) + " by " + std::to_string(height) +
                " pixels, outside 1 to " + std::to_string(kMaxDimension);
        return std::nullopt;
    }
    // Indices of fewer than 8 bits are unpacked to one byte each.
    png_set_packing(state.m_Png);
    // Must follow png_set_packing so that the row size counts the unpacking. A 10 pixel row of
    // 4-bit indices is 5 bytes in the file but 10 here, matching the row spacing of width bytes
    // used below.
    png_read_update_info(state.m_Png, state.m_Info);
    result.m_Width = static_cast<int>(width);
    result.m_Height = static_cast<int>(height);
    result.m_Layout = Layout::kGrey;
    result.m_Pixels.assign(static_cast<std::size_t>(width) * height, 0);
    rows.resize(height);
    // The rows point into m_Pixels, so it must not be resized between here and the end of the
    // read.
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = result.m_Pixels.data() + static_cast<std::size_t>(y) * width;
    png_read_image(state.m_Png, rows.data());
    // Reads on to the end of the file, so an error raised after the pixel data also fails the
    // load.
    png_read_end(state.m_Png, nullptr);
    return result;
}

bool PngImage::SaveIndexed(const std::string& path, const PngImage& indices, const std::vector<std::uint8_t>& rgba,
                           std::string& error)
{
    // The division drops a remainder, so the size is tested separately: 10 bytes would give 2
    // entries but are refused. The check comes before fopen, whose "wb" mode would empty an
    // existing file.
    const std::size_t entries = rgba.size() / 4;
    if (indices.m_Layout != Layout::kGrey || entries == 0 || entries > 256 || rgba.size() % 4 != 0) {
        error = path + ": an indexed image needs one index a pixel and 1 to 256 palette entries";
        return false;
    }
    PngWriteState state;
    state.m_File = std::fopen(path.c_str(), "wb");
    if (!state.m_File) {
        error = path + ": cannot be written";
        return false;
    }
    state.m_Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (state.m_Png) state.m_Info = png_create_info_struct(state.m_Png);
    if (!state.m_Png || !state.m_Info) {
        error = path + ": out of memory";
        return false;
    }
    // The palette is split because PNG stores colours and alphas in separate chunks. These vectors
    // and the rows are built before the jump point for the same reason as in LoadIndexed.
    std::vector<png_color> colours(entries);
    std::vector<png_byte> alphas(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        colours[i] = {rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2]};
        alphas[i] = rgba[i * 4 + 3];
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(indices.m_Height));
    for (int y = 0; y < indices.m_Height; ++y) {
        rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(indices.m_Pixels.data()) +
                                            static_cast<std::size_t>(y) * static_cast<std::size_t>(indices.m_Width);
    }
    if (setjmp(png_jmpbuf(state.m_Png))) {
        error = path + ": writing failed";
        return false;
    }
    png_init_io(state.m_Png, state.m_File);
    // The header is set first, then the palette, then its alphas, all before png_write_info writes
    // them out. The depth stays 8 even for a small palette, so each index is written as the byte
    // it already is.
    png_set_IHDR(state.m_Png, state.m_Info, static_cast<png_uint_32>(indices.m_Width),
                 static_cast<png_uint_32>(indices.m_Height), 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(state.m_Png, state.m_Info, colours.data(), static_cast<int>(entries));
    png_set_tRNS(state.m_Png, state.m_Info, alphas.data(), static_cast<int>(entries), nullptr);
    png_write_info(state.m_Png, state.m_Info);
    png_write_image(state.m_Png, rows.data());
    png_write_end(state.m_Png, nullptr);
    return true;
}

} // namespace application
