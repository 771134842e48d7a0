/*
 * Keeps one entry for each font a movie declares, each with a counted reference to that movie.
 * Lookup returns the first entry of a name, so a later duplicate is found only once the earlier
 * one is removed. Both removals discard what TakeEntries returns, which releases the movies after
 * the lock is gone.
 */
#include "middleware/uikit/FontLib.h"

#include <algorithm>
#include <iterator>

#include "middleware/uikit/MovieDef.h"

namespace middleware::uikit {

void FontLib::AddFontsFrom(MovieDef& movie, bool pin)
{
    std::lock_guard lock(m_Mutex);
    for (const MovieFont& font : movie.GetData().m_Fonts) {
        m_Entries.push_back({font.m_Name, halde::HdRefCountablePtr<MovieDef>(&movie), pin});
    }
}

template <class Match>
std::vector<FontLib::Entry> FontLib::TakeEntries(Match match)
{
    std::vector<Entry> taken;
    std::lock_guard lock(m_Mutex);
    // A stable partition keeps the remaining entries in the order added, on which FindFont's
    // choice between duplicates depends.
    const auto kept = std::stable_partition(m_Entries.begin(), m_Entries.end(),
                                            [&match](const Entry& entry) { return !match(entry); });
    std::move(kept, m_Entries.end(), std::back_inserter(taken));
    m_Entries.erase(kept, m_Entries.end());
    return taken;
}

void FontLib::RemoveFontsFrom(const MovieDef& movie)
{
    TakeEntries([&movie](const Entry& entry) { return !entry.m_FlgPinned && entry.m_Movie.Get() == &movie; });
}

void FontLib::RemoveUnpinnedFonts()
{
    TakeEntries([](const Entry& entry) { return !entry.m_FlgPinned; });
}

halde::HdRefCountablePtr<MovieDef> FontLib::FindFont(const std::string& name) const
{
    std::lock_guard lock(m_Mutex);
    for (const Entry& entry : m_Entries) {
        if (entry.m_Name == name) return entry.m_Movie;
    }
    return nullptr;
}

std::size_t FontLib::GetFontCount() const
{
    std::lock_guard lock(m_Mutex);
    return m_Entries.size();
}

} // namespace middleware::uikit
