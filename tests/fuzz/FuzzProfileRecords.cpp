// The profile file's records ("\profile.dat" once unscrambled) as a load
// applies them to the owner settings, and as start-up scans them for the
// display settings. The input is the unscrambled image, of any length.

#include <cstddef>
#include <cstdint>

#include "FuzzQuietLog.h"
#include "FuzzUserFolder.h"
#include "app/save/ProfileStorage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tarn_fuzz::QuietLog();
    using application::ProfileStorage;
    tarn_fuzz::FuzzUserFolder::Get();
    std::uint32_t displayMode = 0;
    std::int32_t resolution = 0;
    ProfileStorage::FindDisplaySettings(data, size, displayMode, resolution);
    ProfileStorage::GetInstance().ApplyLoadedData(data, size);
    return 0;
}
