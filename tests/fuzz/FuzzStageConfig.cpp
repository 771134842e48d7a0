// A stage configuration script ("bg/<stage>_conf.lua") run in its
// environment on a stage root, as a stage applies its configuration: the
// full stage and, for inputs of odd length, the simple one.
//
// The fuzzer looks for faults in the constructors and their tables, not for
// scripts that never end: an input that names a loop, a function (a tail
// call can run for ever) or a string function that can run long (rep,
// find, match, gsub) is not run.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "FuzzQuietLog.h"
#include "app/io/FileData.h"
#include "app/save/OwnerSetting.h"
#include "app/stage/BgRootNode.h"

namespace {

bool MayRunLong(std::string_view text)
{
    for (const std::string_view word : {"while", "repeat", "for", "function", "rep", "find", "match", "gsub"}) {
        if (text.find(word) != std::string_view::npos) return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tarn_fuzz::QuietLog();
    using namespace application;
    if (MayRunLong(std::string_view(reinterpret_cast<const char*>(data), size))) return -1;
    OwnerSetting::GetInstance().SetBGRenderMethod(size % 2 == 0 ? 1 : 0);
    BgRootNode root("fuzz");
    root.ApplyConfig(FileData(std::vector<std::uint8_t>(data, data + size)), nullptr, nullptr, nullptr);
    return 0;
}
