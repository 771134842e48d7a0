#include "app/ui/GFX_URLBuilder.h"

#include <cstdio>
#include <mutex>
#include <string_view>

#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

using Values = GFX_URLBuilderValues;

// A stage name longer than this does not fit the game's file-name rule.
constexpr std::size_t kMaxBattleBgNameLength = 19;
constexpr const char* kDefaultBattleBgName = "bg00";

std::mutex g_ValuesMutex;
Values g_Values;

bool Contains(std::string_view name, std::string_view part) { return name.find(part) != std::string_view::npos; }

// The language folder of banner images; intrusion images have no Japanese
// folder and take the English one.
const char* GetBannerFolder(std::uint32_t language, bool intrusion)
{
    switch (language) {
    case 0: return intrusion ? "img_banner_en/" : "img_banner_ja/";
    case 4: return "img_banner_fr/";
    case 5: return "img_banner_it/";
    case 6: return "img_banner_de/";
    case 7: return "img_banner_es/";
    default: return "img_banner_en/";
    }
}

// The name after its first "/", or the whole name without one.
std::string_view AfterFirstFolder(std::string_view name)
{
    const std::size_t slash = name.find('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// The member position a name asks for in a team of three.
int GetPosition(std::string_view name)
{
    if (Contains(name, "m2")) return 1;
    if (Contains(name, "m3")) return 2;
    return 0;
}

int GetEntryId(const Values::Team& team, int entry)
{
    if (entry < 0 || entry >= Values::kMaxMemberCount) return -1;
    return team.m_Ids[static_cast<std::size_t>(entry)];
}

// The character of a result image: the position's member among those still
// fighting, counted from the first of them.
int GetBustupId(const Values& values, std::string_view name)
{
    const int side = values.m_FlgSurvivalResultScene ? values.m_HumanSide : values.m_WinnerSide;
    const Values::Team& team = values.m_Teams[static_cast<std::size_t>(side & 1)];
    const int retired = team.m_RetiredCount;
    if (team.m_MemberCount != Values::kMaxMemberCount) {
        return retired < team.m_MemberCount ? GetEntryId(team, retired) : -1;
    }
    const int position = GetPosition(name);
    const int remaining = Values::kMaxMemberCount - retired;
    if (remaining <= 0) return GetEntryId(team, (position + 2) % Values::kMaxMemberCount);
    return GetEntryId(team, position < remaining ? retired + position : position - remaining);
}

// The character of a continue image: a member of the side that lost.
int GetContinueId(const Values& values, std::string_view name)
{
    const Values::Team& team = values.m_Teams[static_cast<std::size_t>((1 - values.m_WinnerSide) & 1)];
    const int position = team.m_MemberCount == Values::kMaxMemberCount ? GetPosition(name) : 0;
    return position < team.m_MemberCount ? GetEntryId(team, position) : -1;
}

// "%02x" of the id as the game writes it: -1 becomes "ffffffff".
std::string FormatId(const char* format, int id)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(id));
    return buffer;
}

// A stored stage name fit for a file name: at most 19 letters, digits and
// underscores.
bool IsUsableBattleBgName(std::string_view name)
{
    if (name.size() > kMaxBattleBgNameLength) return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

// The redirected path of an import; empty for the kit's rule.
std::string BuildImportUrl(const middleware::uikit::UrlBuilder::LocationInfo& location, const Values& values)
{
    const std::string& name = location.m_FileName;
    const std::string& parent = location.m_ParentPath;
    if (Contains(name, "banner")) {
        return parent + GetBannerFolder(values.m_Language, false) + std::string(AfterFirstFolder(name));
    }
    if (Contains(name, "intrusion")) {
        return parent + GetBannerFolder(values.m_Language, true) + std::string(AfterFirstFolder(name));
    }
    if (Contains(name, "battle_result")) {
        if (Contains(name, "bustup")) return parent + FormatId("img_win_char%02x.gfx", GetBustupId(values, name));
        const std::string bg = values.m_BattleBgName.empty() ? kDefaultBattleBgName : values.m_BattleBgName;
        if (IsUsableBattleBgName(bg)) return parent + "img_win_" + bg + ".gfx";
        halde::DebugLogPrintf("GFX_URLBuilder: battle background name \"%s\" cannot name a file\n", bg.c_str());
        return {};
    }
    if (Contains(name, "continue_image")) {
        return parent + FormatId("img_continue_%02x.gfx", GetContinueId(values, name));
    }
    return {};
}

} // namespace

std::string GFX_URLBuilder::BuildUrl(const LocationInfo& location)
{
    const Values values = GetValues();
    std::string url;
    if (location.m_Use == kUseImport) {
        url = BuildImportUrl(location, values);
    } else if (Contains(location.m_FileName, "CSiS_24")) {
        url = location.m_ParentPath + "CHAR_ICON_S_36.png";
    }
    // An empty answer takes the kit's rule.
    return url.empty() ? UrlBuilder::BuildUrl(location) : url;
}

void GFX_URLBuilder::SetValues(GFX_URLBuilderValues values)
{
    std::lock_guard lock(g_ValuesMutex);
    g_Values = std::move(values);
}

GFX_URLBuilderValues GFX_URLBuilder::GetValues()
{
    std::lock_guard lock(g_ValuesMutex);
    return g_Values;
}

} // namespace application
