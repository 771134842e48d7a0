/*
 * Turns the owner settings into profile records and, if automatic saving is on, requests the file
 * writes.
 */
#include "app/save/OwnerSettingMap.h"

#include "app/input/ControllerSettings.h"
#include "app/save/CoinIndicator.h"
#include "app/save/OwnerSetting.h"
#include "app/save/ProfileKeys.h"
#include "app/save/ProfileStorage.h"
#include "halde/HdDebuggerLog.h"

namespace application {

OwnerSettingMap& OwnerSettingMap::GetInstance()
{
    static OwnerSettingMap instance;
    return instance;
}

void OwnerSettingMap::Save()
{
    OwnerSetting& settings = OwnerSetting::GetInstance();
    // Must come before Write, which copies values without checking them.
    settings.Validate();
    m_Map.Free();
    ProfileKeys::Write(settings, m_Map);
    // The map is already rebuilt here, so GetMap is current even when no file is written.
    if (!CoinIndicator::GetInstance().IsAutoSave()) return;
    if (!ProfileStorage::GetInstance().Save(m_Map)) {
        halde::DebugLogPrintf("> OwnerSettingMap: Save: the profile could not be saved now\n");
    }
    if (!ControllerSettings::GetInstance().RequestSave()) {
        halde::DebugLogPrintf("> OwnerSettingMap: Save: the controller settings are busy; not saved\n");
    }
}

} // namespace application
