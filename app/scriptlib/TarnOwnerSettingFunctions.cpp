/*
 * Brings the owner settings into effect in the input, coin and sound systems, and lets scripts
 * save them, request a load and ask whether the load is over. A script calls OwnerSettingLoad and
 * then polls OwnerSettingIsReady. Applying is a step of its own: ApplyOwnerSetting has the form of
 * a script function but is not in the list appended here, and its external linkage lets other code
 * use it.
 */
#include <string>

#include "app/input/ControllerSettings.h"
#include "app/input/InputRoot.h"
#include "app/save/CoinIndicator.h"
#include "app/save/OwnerSetting.h"
#include "app/save/OwnerSettingApply.h"
#include "app/save/OwnerSettingMap.h"
#include "app/save/ProfileStorage.h"
#include "app/scriptlib/TarnFamilies.h"
#include "app/sound/WwiseIntegrator.h"

namespace application {

int ApplyOwnerSetting(LuaStack&)
{
    const OwnerSetting& settings = OwnerSetting::GetInstance();
    InputRoot& root = InputRoot::GetInstance();
    root.SetSeparateCoinSlot(settings.IsSeparateCoinSlot());
    root.SetCoinMode(static_cast<int>(settings.GetCoinMode(0)), static_cast<int>(settings.GetCoinMode(1)));
    CoinIndicator::GetInstance().SetDisplayFlag(CoinIndicator::kFlagFreePlay, settings.IsFreePlay());
    // The callback receives a view of the name, while the sound call is given a string, hence the
    // copy for each volume.
    ApplySoundVolumes(settings, [](std::string_view name, float value) {
        WwiseIntegrator::GetInstance().SetRTPCValue(std::string(name), value);
    });
    return 0;
}

namespace {

int OwnerSettingSave(LuaStack&)
{
    OwnerSettingMap::GetInstance().Save();
    return 0;
}

// With automatic saving off nothing is read, and the settings stay as they
// are. Otherwise the profile and the controller settings load together;
// either refuses while a request of its own is pending.
int OwnerSettingLoad(LuaStack&)
{
    OwnerSettingMap::GetInstance();
    if (!CoinIndicator::GetInstance().IsAutoSave()) return 0;
    ProfileStorage::GetInstance().Load();
    ControllerSettings::GetInstance().RequestLoad();
    return 0;
}

int OwnerSettingIsReady(LuaStack& stack)
{
    // This speaks for the profile storage alone; the controller settings, requested in the same
    // load, are not asked.
    lua_pushboolean(stack.GetState(), !ProfileStorage::GetInstance().IsBusy());
    return 1;
}

} // namespace

void AppendTarnOwnerSettingFunctions(LuaLibraryEntries& entries)
{
    entries.insert(entries.end(), {
                                      {"OwnerSettingSave", &OwnerSettingSave},
                                      {"OwnerSettingLoad", &OwnerSettingLoad},
                                      {"OwnerSettingIsReady", &OwnerSettingIsReady},
                                  });
}

} // namespace application
