/*
 * Tests the debug log by putting a CapturingLog in place of the platform log and comparing the
 * lines it receives. A DebugLogLine collects text through chained writes and delivers it with a
 * newline when it is destroyed, so the temporaries here deliver at the end of their statement.
 * GetText shows the text without that newline. The exit test uses the real log instead, in a child
 * process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "halde/HdDebuggerLog.h"
#include "halde/SmallObject.h"

namespace halde {
namespace {

// Stands in for the platform log while it lives and keeps every line.
class CapturingLog final : public HdDebuggerLog {
public:
    // Installing returns the previous log, which the destructor puts back. m_Lines is declared
    // before m_Previous, so it already exists when this initializer makes the object reachable as
    // the log.
    CapturingLog() : m_Previous(SetInstanceForTesting(this)) {}
    ~CapturingLog() override { SetInstanceForTesting(m_Previous); }

    void Write(std::string_view utf8Text) override { m_Lines.emplace_back(utf8Text); }

    std::vector<std::string> m_Lines;

private:
    HdDebuggerLog* m_Previous;
};

std::string Hex(std::uint32_t value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "[%08x]", value);
    return buffer;
}

TEST(HdDebuggerLogTest, HexValuesAreEightLowerCaseDigitsInBrackets)
{
    CapturingLog log;
    EXPECT_EQ(DebugLogLine::Begin(kLogCategoryDefault).WriteHexInt(-1).GetText(), "[ffffffff]");
    EXPECT_EQ(DebugLogLine::Begin(kLogCategoryDefault).WriteHexInt(255).GetText(), "[000000ff]");
    EXPECT_EQ(DebugLogLine::Begin(kLogCategoryDefault).WriteHexUInt(0xABCDEF01u).GetText(), "[abcdef01]");
    EXPECT_EQ(DebugLogLine::Begin(kLogCategoryDefault).WriteHexInt(0).GetText(), "[00000000]");
    EXPECT_THAT(log.m_Lines, testing::ElementsAre("[ffffffff]\n", "[000000ff]\n", "[abcdef01]\n", "[00000000]\n"));
}

TEST(HdDebuggerLogTest, FloatsHaveASignAndSixDecimalsRightAligned)
{
    struct Case {
        double value;
        const char* digits;
    };
    const Case cases[] = {
        {1.5, "+1.500000"},        {-0.25, "-0.250000"}, {0.0, "+0.000000"},
        {1234.5, "+1234.500000"}, {-1.0 / 3.0, "-0.333333"}, {2.0 / 3.0, "+0.666667"},
    };
    CapturingLog log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        const std::string text = DebugLogLine::Begin(kLogCategoryDefault).WriteFloat(c.value).GetText();
        // Guards the substr below, where size() - 2 would wrap around for a shorter text.
        ASSERT_GE(text.size(), 2u);
        EXPECT_EQ(text.front(), '[');
        EXPECT_EQ(text.back(), ']');
        const std::string inside = text.substr(1, text.size() - 2);
        EXPECT_EQ(inside.substr(inside.find_first_not_of(' ')), c.digits) << "padded on the left only";
    }
    // Right-aligned to one width, so columns of values line up.
    EXPECT_EQ(log.m_Lines[0].size(), log.m_Lines[3].size());
}

TEST(HdDebuggerLogTest, DisabledCategoryWritesNothing)
{
    CapturingLog log;
    log.SetMask(~(0x2u | kLogCategoryMemory));

    DebugLogLine line = DebugLogLine::Begin(0x2);
    EXPECT_FALSE(line.IsEnabled());
    line.Write("> Test: hidden").WriteHexInt(1).WriteFloat(1.0);
    EXPECT_EQ(line.GetText(), "");
    EXPECT_EQ(DebugLogLine::Begin(kLogCategoryMemory).GetText(), "") << "no usage figure either";
    // The category stands between the format and its arguments: 0x2 selects the category and the
    // last 2 fills the %d.
    DebugLogPrintfCategory("> Test: hidden %d\n", 0x2, 2);
    DebugLogPrintfCategory("> Test: shown %d\n", 0x4, 4);

    EXPECT_THAT(log.m_Lines, testing::ElementsAre("> Test: shown 4\n"));
}

// A memory line starts with the current usage figure and its change since the
// previous memory line.
TEST(HdDebuggerLogTest, MemoryLinesStartWithUsageAndItsChange)
{
    struct Block : SmallObject {
        char m_Bytes[48];
    };
    CapturingLog log;
    DebugLogLine::Begin(kLogCategoryMemory); // a baseline for the change
    const auto usage = static_cast<std::uint32_t>(SmallObjectAllocator::GetUsage());

    auto block = std::make_unique<Block>();
    DebugLogLine::Begin(kLogCategoryMemory).Write(" > Test: made");
    block.reset();
    DebugLogLine::Begin(kLogCategoryMemory).Write(" > Test: freed");

    ASSERT_EQ(log.m_Lines.size(), 3u);
    EXPECT_EQ(log.m_Lines[1], Hex(usage + 48) + Hex(48) + " > Test: made\n");
    // The change is printed as 32 bits, so -48 appears as ffffffd0, while the +48 above appears as
    // 00000030.
    EXPECT_EQ(log.m_Lines[2], Hex(usage) + Hex(static_cast<std::uint32_t>(-48)) + " > Test: freed\n");
}

TEST(HdDebuggerLogTest, PrintfFormatsAndDeliversOneLine)
{
    CapturingLog log;
    DebugLogPrintf("> Test: load start: %s (%d)\n", "stage01", 3);
    // Long enough to show a cut at a smaller fixed buffer. This format has no newline and the one
    // above has, yet both lines must end in exactly one.
    const std::string longName(5000, 'x');
    DebugLogPrintfCategory("> Test: %s", 0x40, longName.c_str());

    EXPECT_THAT(log.m_Lines, testing::ElementsAre("> Test: load start: stage01 (3)\n", "> Test: " + longName + "\n"));
}

// Lines written by other static objects' destructors during exit still reach
// the platform log (standard error) instead of a destroyed one.
TEST(HdDebuggerLogDeathTest, LinesWrittenDuringExitReachTheLog)
{
    // This style starts the test program anew for the child, so no earlier test has already built
    // the log there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct LogsWhenDestroyed {
        ~LogsWhenDestroyed() { DebugLogPrintf("> Test: written at exit\n"); }
    };
    // std::exit runs the destructors of static objects, which the test depends on. The pattern is
    // matched against the child's standard error.
    EXPECT_EXIT(
        {
            static LogsWhenDestroyed logsLast; // built before the log, so destroyed after it
            DebugLogPrintf("> Test: log built\n");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "> Test: written at exit");
}

} // namespace
} // namespace halde
