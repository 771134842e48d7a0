#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/io/PCSImageData.h"
#include "app/io/TexTable.h"
#include "app/io/GFileAkStream.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

class FileLoaderBase;

namespace pcsdata_detail {

// Parses one sprite container file (see PCSFormat) into its texture table
// and its images expanded into vertices. The file is data from disk: every
// size, count, exponent, offset and index is checked before it is used, and
// the first violation ends the read with a message that says what is wrong
// and where. Nothing of a failed read is kept.
//
// Page bytes are read through the loader, in pieces that stop when the load
// is given up; between images the reader also gives up when the loader says
// so (a cancel, or every holder has let go).
class PCSContainerReader {
public:
    // The decoded pages of one container may take at most this many bytes:
    // each page becomes a texture of that size on the game thread.
    static constexpr std::uint64_t kMaxDecodedBytes = std::uint64_t{256} << 20;
    // The shortest zlib stream (2-byte header, an empty block, 4-byte
    // checksum): a compressed page shorter than this is damage, not data.
    static constexpr std::size_t kMinZlibStreamSize = 8;

    // maxTextureSize: the largest texture side the device makes, in texels;
    // 0 when no device tells (the format's own limit holds).
    PCSContainerReader(GFile& file, FileLoaderBase& loader, int maxTextureSize = 0);

    // False on a bad or given-up file; GetError then says why.
    bool Read();

    const std::string& GetError() const { return m_Error; }

    // The results of a successful read, handed over once.
    halde::HdRefCountablePtr<TexTable> TakeTable() { return std::move(m_Table); }
    std::vector<PCSImageData::Image> TakeImages() { return std::move(m_Images); }
    std::vector<PCSImageData::Vertex> TakeVertices() { return std::move(m_Vertices); }

private:
    struct ChunkHeader {
        std::uint8_t m_Tag[8] = {};
        std::uint64_t m_Size = 0;
        std::int64_t m_Offset = 0; // where the header starts
    };

    bool ReadTextureList();
    bool ReadTexture(std::int64_t listEnd);
    bool ReadTexturePages(TexTable::Entry& entry, std::uint32_t pageCount, std::int64_t chunkEnd);
    bool ReadImageList(std::int64_t listEnd);
    bool ReadImage(std::int64_t imageEnd);
    bool ReadPrimitive(PCSImageData::Image& image, std::size_t size);
    void AppendQuadVertices(PCSImageData::Image& image, std::int32_t x, std::int32_t y, std::int32_t w,
                            std::int32_t h, std::uint32_t texture, std::uint32_t cellCode, std::uint32_t palette,
                            std::uint32_t paletteCellCode);

    // A header, or all zeros (a tag that names nothing) when fewer than 16
    // bytes remain before `limit`.
    ChunkHeader ReadChunkHeader(std::int64_t limit);
    // Whether the chunk's payload lies within `limit`.
    bool FitsBefore(const ChunkHeader& header, std::int64_t limit) const;
    bool ReadExactly(std::span<std::uint8_t> bytes);
    bool ReadBytes(std::vector<std::uint8_t>& bytes, std::size_t count);
    bool SkipTo(std::int64_t position);

    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    static std::string DescribeTag(const ChunkHeader& header);

    GFile& m_File;
    FileLoaderBase& m_Loader;
    std::int64_t m_Length;
    std::int64_t m_Position = 0;
    std::uint32_t m_MaxSizeExponent;
    std::uint64_t m_DecodedBytes = 0;
    std::string m_Error;

    halde::HdRefCountablePtr<TexTable> m_Table;
    std::vector<PCSImageData::Image> m_Images;
    std::vector<PCSImageData::Vertex> m_Vertices;
};

} // namespace pcsdata_detail
} // namespace application
