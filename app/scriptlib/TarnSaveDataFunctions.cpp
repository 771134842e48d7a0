/*
 * Lua bindings for saving: progress, bookkeeping, the storage device, the save files and the
 * switches for automatic and replay saving. The functions keep no state of their own and work on
 * singletons, so a script makes a request with one function and polls another for a busy or status
 * value. The automatic-save switch links the parts: choosing a device sets it, SetAutoSave
 * overrides it, and the install and delete functions do nothing while it is off. The listing of
 * save files has to be requested before it is classified.
 */
#include <cstdint>

#include "app/save/BookKeeping.h"
#include "app/save/CoinIndicator.h"
#include "app/save/ContentsStorage.h"
#include "app/progress/GameProgress.h"
#include "app/save/SaveFileList.h"
#include "app/save/StorageDeviceInfo.h"
#include "app/save/StorageStatus.h"
#include "app/script/LuaArguments.h"
#include "app/script/LuaResults.h"
#include "app/scriptlib/TarnFamilies.h"

namespace application {

namespace {

// The counts of the progress record's gallery and icon lists.
constexpr int kGalleryArtCount = 113;
constexpr int kGalleryMovieCount = 21;
constexpr int kCustomIconCount = 183;

// Turns a constant into a function of its own whose address fits the table: PushCount<113> pushes
// 113, and PushCount<0> serves as the fixed answer of IsEnableSaveGameData.
template <int Count>
int PushCount(LuaStack& stack)
{
    return PushNumber(stack, Count);
}

CoinIndicator& Switches() { return CoinIndicator::GetInstance(); }
ContentsStorage& Contents() { return ContentsStorage::GetInstance(); }
StorageDeviceInfo& Device() { return StorageDeviceInfo::GetInstance(); }

// --- Progress and bookkeeping ---------------------------------------------

int GameProgressSave(LuaStack&)
{
    GameProgress::GetInstance().Save();
    return 0;
}

int GameProgressClearDataBuffer(LuaStack&)
{
    GameProgress::GetInstance().ClearSaveBuffer();
    return 0;
}

// A fresh zeroed buffer, read into only while automatic saving is on.
int GameProgressLoad(LuaStack&)
{
    GameProgress::GetInstance().Load();
    return 0;
}

// Registered as both GameProgressIsReady and ContentsIsReady. A script waiting for progress
// therefore waits for the shared contents storage to go idle, whatever request keeps it busy.
int IsContentsStorageIdle(LuaStack& stack) { return PushBoolean(stack, !Contents().IsBusy()); }

int SetGameProgressData(LuaStack&)
{
    GameProgress::GetInstance().SetData();
    return 0;
}

// Fetching the singleton is the whole step. The reference is dropped, and BookKeepingIsReady
// answers true without looking at the instance.
int BookKeepingLoad(LuaStack&)
{
    BookKeeping::GetInstance();
    return 0;
}

int BookKeepingIsReady(LuaStack& stack) { return PushBoolean(stack, true); }

// --- Storage device -------------------------------------------------------

int SelectDeviceUI(LuaStack& stack)
{
    Device().SelectDevice(LuaArguments::Flag(stack, 1) ? 1 : 0);
    return 0;
}

// Translates the device's last Win32 result into the number scripts receive. Its callers test
// IsBusy first, so that the result of an unfinished operation is not reported; a new caller has to
// do the same.
int DeviceStatus() { return StorageErrorFromWin32(Device().GetLastResult()); }

// A usable device that is not read-only may take the save files.
int SelectDeviceUIIsSelected(LuaStack& stack)
{
    // Returning here leaves the automatic-save switch as it was while the device is busy. A script
    // has to call again after the device is idle, or the switch does not follow the chosen device.
    if (Device().IsBusy()) return PushNumber(stack, -1);
    // Overwrites whatever SetAutoSave stored earlier. Both tests must pass, so a device that is
    // enabled but unavailable turns automatic saving off.
    Switches().SetAutoSave(Device().IsDeviceEnabled() && !Device().IsDeviceUnavailable());
    return PushNumber(stack, DeviceStatus());
}

// Busy reads as -1 here and as 0 in GetDeviceInfoStatus; for an idle device the two push the same
// number.
int IsReadyDevice(LuaStack& stack) { return PushNumber(stack, Device().IsBusy() ? -1 : DeviceStatus()); }

int GetDeviceInfoStatus(LuaStack& stack) { return PushNumber(stack, Device().IsBusy() ? 0 : DeviceStatus()); }

int GetStorageStatus(LuaStack& stack)
{
    // Busy is 0, as in GetDeviceInfoStatus, but the result comes from the contents storage and not
    // from the device, so the two can differ at the same moment.
    return PushNumber(stack, Contents().IsBusy() ? 0 : StorageErrorFromWin32(Contents().GetLastResult()));
}

// Nothing when the save files are there; the classification empties the
// listing, so a second call finds none.
int GetNeedSaveSize(LuaStack& stack)
{
    // IsExistSaveFileEntry classifies the same listing, so whichever of the two runs first uses up
    // what EnumSaveFileEntry gathered. A script that needs both answers has to enumerate again in
    // between.
    const SaveFileList::Classification found = SaveFileList::GetInstance().Classify(Contents());
    const bool present = found == SaveFileList::kClassSaveFiles || found == SaveFileList::kClassSaveFilesAndReplays;
    return PushNumber(stack, present ? 0.0 : static_cast<double>(Device().GetNeedSaveSizeKB()));
}

// The KiB missing for the save files; saving is on exactly when none are.
int IsEnableInstall(LuaStack& stack)
{
    // The switches go in as an argument, which is how a question about space can also decide
    // automatic saving, as the rule above says.
    return PushNumber(stack, static_cast<double>(Device().CheckSaveSpace(Switches())));
}

int GetReplayDataSize(LuaStack& stack)
{
    return PushNumber(stack, static_cast<double>(Device().GetReplayDataSizeKB()));
}

// Whole KiB, a remainder counting as one more.
int ContentsInstallSize(LuaStack& stack)
{
    const std::uint64_t bytes = Contents().GetInstallSize();
    // Adding 1023 before the truncating division rounds up: 1 byte gives 1, 1024 give 1, 1025 give
    // 2, and 0 stays 0.
    return PushNumber(stack, static_cast<double>((bytes + 1023) / 1024));
}

int SetAutoSave(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 1);
    Switches().SetAutoSave(LuaArguments::Flag(stack, 1));
    return 0;
}

int IsAutoSave(LuaStack& stack) { return PushBoolean(stack, Switches().IsAutoSave()); }

int SetDisableDevice(LuaStack&)
{
    Device().DisableDevice();
    return 0;
}

int IsEnableDevice(LuaStack& stack) { return PushBoolean(stack, Device().IsDeviceEnabled()); }

// The replay switch gates none of the calls in these bindings; scripts read it back through
// IsEnableSaveReplay.
int SetEnableSaveReplay(LuaStack&)
{
    Switches().SetSaveReplay(true);
    return 0;
}

int SetDisableSaveReplay(LuaStack&)
{
    Switches().SetSaveReplay(false);
    return 0;
}

int IsEnableSaveReplay(LuaStack& stack) { return PushBoolean(stack, Switches().IsSaveReplay()); }

int DialogExit(LuaStack&)
{
    Contents().CloseDialog();
    return 0;
}

// The device never asks for a refresh of its state here.
int GetDeviceState(LuaStack&) { return 0; }

// --- Save files -----------------------------------------------------------

int EnumSaveFileEntry(LuaStack&)
{
    SaveFileList& list = SaveFileList::GetInstance();
    // The enumeration is handed this same list to fill, so the entries of an earlier listing are
    // dropped before the request and not after it.
    list.Clear();
    Contents().RequestEnumerate("", list, "");
    return 0;
}

int IsExistSaveFileEntry(LuaStack& stack)
{
    // Pushes the raw number of the classification, so renumbering that enumeration would change
    // what scripts compare against.
    return PushNumber(stack, SaveFileList::GetInstance().Classify(Contents()));
}

int ContentsInstall(LuaStack& stack)
{
    // A missing or nil first argument takes the default name here, so LuaArguments::String is not
    // asked to read it.
    const char* name = lua_isnoneornil(stack.GetState(), 1) ? "" : LuaArguments::String(stack, 1);
    // With automatic saving off the request is dropped and the script is not told, since no value
    // is returned in either case. A script that has to know asks IsAutoSave first. The next two
    // functions follow the same rule.
    if (Switches().IsAutoSave()) Contents().InstallContents(name);
    return 0;
}

int SaveContentsInfoInstall(LuaStack&)
{
    if (Switches().IsAutoSave()) Contents().SaveContentsInfo();
    return 0;
}

int DeleteSaveData(LuaStack&)
{
    if (Switches().IsAutoSave()) Contents().DeleteSaveData("SAVEDATA");
    return 0;
}

} // namespace

