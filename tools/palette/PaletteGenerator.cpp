/*
 * Computes colour tables as RGBA images from plain arithmetic and saves them as PNG files.
 * WriteAll drives the rest: it makes the two subfolders, then for each demo id builds, names and
 * saves the palettes and the colour sets, stopping at the first failure. Both image builders size
 * and zero their pixels first, then store colours from FromHsv through Put. No state is kept
 * between calls, so the builders and the name makers can also be used alone and in any order.
 */
#include "tools/palette/PaletteGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace application {

namespace {

struct Rgb {
    int m_R, m_G, m_B;
};

// Hue in degrees, saturation and value 0..1, to 8-bit channels.
Rgb FromHsv(int hueDegrees, float saturation, float value)
{
    // The double modulo also brings a negative hue into 0..359: -30 becomes 330, so h is 5.5, the
    // sector 5 and f 0.5. h stays below 6, which limits the sector to 0..5.
    const float h = static_cast<float>(((hueDegrees % 360) + 360) % 360) / 60.0f;
    const int sector = static_cast<int>(h);
    const float f = h - static_cast<float>(sector);
    const float p = value * (1.0f - saturation);
    const float q = value * (1.0f - saturation * f);
    const float t = value * (1.0f - saturation * (1.0f - f));
    // These starting values are the answer for sector 0, which is why the switch has no case for
    // it.
    float r = value, g = t, b = p;
    switch (sector) {
    case 1: r = q; g = value; b = p; break;
    case 2: r = p; g = value; b = t; break;
    case 3: r = p; g = q; b = value; break;
    case 4: r = t; g = p; b = value; break;
    case 5: r = value; g = p; b = q; break;
    default: break;
    }
    // Adding 0.5 before the cast rounds to nearest: 0.5 gives 128.0 and so 128.
    const auto byte = [](float channel) { return std::clamp(static_cast<int>(channel * 255.0f + 0.5f), 0, 255); };
    return {byte(r), byte(g), byte(b)};
}

// The colour of palette entry `index` (1..255).
Rgb MakeEntry(int id, int colour, int index)
{
    // Index 37 is step 5 of group 2, with value 0.75. Step 0 gets the full value 1.0 and step 15
    // the lowest, 0.25.
    const int group = index / 16;
    const int step = index % 16;
    // Light to dark across a group.
    const float value = 1.0f - 0.05f * static_cast<float>(step);
    // With saturation 0 the hue has no effect, so the result is a grey; this group is the same for
    // every id and colour. Group 1 below depends on the id but not on the colour.
    if (group == 0) return FromHsv(0, 0.0f, 0.45f * value);
    if (group == 1) return FromHsv(25 + 8 * id, 0.42f, value);
    // The sum may pass 360, since FromHsv wraps it: id 1, colour 9, group 15 gives 60 + 324 + 705
    // = 1089, which is hue 9.
    const int hue = id * 60 + colour * 36 + group * 47;
    // The remainder is 0..11, so the saturation stays within 0.35 to 0.90.
    const float saturation = 0.35f + 0.05f * static_cast<float>((group * 7 + colour) % 12);
    return FromHsv(hue, saturation, value);
}

// Writes without a bounds check: the image must be RGBA with its pixels already allocated, and row
// and x must lie inside it.
void Put(PngImage& image, int row, int x, const Rgb& rgb, int alpha)
{
    std::uint8_t* pixel = image.m_Pixels.data() + (static_cast<std::size_t>(row) * image.m_Width + x) * 4;
    pixel[0] = static_cast<std::uint8_t>(rgb.m_R);
    pixel[1] = static_cast<std::uint8_t>(rgb.m_G);
    pixel[2] = static_cast<std::uint8_t>(rgb.m_B);
    pixel[3] = static_cast<std::uint8_t>(alpha);
}

} // namespace

