#include "app/online/services/RankingRow.h"

namespace application {

std::string CutRankingName(std::string name)
{
    if (name.size() <= RankingRow::kMaxNameBytes) return name;
    std::size_t end = RankingRow::kMaxNameBytes;
    // Back off continuation bytes (10xxxxxx) so no character is split.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    name.resize(end);
    return name;
}

} // namespace application
