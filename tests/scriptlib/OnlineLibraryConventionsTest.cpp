// The argument kinds and result forms of the scripts' Online table: each
// kind's reading (or Lua's argument error) of the same list of values, and
// the results' forms.
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "TarnTestSupport.h"
#include "app/script/LuaArguments.h"
#include "app/script/LuaState.h"
#include "app/scriptlib/OnlineLibraryConventions.h"

namespace application {
namespace {

using namespace online_library_detail;

// One probe per kind: it reads its first argument as the table's functions
// read that kind and returns what it read.
int ReadNumber(LuaStack& stack) { return PushInteger(stack, LuaArguments::LenientInteger(stack, 1)); }
// Unlike the lenient reading, this one raises Lua's argument error for a value that does not
// convert to a number.
int ReadStrictInteger(LuaStack& stack) { return PushInteger(stack, LuaArguments::StrictInteger(stack, 1)); }
// The 5 is the default for nil and for a missing argument. Other values that are no number, such
// as false or 'x', still raise the error.
int ReadOptionalInteger(LuaStack& stack) { return PushInteger(stack, LuaArguments::OptInteger(stack, 1, 5)); }
int ReadFlag(LuaStack& stack)
{
    // lua_pushboolean leaves one value on the stack, and the returned 1 tells Lua to hand exactly
    // that one to the caller.
    lua_pushboolean(stack.GetState(), LuaArguments::Flag(stack, 1));
    return 1;
}
// In brackets, so that the empty text shows.
int ReadText(LuaStack& stack)
{
    return PushText(stack, "[" + std::string(LuaArguments::LenientText(stack, 1)) + "]");
}
int ReadOption(LuaStack& stack)
{
    // The null pointer ends the list. Results are positions counted from 0, so 'standard' reads as
    // 1.
    static const char* const kKinds[] = {"ranked", "standard", "private", nullptr};
    // With nullptr as the default, a missing argument is an error and does not select an option.
    return PushInteger(stack, LuaArguments::Option(stack, 1, nullptr, kKinds));
}

// Must arrive in Lua as 4294967295; a detour through a signed 32-bit integer would turn it into
// -1.
int AnswerLargestUnsigned(LuaStack& stack) { return PushInteger(stack, std::uint32_t{4'294'967'295u}); }
// Written as a subtraction because 2147483648 does not fit a 32-bit int, so the literal with a
// minus sign would have a wider type.
int AnswerNegative(LuaStack& stack) { return PushInteger(stack, std::int32_t{-2'147'483'647 - 1}); }
int AnswerMissingText(LuaStack& stack) { return PushTextOrNil(stack, nullptr); }
int AnswerText(LuaStack& stack) { return PushTextOrNil(stack, "abc"); }
// The length is given explicitly, since a string_view made from the bare literal would end at the
// zero byte and hold just "a".
int AnswerTextWithZero(LuaStack& stack) { return PushText(stack, std::string_view("a\0b", 3)); }
int AnswerTop(LuaStack& stack) { return ReturnTop(stack); }

class OnlineLibraryConventionsTest : public ::testing::Test {
protected:
    OnlineLibraryConventionsTest()
    {
        // The names here are the ones that Read puts after "Kinds." and that Lua repeats in its
        // argument errors. The pair of null pointers ends the list.
        const LuaFunctionEntry entries[] = {
            {"Number", &ReadNumber},
            {"StrictInteger", &ReadStrictInteger},
            {"OptionalInteger", &ReadOptionalInteger},
            {"Flag", &ReadFlag},
            {"Text", &ReadText},
            {"Option", &ReadOption},
            {"LargestUnsigned", &AnswerLargestUnsigned},
            {"Negative", &AnswerNegative},
            {"MissingText", &AnswerMissingText},
            {"Text2", &AnswerText},
            {"TextWithZero", &AnswerTextWithZero},
            {"Top", &AnswerTop},
            {nullptr, nullptr},
        };
        m_State->Register("Kinds", entries);
        // Empties the stack after the registration, so that the chunks start from a clean one.
        lua_settop(m_State->GetState(), 0);
    }

    // The kind's reading of the argument list, as text, or Lua's error.
    std::string Read(const std::string& kind, const std::string& arguments)
    {
        // The chunk name "=k" makes Lua's messages begin with "k:1:", which BadArgument relies on.
        return tarn_test::RunChunkAsText(m_State->GetState(), "return Kinds." + kind + "(" + arguments + ")", "=k");
    }

    // Initialized before the constructor's body runs, which already registers the table in it.
    halde::HdRefCountablePtr<LuaState> m_State = LuaState::Create();
};

// Each value (an empty argument list for "absent") and what each kind reads
// of it.
struct KindRow {
    // Lua source for the argument list. The other fields hold the expected result as text, or for
    // the strict, optional and option kinds the part of the error message that stands in
    // parentheses.
    const char* m_Arguments;
    const char* m_Number;
    const char* m_StrictInteger;
    const char* m_OptionalInteger;
    const char* m_Flag;
    const char* m_Text;
    const char* m_Option;
};

// Builds the complete error text around a row's short message. For example, "StrictInteger" and
// "number expected, got nil" give "error: k:1: bad argument #1 to 'StrictInteger' (number
// expected, got nil)".
std::string BadArgument(const char* function, const char* message)
{
    return std::string("error: k:1: bad argument #1 to '") + function + "' (" + message + ")";
}

TEST_F(OnlineLibraryConventionsTest, EachKindReadsTheseValuesOrRaisesLuasArgumentError)
{
    const char* const kNumberNil = "number expected, got nil";
    const char* const kNumberString = "number expected, got string";
    // Numeric strings convert first, with hexadecimal digits and surrounding blanks accepted:
    // '0x1F' gives 31 and ' 12 ' gives 12. Fractions are cut towards zero, so 7.9 gives 7 and -7.9
    // gives -7. Nil and a missing argument differ in the message ("nil" against "no value") but
    // not in the lenient or optional result.
    const KindRow rows[] = {
        {"nil", "0", kNumberNil, "5", "false", "[]", "string expected, got nil"},
        {"", "0", "number expected, got no value", "5", "false", "[]", "string expected, got no value"},
        {"false", "0", "number expected, got boolean", "number expected, got boolean", "false", "[]",
         "string expected, got boolean"},
        {"0", "0", "0", "0", "true", "[0]", "invalid option '0'"},
        {"''", "0", kNumberString, kNumberString, "true", "[]", "invalid option ''"},
        {"'0x1F'", "31", "31", "31", "true", "[0x1F]", "invalid option '0x1F'"},
        {"' 12 '", "12", "12", "12", "true", "[ 12 ]", "invalid option ' 12 '"},
        {"'x'", "0", kNumberString, kNumberString, "true", "[x]", "invalid option 'x'"},
        {"7.9", "7", "7", "7", "true", "[7.9]", "invalid option '7.9'"},
        {"-7.9", "-7", "-7", "-7", "true", "[-7.9]", "invalid option '-7.9'"},
        {"{}", "0", "number expected, got table", "number expected, got table", "true", "[]",
         "string expected, got table"},
        {"'standard'", "0", kNumberString, kNumberString, "true", "[standard]", "1"},
        {"'Ranked'", "0", kNumberString, kNumberString, "true", "[Ranked]", "invalid option 'Ranked'"},
        // Saturated at 2^31 - 1 (shown with nine digits), and NaN reads 0.
        {"1e30", "2.14748365e+09", "2.14748365e+09", "2.14748365e+09", "true", "[1e+30]", "invalid option '1e+30'"},
        {"-1e30", "-2.14748365e+09", "-2.14748365e+09", "-2.14748365e+09", "true", "[-1e+30]",
         "invalid option '-1e+30'"},
        {"0/0", "0", "0", "0", "true", nullptr, nullptr},
    };
    // A result that is a number or a text; the errors name the probe.
    const auto expected = [](const char* kind, const char* value) {
        const std::string text = value;
        // Decides by the wording whether a row's text is an error: "31" passes through unchanged,
        // while "invalid option 'x'" is wrapped by BadArgument. The rfind with position 0 matches
        // at the beginning of the text and nowhere else, so a new kind of message needs a
        // condition here.
        const bool error = text.find(" expected, got ") != std::string::npos || text.rfind("invalid option", 0) == 0;
        return error ? BadArgument(kind, value) : text;
    };
    for (const KindRow& row : rows) {
        SCOPED_TRACE(std::string("argument: ") + row.m_Arguments);
        // Compared directly, without the error wrapping, because no row expects an error from this
        // kind; the same holds for Flag and Text.
        EXPECT_EQ(Read("Number", row.m_Arguments), row.m_Number);
        EXPECT_EQ(Read("StrictInteger", row.m_Arguments), expected("StrictInteger", row.m_StrictInteger));
        EXPECT_EQ(Read("OptionalInteger", row.m_Arguments), expected("OptionalInteger", row.m_OptionalInteger));
        EXPECT_EQ(Read("Flag", row.m_Arguments), row.m_Flag);
        // NaN's text form differs between C libraries.
        if (row.m_Text != nullptr) {
            EXPECT_EQ(Read("Text", row.m_Arguments), row.m_Text);
        }
        // The NaN row has no option text either, since the error message would quote the same
        // varying form.
        if (row.m_Option != nullptr) {
            EXPECT_EQ(Read("Option", row.m_Arguments), expected("Option", row.m_Option));
        }
    }
}

TEST_F(OnlineLibraryConventionsTest, ResultsAreExactNumbersTextsOrNil)
{
    // The large numbers are compared inside Lua because a text of nine digits would hide a
    // difference in the last ones. select('#') shows that a missing text is one nil and not an
    // empty result list. Top hands back the last argument, or the function itself when there is
    // none.
    const std::pair<const char*, const char*> cases[] = {
        {"return Kinds.LargestUnsigned() == 4294967295", "true"},
        {"return Kinds.Negative() == -2147483648", "true"},
        {"return type(Kinds.MissingText())", "nil"},
        {"return select('#', Kinds.MissingText())", "1"},
        {"return Kinds.Text2()", "abc"},
        {"return #Kinds.TextWithZero()", "3"},
        {"return select('#', Kinds.Top())", "1"},
        {"return Kinds.Top() == Kinds.Top", "true"},
        {"return Kinds.Top(1, 2, 'three')", "three"},
        {"return select('#', Kinds.Top(1, nil))", "1"},
    };
    for (const auto& [chunk, result] : cases) {
        EXPECT_EQ(tarn_test::RunChunkAsText(m_State->GetState(), chunk, "=k"), result) << chunk;
    }
}

} // namespace
} // namespace application
