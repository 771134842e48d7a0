#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/io/PCSFormat.h"
#include "tools/png/PngImage.h"

namespace application {

// Packs images into a sprite container: every image is cut into cells of
// the texture grid, the cells are laid out on the pages of one texture in
// order (page by page, row by row), and each cell becomes one primitive of
// the image, placed where its pixels were. The images keep their input
// order as image indices.
class PCSPacker {
public:
    struct Options {
        // 0 picks L8 when every input is plain grey, else DXT5.
        std::uint32_t m_PixelFormat = 0;
        std::uint32_t m_Storage = PCSFormat::kStorageZip;
        std::uint32_t m_SizeExponent = 8; // 256 texels a page
        std::uint32_t m_GridExponent = 2; // 4 by 4 cells a page
        // Leave out cells whose pixels are all 0 (grey) or all transparent.
        bool m_FlgSkipEmpty = false;
        // Paletted ("DBLPLT") images: indexed-colour PNG files in, their
        // palette indices on L8 pages out (index 0 is transparent); each
        // primitive names entry 0, cell 0 as its palette, since the
        // fighter's palette texture is bound at draw time.
        bool m_FlgPaletted = false;
    };

    struct Input {
        std::string m_Path;
        // The image pixel drawn at the image's origin.
        int m_OriginX = 0;
        int m_OriginY = 0;
    };

    struct Result {
        std::vector<std::uint8_t> m_File;
        std::uint32_t m_PixelFormat = 0;
        int m_PageCount = 0;
        int m_PrimitiveCount = 0;
    };

    // Reads the PNG files and packs them; nothing, with a message, when an
    // input cannot be read or the options do not make a valid container.
    static std::optional<Result> PackFiles(const std::vector<Input>& inputs, const Options& options,
                                           std::string& error);
    // The same with images already decoded (all in the layout the format
    // needs: grey for L8 and for palette indices, RGBA for the DXT formats).
    static std::optional<Result> PackImages(const std::vector<PngImage>& images, const std::vector<Input>& placements,
                                            const Options& options, std::string& error);

    // Writes the file through a temporary file and a rename.
    static bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error);

    static std::optional<std::uint32_t> ParsePixelFormat(const std::string& name);
};

} // namespace application
