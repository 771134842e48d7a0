// tarn_stage_layers: draws the demo stage's images as PNG files.
//
//   tarn_stage_layers OUT_DIR
//
// Writes OUT_DIR/panel/ (the panel images) and OUT_DIR/object/ (the stage
// object bank's images), each with "images.txt", one line per image in
// container order: the file name and the column and row of its origin, as
// tarn_pcs_pack's --origin takes them. The output is the same on every run.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/stage_layers/StageLayers.h"

namespace {

using application::PngImage;
using application::StageLayer;

bool WriteLayers(const std::filesystem::path& folder, const std::vector<StageLayer>& layers)
{
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (failure) {
        std::fprintf(stderr, "tarn_stage_layers: %s: %s\n", folder.c_str(), failure.message().c_str());
        return false;
    }
    std::ofstream list(folder / "images.txt");
    for (const StageLayer& layer : layers) {
        std::string error;
        if (!PngImage::Save((folder / layer.m_Name).string(), layer.m_Image, error)) {
            std::fprintf(stderr, "tarn_stage_layers: %s\n", error.c_str());
            return false;
        }
        list << layer.m_Name << ' ' << layer.m_OriginColumn << ' ' << layer.m_OriginRow << '\n';
    }
    return static_cast<bool>(list);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarn_stage_layers OUT_DIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    if (!WriteLayers(out / "panel", application::DrawStagePanels())) return 1;
    if (!WriteLayers(out / "object", application::DrawStageObjects())) return 1;
    return 0;
}
