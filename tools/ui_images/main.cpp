// tarn_ui_images: draws the demo's UI pictures as PNG files.
//
//   tarn_ui_images OUT_DIR
//
// Writes the title movie's pictures into OUT_DIR (data/ui). The output is
// the same on every run.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/ui_images/UiImages.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarn_ui_images OUT_DIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::error_code failure;
    std::filesystem::create_directories(out, failure);
    if (failure) {
        std::fprintf(stderr, "tarn_ui_images: %s: %s\n", out.c_str(), failure.message().c_str());
        return 1;
    }
    for (const application::UiImage& picture : application::DrawUiImages()) {
        std::string error;
        if (!application::PngImage::Save((out / picture.m_Name).string(), picture.m_Image, error)) {
            std::fprintf(stderr, "tarn_ui_images: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
