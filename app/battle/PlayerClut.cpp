#include "app/battle/PlayerClut.h"

namespace application {

PlayerClut& PlayerClut::GetInstance()
{
    static PlayerClut instance;
    return instance;
}

} // namespace application
