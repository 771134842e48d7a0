/*
 * Turns the text of one environment variable into a bit mask and hands that mask to the debug
 * logger. Parsing is kept apart from applying: ParseLogSwitches depends on its argument alone,
 * while ApplyLogSwitches reads the environment, sets the mask and then reports a name the parser
 * did not recognise.
 */
#include "app/main/LogSwitches.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "app/script/LuaLogCategory.h"
#include "halde/HdDebuggerLog.h"
#include "halde/HdLogCategories.h"

namespace application {

namespace {

struct NamedCategory {
    std::string_view m_Name;
    std::uint32_t m_Category;
};

constexpr std::array kNamedCategories = {
    NamedCategory{"random", halde::kLogCategoryRandom},    NamedCategory{"error", kLogCategoryLuaError},
    NamedCategory{"trace", kLogCategoryLuaTrace},          NamedCategory{"memory", halde::kLogCategoryMemory},
    NamedCategory{"debug", halde::kLogCategoryDebugText},  NamedCategory{"input", halde::kLogCategoryInput},
    NamedCategory{"storage", halde::kLogCategoryStorage},  NamedCategory{"display", halde::kLogCategoryDisplay},
    NamedCategory{"all", 0xFFFFFFFFu},
};

// Used when the variable is unset or empty. A value that names categories starts from the default
// category alone, so script errors then need "error" or "all".
constexpr std::uint32_t kOrdinaryMask = halde::kLogCategoryDefault | kLogCategoryLuaError;

} // namespace

LogSwitches ParseLogSwitches(const char* value)
{
    LogSwitches switches;
    if (!value || !*value) {
        switches.m_Mask = kOrdinaryMask;
        return switches;
    }
    switches.m_Mask = halde::kLogCategoryDefault;
    std::string_view rest(value);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view name = rest.substr(0, comma);
        // The rest shrinks on each pass, which ends the loop. With "random,,foo,bar" the passes
        // see "random", an empty name that is skipped, "foo" and "bar"; the mask gains the random
        // bit and "foo" is kept as the unknown name.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (name.empty()) continue;
        bool known = false;
        for (const NamedCategory& entry : kNamedCategories) {
            if (entry.m_Name != name) continue;
            switches.m_Mask |= entry.m_Category;
            known = true;
        }
        if (!known && !switches.m_UnknownName) switches.m_UnknownName = std::string(name);
    }
    return switches;
}

void ApplyLogSwitches()
{
    const LogSwitches switches = ParseLogSwitches(std::getenv(kLogSwitchesVariable));
    // The mask is set before the message below, so that line is already filtered by the new mask.
    halde::HdDebuggerLog::GetInstance().SetMask(switches.m_Mask);
    if (switches.m_UnknownName) {
        halde::DebugLogPrintf("> LogSwitches: %s names no log category (random, error, trace, memory, debug, input, "
                              "storage, display, all); ignored: %.64s\n",
                              kLogSwitchesVariable, switches.m_UnknownName->c_str());
    }
}

} // namespace application
