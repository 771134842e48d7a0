#pragma once

#include <string>
#include <vector>

namespace application {

// Singleton getters that start-up calls once, in registration order, so that
// those singletons exist before the device and the frame loop start.
class StartupList {
public:
    using Getter = void (*)();

    struct Entry {
        const char* m_Name;
        Getter m_Getter;
    };

    static StartupList& GetInstance();

    void Add(const char* name, Getter getter);
    // Calls every getter once, in registration order, then empties the list.
    void RunAll();

    const std::vector<Entry>& GetEntries() const noexcept { return m_Entries; }

private:
    std::vector<Entry> m_Entries;
};

// Fills the list with the program's getters in their fixed order. They are
// registered here, in one place, rather than from static initialisers that a
// static link could drop and whose order across files is not defined.
void RegisterStartupGetters(StartupList& list);

} // namespace application
