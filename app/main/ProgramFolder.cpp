/*
 * Keeps one folder string for the whole process, which SetProgramFolder replaces and
 * GetProgramFolder hands out by reference.
 */
#include "app/main/ProgramFolder.h"

#include <algorithm>

namespace application {

namespace {

std::string& ProgramFolderStorage()
{
    static std::string folder;
    return folder;
}

} // namespace

const std::string& GetProgramFolder() { return ProgramFolderStorage(); }

void SetProgramFolder(const std::string& argument0)
{
    std::string folder = argument0;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    const std::size_t slash = folder.rfind('/');
    // The slash stays: "bin\tarn" becomes "bin/tarn", the slash is at 3 and four characters
    // remain, "bin/".
    folder.resize(slash == std::string::npos ? 0 : slash + 1);
    ProgramFolderStorage() = std::move(folder);
}

} // namespace application
