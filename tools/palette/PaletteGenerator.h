#pragma once

#include <array>
#include <string>

#include "tools/png/PngImage.h"

namespace application {

// The stock palettes of the demo fighters: for each fighter id ten colours,
// each a 256 by 3 RGBA image ("palette/%04X_%02X.png"). Row 0 is the
// palette, row 1 its shade row (the colours darkened), row 2 its highlight
// row (the colours lightened). Entry 0 is transparent; the others come in
// 16 groups of 16 entries, each group one material ramping from light
// (entry 1 of the group) to dark: group 0 the outline greys, group 1 the
// skin, groups 2 to 15 the clothes and hair, whose hues turn with the
// colour number. The bytes depend on nothing but the code.
class PaletteGenerator {
public:
    static constexpr std::array<int, 2> kDemoFighterIds = {0, 1};
    static constexpr int kColourCount = 10;
    static constexpr int kWidth = 256;
    static constexpr int kRows = 3;

    // The colour editor's parts of each demo fighter (the game script names
    // their palette entries), each with 31 colour sets of 8 colours.
    static constexpr int kCustomizePartCount = 5;
    static constexpr int kColourSetCount = 31;
    static constexpr int kColourSetSize = 8;

    static PngImage MakePalette(int id, int colour);
    // "palette/" + the id as 4 upper-case hex digits + "_" + the colour as 2.
    static std::string MakeFileName(int id, int colour);
    // A part's colour sets: one RGBA row, set after set, each light to
    // dark; the part turns the hues so that neighbouring parts differ.
    static PngImage MakeCustomizeSets(int part);
    // "customize/" + the id as 4 upper-case hex digits + "_" + the part as 2.
    static std::string MakeCustomizeFileName(int id, int part);
    // Writes every demo palette under folder/palette and every part's sets
    // under folder/customize; false with a message when a file cannot be
    // written.
    static bool WriteAll(const std::string& folder, std::string& error);
};

} // namespace application
