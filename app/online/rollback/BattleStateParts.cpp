#include "app/online/rollback/BattleStateParts.h"

#include <optional>
#include <vector>

namespace application::BattleStateParts {
namespace {

constexpr std::array<const char*, kCount> kNames = {"fighter 0", "fighter 1", "profile", "camera", "stage", "random"};

// FNV-1a, 32 bits: a line at a time, so each part's hash runs on.
constexpr std::uint32_t kHashStart = 2166136261u;
constexpr std::uint32_t kHashPrime = 16777619u;

void HashLine(std::uint32_t& hash, std::string_view line) noexcept
{
    for (const char c : line) {
        hash ^= static_cast<unsigned char>(c);
        hash *= kHashPrime;
    }
    hash ^= '\n';
    hash *= kHashPrime;
}

std::string_view Trim(std::string_view text) noexcept
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The element name of a line that starts with "<".
std::string_view TagName(std::string_view line) noexcept
{
    const std::size_t end = line.find_first_of(" \t/>", 1);
    return line.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

// Whether a line opens an element whose children follow on later lines.
bool OpensElement(std::string_view line) noexcept
{
    return line.size() > 1 && line[0] == '<' && line[1] != '/' && line[1] != '?' && line[1] != '!' &&
           line.find("</") == std::string_view::npos && line.find("/>") == std::string_view::npos;
}

// The open elements from the document's root down, with the side of the battler
// node's item being read (the first "item" is side 0).
class ElementPath {
public:
    void Open(std::string_view name)
    {
        if (IsBattlerSideList() && name == "item") ++m_BattlerItems;
        if (name == "battle_scene" && !m_Base) m_Base = m_Names.size();
        m_Names.emplace_back(name);
    }
    void Close()
    {
        if (m_Names.empty()) return;
        m_Names.pop_back();
        if (m_Base && m_Names.size() <= *m_Base) m_Base.reset();
    }

    // The part of a line whose own element (empty for a closing line) is
    // `leaf` under this path; none outside the battle.
    std::optional<std::size_t> PartOf(std::string_view leaf) const
    {
        if (!m_Base) return std::nullopt;
        const std::string_view top = Level(1, leaf);
        if (top == "BattleProfile") return kProfile;
        if (top == "BattleCamera") return kCamera;
        if (top == "MainRandom" || top == "AnimObjIdentity") return kRandom;
        if (top == "PlayerPort") {
            const std::string_view player = Level(2, leaf);
            if (player == "m_Player0") return kFighter0;
            if (player == "m_Player1") return kFighter1;
        }
        if (top == "BattlerNode" && Level(2, leaf) == "m_Player" && Level(3, leaf) == "item") {
            return m_BattlerItems <= 1 ? kFighter0 : kFighter1;
        }
        return kStage;
    }

private:
    bool IsBattlerSideList() const noexcept
    {
        return m_Base && m_Names.size() == *m_Base + 3 && m_Names[*m_Base + 1] == "BattlerNode" &&
               m_Names[*m_Base + 2] == "m_Player";
    }
    // The name at `depth` below the battle's root (0 the root itself), the
    // leaf when the path ends there.
    std::string_view Level(std::size_t depth, std::string_view leaf) const noexcept
    {
        const std::size_t at = *m_Base + depth;
        if (at < m_Names.size()) return m_Names[at];
        return at == m_Names.size() ? leaf : std::string_view();
    }

    std::vector<std::string> m_Names;
    // Where "battle_scene" is in the path (the archive may wrap it).
    std::optional<std::size_t> m_Base;
    int m_BattlerItems = 0;
};

} // namespace

Hashes HashArchive(std::string_view xml)
{
    Hashes hashes;
    hashes.fill(kHashStart);
    ElementPath path;
    while (!xml.empty()) {
        const std::size_t end = xml.find('\n');
        const std::string_view line = Trim(xml.substr(0, end));
        xml = end == std::string_view::npos ? std::string_view() : xml.substr(end + 1);
        if (line.empty()) continue;
        const bool closing = line.rfind("</", 0) == 0;
        const std::string_view leaf = !closing && line[0] == '<' ? TagName(line) : std::string_view();
        if (OpensElement(line)) path.Open(leaf);
        const std::optional<std::size_t> part = OpensElement(line) ? path.PartOf({}) : path.PartOf(leaf);
        if (part) HashLine(hashes[*part], line);
        if (closing) path.Close();
    }
    return hashes;
}

std::string DescribeDifference(const Hashes& local, const Hashes& peer)
{
    std::string names;
    for (std::size_t part = 0; part < kCount; ++part) {
        if (local[part] == peer[part]) continue;
        if (!names.empty()) names += ", ";
        names += kNames[part];
    }
    return names;
}

} // namespace application::BattleStateParts
