#include "app/save/OwnerSettingMap.h"

namespace application {

OwnerSettingMap& OwnerSettingMap::GetInstance()
{
    static OwnerSettingMap instance;
    return instance;
}

} // namespace application
