#include "app/online/OskMatchImpl.h"

namespace application {

OskMatchImpl& OskMatchImpl::GetMain()
{
    static OskMatchImpl main;
    return main;
}

} // namespace application