PngImage PaletteGenerator::MakePalette(int id, int colour)
{
    PngImage image;
    image.m_Width = kWidth;
    image.m_Height = kRows;
    image.m_Layout = PngImage::Layout::kRgba;
    image.m_Pixels.assign(static_cast<std::size_t>(kWidth) * kRows * 4, 0);
    // Starting at 1 leaves entry 0 of all three rows at the zeros assigned above.
    for (int index = 1; index < kWidth; ++index) {
        const Rgb entry = MakeEntry(id, colour, index);
        Put(image, 0, index, entry, 255);
        // Integer arithmetic rounds down: a channel of 242 becomes 145 here, and 242 + 13 * 35 /
        // 100 = 246 in the row after it.
        Put(image, 1, index, {entry.m_R * 6 / 10, entry.m_G * 6 / 10, entry.m_B * 6 / 10}, 255);
        Put(image, 2, index,
            {entry.m_R + (255 - entry.m_R) * 35 / 100, entry.m_G + (255 - entry.m_G) * 35 / 100,
             entry.m_B + (255 - entry.m_B) * 35 / 100},
            255);
    }
    return image;
}

std::string PaletteGenerator::MakeFileName(int id, int colour)
{
    // The masks cap the digits at four and two, so the longest name is 19 characters and fits. Ids
    // that differ only above their low 16 bits would share a name.
    char name[32];
    std::snprintf(name, sizeof(name), "palette/%04X_%02X.png", static_cast<unsigned>(id) & 0xFFFFu,
                  static_cast<unsigned>(colour) & 0xFFu);
    return name;
}

PngImage PaletteGenerator::MakeCustomizeSets(int part)
{
    PngImage image;
    image.m_Width = kColourSetCount * kColourSetSize;
    image.m_Height = 1;
    image.m_Layout = PngImage::Layout::kRgba;
    image.m_Pixels.assign(static_cast<std::size_t>(image.m_Width) * 4, 0);
    for (int set = 0; set < kColourSetCount; ++set) {
        // Set 0 is a soft tone of the part's hue; the others go round the
        // colour wheel, every third one paler.
        const int hue = part * 67 + set * 360 / kColourSetCount;
        // Set 0 has to be tested first, because 0 % 3 is 0 as well and would otherwise take 0.4.
        const float saturation = set == 0 ? 0.3f : (set % 3 == 0 ? 0.4f : 0.75f);
        for (int k = 0; k < kColourSetSize; ++k) {
            // Runs from 1.0 at k = 0 down to 0.37 at k = 7.
            const float value = 1.0f - 0.09f * static_cast<float>(k);
            Put(image, 0, set * kColourSetSize + k, FromHsv(hue, saturation, value), 255);
        }
    }
    return image;
}

std::string PaletteGenerator::MakeCustomizeFileName(int id, int part)
{
    char name[32];
    std::snprintf(name, sizeof(name), "customize/%04X_%02X.png", static_cast<unsigned>(id) & 0xFFFFu,
                  static_cast<unsigned>(part) & 0xFFu);
    return name;
}

bool PaletteGenerator::WriteAll(const std::string& folder, std::string& error)
{
    for (const char* sub : {"palette", "customize"}) {
        std::error_code failure;
        // A folder that already exists is no failure, so the tool can be run again over its
        // earlier output.
        std::filesystem::create_directories(std::filesystem::path(folder) / sub, failure);
        if (failure) {
            error = folder + "/" + sub + ": " + failure.message();
            return false;
        }
    }
    for (const int id : kDemoFighterIds) {
        for (int colour = 0; colour < kColourCount; ++colour) {
            const std::string path = (std::filesystem::path(folder) / MakeFileName(id, colour)).string();
            if (!PngImage::Save(path, MakePalette(id, colour), error)) return false;
        }
        for (int part = 0; part < kCustomizePartCount; ++part) {
            const std::string path = (std::filesystem::path(folder) / MakeCustomizeFileName(id, part)).string();
            // The sets depend on the part alone, so a part's image is the same for each id; only
            // the file name differs.
            if (!PngImage::Save(path, MakeCustomizeSets(part), error)) return false;
        }
    }
    return true;
}

} // namespace application
