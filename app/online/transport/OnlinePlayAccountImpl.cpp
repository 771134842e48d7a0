#include "app/online/OnlinePlayAccountImpl.h"

namespace application {

OnlinePlayAccountImpl& OnlinePlayAccountImpl::GetInstance()
{
    static OnlinePlayAccountImpl instance;
    return instance;
}

} // namespace application
