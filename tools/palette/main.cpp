// tarn_palette: writes the demo fighters' stock palettes and the colour
// editor's colour sets.
//
//   tarn_palette DATA_FOLDER
//
// Writes DATA_FOLDER/palette/0000_00.png .. 0001_09.png and
// DATA_FOLDER/customize/0000_00.png .. 0001_04.png (see PaletteGenerator.h
// for their layout).
#include <cstdio>
#include <string>

#include "tools/palette/PaletteGenerator.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarn_palette DATA_FOLDER\n");
        return 2;
    }
    std::string error;
    if (!application::PaletteGenerator::WriteAll(argv[1], error)) {
        std::fprintf(stderr, "tarn_palette: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
