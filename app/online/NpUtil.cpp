/*
 * Builds the single shared instance on the first GetInstance call.
 */
#include "app/online/NpUtil.h"

namespace application {

NpUtil& NpUtil::GetInstance()
{
    static NpUtil instance;
    return instance;
}

} // namespace application
