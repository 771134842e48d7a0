#pragma once

#include <map>
#include <mutex>
#include <string>

#include "middleware/uikit/State.h"

namespace middleware::uikit {

// Font names of movies mapped to installed fonts (state kind 20). Filled by
// the program's scripts on the game thread and read where text is laid out.
class FontMap final : public State {
public:
    static constexpr int kStateKind = kStateFontMap;

    struct MapEntry {
        std::string m_MappedName;
        int m_Style = 0;
        float m_Scale = 1.0f;
    };

    FontMap() noexcept : State(kStateFontMap) {}

    void MapFont(const std::string& name, const std::string& mappedName, int style, float scale)
    {
        std::lock_guard lock(m_Mutex);
        m_Entries[name] = {mappedName, style, scale};
    }
    // False when name is not mapped.
    bool GetFontMapping(const std::string& name, MapEntry& entry) const
    {
        std::lock_guard lock(m_Mutex);
        const auto found = m_Entries.find(name);
        if (found == m_Entries.end()) return false;
        entry = found->second;
        return true;
    }

private:
    mutable std::mutex m_Mutex;
    std::map<std::string, MapEntry> m_Entries;
};

} // namespace middleware::uikit
