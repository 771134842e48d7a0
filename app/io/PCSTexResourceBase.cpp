#include "app/io/PCSTexResourceBase.h"

namespace application::pcsdata_detail {

// Building the class lock before the first element makes it outlive every
// static element, the tracker included.
PCSTexResourceBase::PCSTexResourceBase() { GetClassLock(); }

PCSTexResourceBase::~PCSTexResourceBase()
{
    halde::HdLockGuard guard(GetClassLock());
    Unlink();
}

} // namespace application::pcsdata_detail
