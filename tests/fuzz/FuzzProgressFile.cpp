// The progress file as the program reads it: the input is the unscrambled
// image (zero-filled or cut to the file's size), stored scrambled as
// TARN/progress.bin in the run's user folder, loaded through the program's
// storage into a progress record, which is then saved. A file whose records
// do not all parse is kept as ".damaged" and the record starts from its
// defaults; either way what the save writes must read back whole.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzQuietLog.h"
#include "FuzzSeedWriter.h"
#include "FuzzUserFolder.h"
#include "app/input/KeyValueMap.h"
#include "app/io/SaveScrambler.h"
#include "app/progress/GameProgress.h"
#include "app/save/CoinIndicator.h"
#include "app/save/ContentsStorage.h"

namespace {

using application::ContentsStorage;
using application::GameProgress;
using application::KeyValueMap;
using application::SaveScrambler;

void Load(GameProgress& progress)
{
    progress.Load();
    ContentsStorage::GetInstance().FinishRequestNow();
    progress.SetData();
}

// The saved file, unscrambled, without its zero tail.
std::vector<std::uint8_t> Save(GameProgress& progress)
{
    progress.Save();
    ContentsStorage::GetInstance().FinishRequestNow();
    std::vector<std::uint8_t> image = progress.GetSaveBuffer();
    SaveScrambler::GetProgramScrambler().Apply(SaveScrambler::Form::kCurrent, image);
    progress.ClearSaveBuffer();
    while (!image.empty() && image.back() == 0) image.pop_back();
    return image;
}

// A default record, and one with progress in every family.
void WriteSeeds()
{
    GameProgress progress;
    const std::vector<std::uint8_t> defaults = Save(progress);
    tarn_fuzz::WriteSeed("defaults", defaults.data(), defaults.size());
    *progress.FindGalleryOpen(40) = true;
    *progress.FindIconOpen(100) = true;
    *progress.FindTrialClear(5, 3) = true;
    *progress.FindLocalUseCount(2) = 17;
    *progress.FindChapterState(9) = 2;
    progress.AddStatistic(GameProgress::kStatPerfectWin, 4);
    progress.InsertScoreRanking(4, 5, 6, 2000000);
    progress.InsertTimeRanking(7, 5432);
    const std::vector<std::uint8_t> played = Save(progress);
    tarn_fuzz::WriteSeed("played", played.data(), played.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tarn_fuzz::QuietLog();
    tarn_fuzz::FuzzUserFolder::Get();
    application::CoinIndicator::GetInstance().SetAutoSave(true);
    WriteSeeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tarn_fuzz::QuietLog();
    std::vector<std::uint8_t> file(data, data + std::min<std::size_t>(size, GameProgress::kFileSize));
    file.resize(GameProgress::kFileSize, 0);
    SaveScrambler::GetProgramScrambler().Scramble(file);
    tarn_fuzz::FuzzUserFolder::Store("TARN/progress.bin", file.data(), file.size());

    GameProgress progress;
    Load(progress);
    const std::vector<std::uint8_t> saved = Save(progress);
    std::string fault;
    if (!KeyValueMap::CheckRecords(saved.data(), saved.size(), fault)) {
        std::fprintf(stderr, "FuzzProgressFile: the saved file is damaged: %s\n", fault.c_str());
        std::abort();
    }
    GameProgress again;
    Load(again);
    if (Save(again) != saved) {
        std::fprintf(stderr, "FuzzProgressFile: the saved file reads back otherwise\n");
        std::abort();
    }
    return 0;
}
