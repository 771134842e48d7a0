#include "app/main/LogSwitches.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "halde/HdDebuggerLog.h"
#include "halde/HdLogCategories.h"

namespace application {
namespace {

TEST(LogSwitchesTest, NamesChooseTheCategoriesThatReachStandardError)
{
    struct Case {
        const char* m_Value;
        std::uint32_t m_Mask;
        std::optional<std::string> m_Unknown;
    };
    const Case cases[] = {
        // An ordinary start: what the program tells its user, and script errors.
        {nullptr, 0x80000002u, std::nullopt},
        {"", 0x80000002u, std::nullopt},
        {"trace", 0x80000004u, std::nullopt},
        {"error,trace,debug", 0x80000046u, std::nullopt},
        {"random,memory", 0x80000021u, std::nullopt},
        {"input", 0x80000008u, std::nullopt},
        {"storage,display", 0x80000110u, std::nullopt},
        {"all", 0xFFFFFFFFu, std::nullopt},
        {",,trace,", 0x80000004u, std::nullopt},
        // An unknown name is reported and the rest still count.
        {"trace,loud,quiet", 0x80000004u, std::string("loud")},
        {"TRACE", 0x80000000u, std::string("TRACE")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Value ? c.m_Value : "(unset)");
        const LogSwitches switches = ParseLogSwitches(c.m_Value);
        EXPECT_EQ(switches.m_Mask, c.m_Mask);
        EXPECT_EQ(switches.m_UnknownName, c.m_Unknown);
    }
}

// The players' action words, the storage's failure lines and the display's
// details are debug lines: an ordinary start leaves them out, each name
// brings in its own.
TEST(LogSwitchesTest, AnOrdinaryStartLeavesTheDebugCategoriesOut)
{
    struct Case {
        const char* m_Name;
        std::uint32_t m_Category;
    };
    const Case cases[] = {
        {"input", halde::kLogCategoryInput},
        {"storage", halde::kLogCategoryStorage},
        {"display", halde::kLogCategoryDisplay},
    };
    const std::uint32_t ordinary = ParseLogSwitches(nullptr).m_Mask;
    EXPECT_NE(ordinary & halde::kLogCategoryDefault, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        EXPECT_EQ(ordinary & c.m_Category, 0u);
        EXPECT_EQ(ParseLogSwitches(c.m_Name).m_Mask, halde::kLogCategoryDefault | c.m_Category);
        EXPECT_NE(ParseLogSwitches("all").m_Mask & c.m_Category, 0u);
    }
}

} // namespace
} // namespace application
