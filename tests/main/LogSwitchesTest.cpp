#include "app/main/LogSwitches.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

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

} // namespace
} // namespace application
