// tarn_pcs_pack: writes a sprite container (".pcs") from PNG images.
//
//   tarn_pcs_pack [options] -o OUT.pcs [--origin X,Y] IN.png [[--origin X,Y] IN.png ...]
//
//   --format auto|L8|DXT1|DXT3|DXT5   pixel format (auto: L8 for grey images, else DXT5)
//   --storage zip|raw                  page storage (default zip)
//   --page-size N                      page side in texels, a power of two (default 256)
//   --cell-size N                      cell side in texels, a power of two (default 64)
//   --skip-empty                       leave out cells that are all 0 or all transparent
//   --paletted                         indexed-colour inputs packed as paletted ("DBLPLT")
//                                      images: their indices on L8 pages
//   --origin X,Y                       the pixel placed at the origin of the images that follow
//
// Each input becomes one image, numbered in input order, made of one
// primitive per cell it covers.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/pcs/PCSPacker.h"

namespace {

using application::PCSFormat;
using application::PCSPacker;

int Usage(const char* message)
{
    std::fprintf(stderr, "tarn_pcs_pack: %s\n", message);
    std::fprintf(stderr,
                 "usage: tarn_pcs_pack [--format auto|L8|DXT1|DXT3|DXT5] [--storage zip|raw] [--page-size N]\n"
                 "                     [--cell-size N] [--skip-empty] [--paletted] -o OUT.pcs [--origin X,Y] IN.png ...\n");
    return 2;
}

// The exponent of a power of two from 1 to 2^maxExponent, or -1.
int ParseExponent(const std::string& text, std::uint32_t maxExponent)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0') return -1;
    for (std::uint32_t exponent = 0; exponent <= maxExponent; ++exponent) {
        if (value == (1L << exponent)) return static_cast<int>(exponent);
    }
    return -1;
}

bool ParseOrigin(const std::string& text, int& x, int& y)
{
    constexpr int kLimit = 1 << 20;
    if (std::sscanf(text.c_str(), "%d,%d", &x, &y) != 2) return false;
    return x > -kLimit && x < kLimit && y > -kLimit && y < kLimit;
}

// Whether two paths name the same file: the same file on disk when both
// exist (links and other spellings included), else the same normalised path.
bool IsSameFile(const std::string& first, const std::string& second)
{
    std::error_code error;
    if (std::filesystem::equivalent(first, second, error) && !error) return true;
    const auto normalised = [](const std::string& path) {
        std::error_code ignored;
        return std::filesystem::weakly_canonical(path, ignored).lexically_normal();
    };
    return normalised(first) == normalised(second);
}

} // namespace

int main(int argc, char** argv)
{
    PCSPacker::Options options;
    std::vector<PCSPacker::Input> inputs;
    std::string output;
    int originX = 0, originY = 0;
    int pageExponent = static_cast<int>(options.m_SizeExponent);
    int cellExponent = pageExponent - static_cast<int>(options.m_GridExponent);
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--format" && hasValue) {
            const auto format = PCSPacker::ParsePixelFormat(argv[++i]);
            if (!format) return Usage("unknown format");
            options.m_PixelFormat = *format;
        } else if (argument == "--storage" && hasValue) {
            const std::string storage = argv[++i];
            if (storage == "zip") options.m_Storage = PCSFormat::kStorageZip;
            else if (storage == "raw") options.m_Storage = PCSFormat::kStorageRaw;
            else return Usage("unknown storage");
        } else if (argument == "--page-size" && hasValue) {
            pageExponent = ParseExponent(argv[++i], PCSFormat::kMaxSizeExponent);
            if (pageExponent < 0) return Usage("the page size must be a power of two up to 8192");
        } else if (argument == "--cell-size" && hasValue) {
            cellExponent = ParseExponent(argv[++i], PCSFormat::kMaxSizeExponent);
            if (cellExponent < 0) return Usage("the cell size must be a power of two");
        } else if (argument == "--skip-empty") {
            options.m_FlgSkipEmpty = true;
        } else if (argument == "--paletted") {
            options.m_FlgPaletted = true;
        } else if (argument == "--origin" && hasValue) {
            if (!ParseOrigin(argv[++i], originX, originY)) return Usage("the origin is X,Y");
        } else if (argument == "-o" && hasValue) {
            output = argv[++i];
        } else if (!argument.empty() && argument[0] == '-') {
            return Usage(("unknown option " + argument).c_str());
        } else {
            inputs.push_back({argument, originX, originY});
        }
    }
    if (output.empty()) return Usage("no output file (-o)");
    if (inputs.empty()) return Usage("no input images");
    // Writing over an input would destroy the image it was made from.
    for (const PCSPacker::Input& input : inputs) {
        if (IsSameFile(output, input.m_Path)) return Usage(("the output file is an input: " + output).c_str());
    }
    if (cellExponent > pageExponent) return Usage("the cell size is larger than the page size");
    options.m_SizeExponent = static_cast<std::uint32_t>(pageExponent);
    options.m_GridExponent = static_cast<std::uint32_t>(pageExponent - cellExponent);

    std::string error;
    const auto result = PCSPacker::PackFiles(inputs, options, error);
    if (!result || !PCSPacker::WriteFile(output, result->m_File, error)) {
        std::fprintf(stderr, "tarn_pcs_pack: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %zu images, %d primitives on %d pages, %zu bytes\n", output.c_str(), inputs.size(),
                result->m_PrimitiveCount, result->m_PageCount, result->m_File.size());
    return 0;
}