void AppendTarnSaveDataFunctions(LuaLibraryEntries& entries)
{
    entries.insert(entries.end(), {
                                      {"GameProgressSave", &GameProgressSave},
                                      {"GameProgressClearDataBuffer", &GameProgressClearDataBuffer},
                                      {"GameProgressLoad", &GameProgressLoad},
                                      {"GameProgressIsReady", &IsContentsStorageIdle},
                                      {"GameProgressGalleryArtCount", &PushCount<kGalleryArtCount>},
                                      {"GameProgressGalleryMovieCount", &PushCount<kGalleryMovieCount>},
                                      {"GameProgressCustomIconCount", &PushCount<kCustomIconCount>},
                                      {"SetGameProgressData", &SetGameProgressData},
                                      {"BookKeepingLoad", &BookKeepingLoad},
                                      {"BookKeepingIsReady", &BookKeepingIsReady},
                                      {"SelectDeviceUI", &SelectDeviceUI},
                                      {"SelectDeviceUI_IsSelected", &SelectDeviceUIIsSelected},
                                      {"GetNeedSaveSize", &GetNeedSaveSize},
                                      {"IsEnableInstall", &IsEnableInstall},
                                      {"IsEnableSaveGameData", &PushCount<0>},
                                      {"GetReplayDataSize", &GetReplayDataSize},
                                      {"ContentsInstallSize", &ContentsInstallSize},
                                      {"SetAutoSave", &SetAutoSave},
                                      {"IsAutoSave", &IsAutoSave},
                                      {"SetDisableDevice", &SetDisableDevice},
                                      {"IsEnableDevice", &IsEnableDevice},
                                      {"SetEnableSaveReplay", &SetEnableSaveReplay},
                                      {"SetDisableSaveReplay", &SetDisableSaveReplay},
                                      {"IsEnableSaveReplay", &IsEnableSaveReplay},
                                      {"Dialog_EXIT", &DialogExit},
                                      {"GetDeviceState", &GetDeviceState},
                                      {"IsReadyDevice", &IsReadyDevice},
                                      {"GetStorageStatus", &GetStorageStatus},
                                      {"GetDeviceInfoStatus", &GetDeviceInfoStatus},
                                      {"EnumSaveFileEntry", &EnumSaveFileEntry},
                                      {"IsExistSaveFileEntry", &IsExistSaveFileEntry},
                                      {"ContentsInstall", &ContentsInstall},
                                      {"SaveContentsInfoInstall", &SaveContentsInfoInstall},
                                      {"ContentsIsReady", &IsContentsStorageIdle},
                                      {"EnumContents", &LuaDoNothing},
                                      {"DeleteSaveData", &DeleteSaveData},
                                  });
}

} // namespace application
