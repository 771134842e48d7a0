#include "app/save/ProfileStorage.h"

namespace application {

ProfileStorage& ProfileStorage::GetInstance()
{
    static ProfileStorage instance;
    return instance;
}

void ProfileStorage::PreloadDisplaySettings(bool& loaded)
{
    loaded = false;
}

} // namespace application
