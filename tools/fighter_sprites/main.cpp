// tarn_fighter_sprites: draws the demo fighters' sprites as PNG images.
//
//   tarn_fighter_sprites OUT_DIR
//
// Writes OUT_DIR/00/ and OUT_DIR/01/, one folder per fighter (indexed-colour
// images in the fighter's palette entries), and OUT_DIR/common_fx/ with the
// shared hit effects (direct colour), each with its images as "NN_name.png" (NN the image index in the container) and
// "images.txt", one line per image in container order: the file name and the
// column and row of the image's origin, as tarn_pcs_pack's --origin takes them.
// The output is the same on every run and every machine.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/fighter_sprites/DemoFighters.h"

namespace {

using application::FighterSprite;
using application::PngImage;

std::string TwoDigits(int value)
{
    char text[8];
    std::snprintf(text, sizeof(text), "%02d", value);
    return text;
}

bool WriteSprites(const std::filesystem::path& folder, const std::vector<FighterSprite>& sprites)
{
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (failure) {
        std::fprintf(stderr, "tarn_fighter_sprites: %s: %s\n", folder.c_str(), failure.message().c_str());
        return false;
    }
    std::ofstream list(folder / "images.txt");
    for (std::size_t index = 0; index < sprites.size(); ++index) {
        const FighterSprite& sprite = sprites[index];
        const std::string file = TwoDigits(static_cast<int>(index)) + "_" + sprite.m_Name + ".png";
        std::string error;
        const std::string path = (folder / file).string();
        const bool saved = sprite.m_PaletteEntries.empty()
                               ? PngImage::Save(path, sprite.m_Image, error)
                               : PngImage::SaveIndexed(path, sprite.m_Image, sprite.m_PaletteEntries, error);
        if (!saved) {
            std::fprintf(stderr, "tarn_fighter_sprites: %s\n", error.c_str());
            return false;
        }
        list << file << ' ' << sprite.m_OriginColumn << ' ' << sprite.m_OriginRow << '\n';
    }
    list.close();
    if (!list) {
        std::fprintf(stderr, "tarn_fighter_sprites: %s: cannot be written\n", (folder / "images.txt").c_str());
        return false;
    }
    std::printf("%s: %zu images\n", folder.c_str(), sprites.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarn_fighter_sprites OUT_DIR\n");
        return 2;
    }
    const std::filesystem::path out(argv[1]);
    for (int fighter = 0; fighter < application::kDemoFighterCount; ++fighter) {
        if (!WriteSprites(out / TwoDigits(fighter), application::DrawDemoFighter(fighter))) return 1;
    }
    return WriteSprites(out / "common_fx", application::DrawCommonEffects()) ? 0 : 1;
}
