/*
 * Decodes PNG and JPEG data from memory into tightly packed rows. The leading bytes, not a file
 * name, choose the decoder; each one reads the header, checks the size against the limit before it
 * allocates pixels, and then decodes straight into the result's buffer. PNG failures come back as
 * return values, while JPEG failures unwind by a long jump and end as a false result. Failures
 * other than null input leave a line in the debug log.
 */
#include "halde/platform/ImageDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "halde/HdDebuggerLog.h"
#include "halde/HdDeviceTypes.h"

namespace halde::platform {

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kJpegSignature[2] = {0xFF, 0xD8};

std::optional<DecodedImage> DecodePng(const void* bytes, std::size_t size, int maxDimension)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    // libpng's simplified reader requires a zeroed structure with the version set before the first
    // call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, size)) {
        DebugLogPrintf("> ImageDecoder: bad PNG: %s\n", image.message);
        return std::nullopt;
    }
    // Both flags describe the file and must be read now, because image.format is overwritten below
    // with the wanted output layout.
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    const bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    if (image.width == 0 || image.height == 0 || image.width > static_cast<png_uint_32>(maxDimension) ||
        image.height > static_cast<png_uint_32>(maxDimension)) {
        DebugLogPrintf("> ImageDecoder: PNG of %ux%u is out of range\n", image.width, image.height);
        png_image_free(&image);
        return std::nullopt;
    }
    DecodedImage result;
    result.m_Width = static_cast<int>(image.width);
    result.m_Height = static_cast<int>(image.height);
    // Grey with alpha goes to the BGRA branch, since the one-byte format has no room for alpha.
    if (!colour && !alpha) {
        image.format = PNG_FORMAT_GRAY;
        result.m_ColourFormat = kColourFormatL8;
    } else {
        image.format = PNG_FORMAT_BGRA;
        result.m_ColourFormat = alpha ? kColourFormatARGB8 : kColourFormatNone;
    }
    // The size macro depends on the format chosen above: a 100x50 image takes 5000 bytes as grey
    // and 20000 as BGRA.
    result.m_Pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without padding, top row first, which matches the buffer
    // size.
    if (!png_image_finish_read(&image, nullptr, result.m_Pixels.data(), 0, nullptr)) {
        DebugLogPrintf("> ImageDecoder: bad PNG: %s\n", image.message);
        png_image_free(&image);
        return std::nullopt;
    }
    return result;
}

// m_Manager must stay the first member: OnJpegError gets a pointer to it and casts that back to
// the whole structure to reach m_Jump.
struct JpegErrorManager {
    jpeg_error_mgr m_Manager;
    std::jmp_buf m_Jump;
};

// libjpeg requires that its error_exit handler does not return. The message is formatted and
// logged before the jump, while the decoder's state is still intact.
[[noreturn]] void OnJpegError(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    DebugLogPrintf("> ImageDecoder: bad JPEG: %s\n", message);
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->m_Jump, 1);
}

// Replaces libjpeg's default output, which would write warnings to stderr.
void IgnoreJpegMessage(j_common_ptr) {}

// libjpeg reports errors by a long jump back here; nothing with a destructor
// lives in this frame, and the pixels go to the caller's image.
bool DecodeJpegInto(const void* bytes, std::size_t size, int maxDimension, DecodedImage* image)
{
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    // jpeg_std_error fills in the default handlers, so the two overrides must come after it.
    info.err = jpeg_std_error(&errors.m_Manager);
    errors.m_Manager.error_exit = OnJpegError;
    errors.m_Manager.output_message = IgnoreJpegMessage;
    if (setjmp(errors.m_Jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, static_cast<const unsigned char*>(bytes), static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // The output layout has to be set between reading the header, which picks a default, and
    // starting decompression, which fixes it. The BGRA layout also fills alpha with 255.
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    // The output dimensions are final only once decompression has started; four components confirm
    // the BGRA layout that the pitch below relies on.
    if (info.output_width == 0 || info.output_height == 0 || info.output_width > static_cast<JDIMENSION>(maxDimension) ||
        info.output_height > static_cast<JDIMENSION>(maxDimension) || info.output_components != 4) {
        DebugLogPrintf("> ImageDecoder: JPEG of %ux%u is out of range\n", info.output_width, info.output_height);
        jpeg_destroy_decompress(&info);
        return false;
    }
    image->m_Width = static_cast<int>(info.output_width);
    image->m_Height = static_cast<int>(info.output_height);
    image->m_ColourFormat = kColourFormatNone;
    image->m_Pixels.resize(static_cast<std::size_t>(image->m_Width) * image->m_Height * 4);
    const std::size_t pitch = static_cast<std::size_t>(image->m_Width) * 4;
    while (info.output_scanline < info.output_height) {
        // libjpeg advances output_scanline as it delivers rows, so the target is recomputed each
        // time. At a width of 640 the pitch is 2560, and row 3 starts at byte 7680.
        JSAMPROW row = image->m_Pixels.data() + pitch * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

std::optional<DecodedImage> DecodeImage(const void* bytes, std::size_t size, int maxDimension)
{
    if (!bytes) return std::nullopt;
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    // The size is tested first, so that memcmp never reads past a short buffer.
    if (size >= sizeof(kPngSignature) && std::memcmp(data, kPngSignature, sizeof(kPngSignature)) == 0) {
        return DecodePng(bytes, size, maxDimension);
    }
    if (size >= sizeof(kJpegSignature) && std::memcmp(data, kJpegSignature, sizeof(kJpegSignature)) == 0) {
        DecodedImage image;
        // On failure a partly filled image is dropped with this scope and does not reach the
        // caller.
        if (DecodeJpegInto(bytes, size, maxDimension, &image)) return image;
        return std::nullopt;
    }
    DebugLogPrintf("> ImageDecoder: neither PNG nor JPEG (%zu bytes)\n", size);
    return std::nullopt;
}

} // namespace halde::platform
