/*
 * Cuts images into tiles of one cell, copies the tiles into square texture pages shared by all
 * images, and builds a container from the pages and the primitives that place each tile. PackFiles
 * settles the pixel format, loads the files in the matching layout and hands them to PackImages,
 * which checks the options before computing with them. Pages stay uncompressed while they fill and
 * are encoded only at the end. The finished bytes come back in the result; storing them on disk is
 * a separate call to WriteFile.
 */
#include "tools/pcs/PCSPacker.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/io/PCSContainerWriter.h"
#include "tools/pcs/DxtEncoder.h"

namespace application {

namespace {

// The rectangle must lie inside the image. An RGBA tile counts as empty when its alpha is 0
// throughout, whatever its colours.
bool IsTileEmpty(const PngImage& image, int x0, int y0, int w, int h)
{
    const int bpp = image.GetBytesPerPixel();
    // The grey value itself, or the alpha byte of R, G, B, A.
    const int channel = bpp - 1;
    for (int y = y0; y < y0 + h; ++y) {
        const std::uint8_t* row = image.m_Pixels.data() + (static_cast<std::size_t>(y) * image.m_Width + x0) * bpp;
        for (int x = 0; x < w; ++x) {
            if (row[x * bpp + channel] != 0) return false;
        }
    }
    return true;
}

// Returns an empty string when the options can be used. The order matters: the exponents are
// bounded before they are used in the shifts that give the cell size.
std::string CheckOptions(const PCSPacker::Options& options)
{
    if (!PCSFormat::IsPixelFormat(options.m_PixelFormat)) return "unknown pixel format";
    if (options.m_Storage != PCSFormat::kStorageZip && options.m_Storage != PCSFormat::kStorageRaw) {
        return "unknown page storage";
    }
    if (options.m_SizeExponent > PCSFormat::kMaxSizeExponent) {
        return "pages may be at most " + std::to_string(1 << PCSFormat::kMaxSizeExponent) + " texels a side";
    }
    if (options.m_GridExponent > PCSFormat::kMaxGridExponent || options.m_GridExponent > options.m_SizeExponent) {
        return "a page holds at most " + std::to_string(1 << PCSFormat::kMaxGridExponent) +
               " cells a side, each at least one texel wide";
    }
    // Exponents 8 and 4 give 256 >> 4 = 16 texels a cell.
    const int cell = (1 << options.m_SizeExponent) >> options.m_GridExponent;
    // Blocks are 4 by 4 texels, so smaller cells would share a block and its end points with their
    // neighbours. The limit also makes the page side a multiple of 4, as DxtEncoder::EncodeImage
    // needs.
    if (PCSFormat::IsBlockCompressed(options.m_PixelFormat) && cell < 4) {
        return "block-compressed cells must be at least 4 texels a side";
    }
    if (options.m_FlgPaletted && options.m_PixelFormat != PCSFormat::kPixelFormatL8) {
        return "paletted images are packed as L8 index pages";
    }
    return {};
}

} // namespace

// Returns 0 for "auto", which PackFiles replaces with a real format, and no value for an unknown
// name; callers must keep the two apart. Names match by exact case.
std::optional<std::uint32_t> PCSPacker::ParsePixelFormat(const std::string& name)
{
    if (name == "auto") return 0;
    if (name == "L8") return PCSFormat::kPixelFormatL8;
    if (name == "DXT1") return PCSFormat::kPixelFormatDXT1;
    if (name == "DXT3") return PCSFormat::kPixelFormatDXT3;
    if (name == "DXT5") return PCSFormat::kPixelFormatDXT5;
    return std::nullopt;
}

std::optional<PCSPacker::Result> PCSPacker::PackFiles(const std::vector<Input>& inputs, const Options& options,
                                                      std::string& error)
{
    if (inputs.empty()) {
        error = "no input images";
        return std::nullopt;
    }
    // A copy, so that settling the format leaves the caller's options alone.
    Options chosen = options;
    if (chosen.m_FlgPaletted) {
        // Only "auto" is replaced. Another explicit format is kept and refused later by
        // CheckOptions, after the files have been loaded.
        if (chosen.m_PixelFormat == 0) chosen.m_PixelFormat = PCSFormat::kPixelFormatL8;
        std::vector<PngImage> indexed;
        for (const Input& input : inputs) {
            std::optional<PngImage> image = PngImage::LoadIndexed(input.m_Path, error);
            if (!image) return std::nullopt;
            indexed.push_back(std::move(*image));
        }
        // The inputs double as placements: both lists run in the same order, so image i takes the
        // origin of input i.
        return PackImages(indexed, inputs, chosen, error);
    }
    if (chosen.m_PixelFormat == 0) {
        // One texture holds all the images, so a single file with colour or alpha moves the whole
        // set from L8 to DXT5.
        chosen.m_PixelFormat = PCSFormat::kPixelFormatL8;
        for (const Input& input : inputs) {
            const std::optional<bool> colour = PngImage::HasColourOrAlpha(input.m_Path, error);
            if (!colour) return std::nullopt;
            if (*colour) chosen.m_PixelFormat = PCSFormat::kPixelFormatDXT5;
        }
    }
    const PngImage::Layout layout =
        chosen.m_PixelFormat == PCSFormat::kPixelFormatL8 ? PngImage::Layout::kGrey : PngImage::Layout::kRgba;
    std::vector<PngImage> images;
    for (const Input& input : inputs) {
        std::optional<PngImage> image = PngImage::Load(input.m_Path, layout, error);
        if (!image) return std::nullopt;
        images.push_back(std::move(*image));
    }
    return PackImages(images, inputs, chosen, error);
}

std::optional<PCSPacker::Result> PCSPacker::PackImages(const std::vector<PngImage>& images,
                                                       const std::vector<Input>& placements, const Options& options,
                                                       std::string& error)
{
    // This also clears any earlier message in error when the options pass.
    error = CheckOptions(options);
    if (!error.empty()) return std::nullopt;
    const PngImage::Layout layout =
        options.m_PixelFormat == PCSFormat::kPixelFormatL8 ? PngImage::Layout::kGrey : PngImage::Layout::kRgba;
    // With exponents 8 and 3 the page is 256 texels a side, with 8 cells a side of 32 texels each.
    const int size = 1 << options.m_SizeExponent;
    const int side = 1 << options.m_GridExponent;
    const int cell = size / side;
    const int bpp = layout == PngImage::Layout::kGrey ? 1 : 4;
    const std::size_t pageBytes = static_cast<std::size_t>(size) * size * bpp;
    // Paletted primitives measure a whole cell as 8 steps of u and v, so
    // their sizes are rounded up to whole steps; the texels added are index
    // 0 of the zeroed page, which draws nothing.
    const int step = options.m_FlgPaletted ? std::max(1, cell / 8) : 1;
    // With cells of 64 the step is 8, and a width of 13 becomes 20 / 8 * 8 = 16. The cell is a
    // multiple of the step, so a rounded length cannot outgrow its cell.
    const auto roundUp = [step](int length) { return (length + step - 1) / step * step; };

    PCSContainerWriter writer;
    std::vector<std::vector<std::uint8_t>> pages;
    // Runs on across images, so the next image starts in the cell after the last one used and an
    // image may spread over two or more pages.
    std::uint32_t nextCell = 0;
    Result result;
    for (std::size_t index = 0; index < images.size(); ++index) {
        const PngImage& image = images[index];
        if (image.m_Layout != layout) {
            error = "image " + std::to_string(index) + " is not in the layout of the pixel format";
            return std::nullopt;
        }
        // Images beyond the end of the placements get a default Input.
        const Input placement = index < placements.size() ? placements[index] : Input{};
        PCSContainerWriter::Image out;
        if (options.m_FlgPaletted) out.m_ModeTag = PCSFormat::kModeTagDoublePalette;
        for (int y0 = 0; y0 < image.m_Height; y0 += cell) {
            for (int x0 = 0; x0 < image.m_Width; x0 += cell) {
                // Tiles at the right and bottom edges may be smaller than a cell; the rest of
                // their cell keeps the page's zeros.
                const int w = std::min(cell, image.m_Width - x0);
                const int h = std::min(cell, image.m_Height - y0);
                // A skipped tile uses up no cell and gets no primitive.
                if (options.m_FlgSkipEmpty && IsTileEmpty(image, x0, y0, w, h)) continue;
                // Cells fill row by row, then page by page: with 8 cells a side, number 77 is page
                // 1, row 1, column 5.
                const PCSFormat::Cell where{nextCell / static_cast<std::uint32_t>(side * side),
                                            nextCell / side % side, nextCell % side};
                // nextCell grows by one at a time, so the page is at most one past the end and a
                // single new page is enough. The reference below must be taken after this, since
                // growing the vector can move its elements.
                if (where.m_Page == pages.size()) pages.emplace_back(pageBytes, 0);
                std::vector<std::uint8_t>& page = pages[where.m_Page];
                for (int row = 0; row < h; ++row) {
                    const std::uint8_t* source =
                        image.m_Pixels.data() + (static_cast<std::size_t>(y0 + row) * image.m_Width + x0) * bpp;
                    // Byte offset in the page: the texel row within the page times the page width,
                    // plus the cell's left edge, times the bytes per texel.
                    const std::size_t target =
                        (static_cast<std::size_t>(where.m_Row * cell + row) * size + where.m_Column * cell) * bpp;
                    std::copy_n(source, static_cast<std::size_t>(w) * bpp,
                                page.begin() + static_cast<std::ptrdiff_t>(target));
                }
                PCSContainerWriter::Primitive primitive;
                // Positions are relative to the image's origin and may be negative: with an origin
                // at 40, the tile at 0 lies at -40 and the one at 64 at 24.
                primitive.m_X = x0 - placement.m_OriginX;
                primitive.m_Y = y0 - placement.m_OriginY;
                primitive.m_W = roundUp(w);
                primitive.m_H = roundUp(h);
                primitive.m_CellCode = PCSFormat::MakeCellCode(where, options.m_GridExponent);
                out.m_Primitives.push_back(primitive);
                ++nextCell;
            }
        }
        // Counted before the move below, which gives up the primitives. An image whose tiles were
        // all skipped is still added, so image numbers keep matching the input order.
        result.m_PrimitiveCount += static_cast<int>(out.m_Primitives.size());
        writer.AddImage(std::move(out));
    }

    PCSContainerWriter::Texture texture;
    texture.m_PixelFormat = options.m_PixelFormat;
    texture.m_Storage = options.m_Storage;
    texture.m_SizeExponent = options.m_SizeExponent;
    texture.m_GridExponent = options.m_GridExponent;
    for (const std::vector<std::uint8_t>& page : pages) {
        // L8 pages are stored as they are; the others are compressed whole, now that no more tiles
        // will be copied into them.
        texture.m_Pages.push_back(layout == PngImage::Layout::kGrey
                                      ? page
                                      : DxtEncoder::EncodeImage(page.data(), size, size, options.m_PixelFormat));
    }
    writer.AddTexture(std::move(texture));
    result.m_File = writer.Build();
    result.m_PixelFormat = options.m_PixelFormat;
    result.m_PageCount = static_cast<int>(pages.size());
    return result;
}

// Writes to a temporary file beside the target and renames it when complete, so a failed write
// leaves an existing file at path untouched.
bool PCSPacker::WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error)
{
    const std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        error = temporary + ": cannot be written";
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts too, because buffered bytes may fail only when flushed here.
    if (std::fclose(file) != 0 || !written) {
        std::remove(temporary.c_str());
        error = temporary + ": writing failed";
        return false;
    }
    std::error_code failure;
    // Replaces an existing file at path. The temporary is in the same folder, so the rename
    // normally stays within one file system.
    std::filesystem::rename(temporary, path, failure);
    if (failure) {
        std::remove(temporary.c_str());
        error = path + ": " + failure.message();
        return false;
    }
    return true;
}

} // namespace application
