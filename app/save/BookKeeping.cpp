#include "app/save/BookKeeping.h"

namespace application {

BookKeeping& BookKeeping::GetInstance()
{
    static BookKeeping instance;
    return instance;
}

} // namespace application
