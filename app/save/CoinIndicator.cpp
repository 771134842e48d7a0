#include "app/save/CoinIndicator.h"

namespace application {

CoinIndicator& CoinIndicator::GetInstance()
{
    static CoinIndicator instance;
    return instance;
}

} // namespace application
