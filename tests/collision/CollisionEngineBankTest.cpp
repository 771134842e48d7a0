/*
 * Loads small Lua tables into a CollisionEngine and checks what it answers from them: which row a
 * bank and index lead to, the numbers and hints of a row, the judge cell for two rects, the types
 * found by name and the knock-back coefficients. Most tests pass script text to the fixture's Load
 * and then query the engine; some also use Eval to see what the load wrote into the tables. Bad or
 * absent data is expected to give zero, false or nullopt. The lua_gettop checks make sure that the
 * calls leave the Lua stack as they found it.
 */
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "CollisionTestSupport.h"
#include "app/script/ScriptFatalExit.h"
#include "tarn_test/CheckoutPaths.h"

namespace collision_test {
namespace {

using Row = CollisionEngine::RectParamRow;
using Cell = CollisionEngine::JudgeCell;

// Rows of n empty tables.
std::string Rows(int n)
{
    // Rows(2) gives "{{},{},}"; Lua accepts the trailing comma, and n = 0 gives an empty bank.
    std::string rows = "{";
    for (int i = 0; i < n; ++i) rows += "{},";
    return rows + "}";
}

// Builds rects by hand and judges them directly, without registering them or running a frame. m_X
// owns the first rect of a pair and m_Y the second.
class CollisionEngineBankTest : public CollisionFixture {
protected:
    // A registered rect with the given row, owned by `reactor`.
    CollisionEngine::RegisteredRect Rect(FakeReactor& reactor, std::uint32_t index, std::uint32_t bank = 0)
    {
        // Sets just the participant and the specifier; the other members keep their defaults.
        CollisionEngine::RegisteredRect rect;
        rect.m_Participant = halde::HdRefCountablePtr<application::collision::CollisionReactorProxy>(&reactor.GetProxy());
        rect.m_Specifier = ParamRef{bank, index};
        return rect;
    }
    // Both arguments are row numbers, from 1, in the common bank; they are not rect types.
    Cell Judge(std::uint32_t x, std::uint32_t y, bool autoguard = false)
    {
        // Written on every call, so a true from an earlier call does not carry over. m_Y's flag is
        // left alone.
        m_X.GetProxy().m_FlgAutoguardHack = autoguard;
        return m_Engine.JudgeRects(Rect(m_X, x), Rect(m_Y, y));
    }

    FakeReactor m_X{"x", m_Journal};
    FakeReactor m_Y{"y", m_Journal};
};

// Queries made before a load must give the empty answer of their kind instead of failing.
TEST_F(CollisionEngineBankTest, NothingResolvesBeforeLoading)
{
    EXPECT_FALSE(m_Engine.IsLoaded());
    EXPECT_EQ(m_Engine.FindRectParam(ParamRef{0, 1}), std::nullopt);
    EXPECT_EQ(m_Engine.GetRectParam(ParamRef{0, 1}, "Attack"), 0.0f);
    EXPECT_EQ(Judge(1, 1), Cell{});
    EXPECT_FALSE(m_Engine.IsGuardRect(ParamRef{0, 1}));
}

TEST_F(CollisionEngineBankTest, IndexesRunThroughTheCommonBankIntoTheFightersBank)
{
    // Two fighter banks of 5 rows: whichever the traversal numbers 2.
    Load("judge_table = {}\nrect_param = { a = " + Rows(5) + ", b = " + Rows(5) + ", common = " + Rows(10) + " }\n");
    ASSERT_TRUE(m_Engine.IsLoaded());
    ASSERT_EQ(m_Engine.GetBankCount(), 3u);
    // Lua does not fix the order in which it walks named keys, so the test accepts either
    // numbering of the two fighter banks: 1 + 2 = 3 both ways.
    const std::uint32_t a = m_Engine.GetBankSpecifier("a").m_BankID;
    const std::uint32_t b = m_Engine.GetBankSpecifier("b").m_BankID;
    EXPECT_EQ(a + b, 3u);
    // Indexes count from 1 and pass through the 10 common rows first: in bank 2, index 10 is
    // common row 10, 11 is the bank's row 11 - 10 = 1, 15 is its row 5, and 16 is past the end.
    // Bank 0 has no second part, so 11 finds nothing there. Index 0 and bank numbers from 3 up
    // find nothing either.
    const struct {
        ParamRef m_ParamRef;
        std::optional<Row> m_Row;
    } cases[] = {
        {{2, 10}, Row{0, 10}}, {{2, 11}, Row{2, 1}}, {{2, 15}, Row{2, 5}}, {{2, 16}, std::nullopt},
        {{0, 11}, std::nullopt}, {{0, 1}, Row{0, 1}}, {{2, 0}, std::nullopt}, {{3, 1}, std::nullopt},
        {{0xFFFFFFFFu, 1}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m_Engine.FindRectParam(c.m_ParamRef), c.m_Row) << c.m_ParamRef.m_BankID << "/" << c.m_ParamRef.m_ParamIndex;
    }
}

TEST_F(CollisionEngineBankTest, CommonListedLastIsBankZeroAndBanksAreFoundByName)
{
    Load("judge_table = {}\nrect_param = { x = {}, y = {}, [3] = {}, z = 'no bank', common = {} }\n");
    // Five entries but three banks: the numeric key [3] and the string z do not count.
    EXPECT_EQ(m_Engine.GetBankCount(), 3u);
    // The load writes the bank's number into the table itself, where scripts can read it.
    EXPECT_EQ(Eval("P.common.__bank_table_index"), "0");
    EXPECT_EQ(m_Engine.GetBankSpecifier("common").m_BankID, 0u);
    const std::uint32_t x = m_Engine.GetBankSpecifier("x").m_BankID;
    const std::uint32_t y = m_Engine.GetBankSpecifier("y").m_BankID;
    EXPECT_EQ(Eval("P.x.__bank_table_index"), std::to_string(x));
    EXPECT_EQ((std::set<std::uint32_t>{x, y}), (std::set<std::uint32_t>{1, 2}));
    // An unknown name gives the same 0 as "common", so the result alone does not tell a caller
    // that a name was wrong.
    EXPECT_EQ(m_Engine.GetBankSpecifier("z").m_BankID, 0u);
    EXPECT_EQ(m_Engine.GetBankSpecifier("unknown").m_BankID, 0u);
    // Index 0 names no row; the caller has to fill in a row before the specifier leads anywhere.
    EXPECT_EQ(m_Engine.GetBankSpecifier("x").m_ParamIndex, 0u);
}

TEST_F(CollisionEngineBankTest, NumericStringsAreRewrittenAsNumbersForEveryReader)
{
    Load("judge_table = {}\nrect_param = { common = {\n"
         "  { Attack = '12', HitBack = 'far', RectHint = ' 3 ', Score = 7, [1] = '4' },\n"
         "  { RectHint = -2.7 },\n"
         "  'not a row',\n"
         "  { AttackCore = 0.25 },\n"
         "} }\n");
    EXPECT_EQ(m_Engine.GetRectParam(ParamRef{0, 1}, "Attack"), 12.0f);
    // Asked from Lua, which shows that the load changed the table itself and not just a copy held
    // by the engine.
    EXPECT_EQ(Eval("type(P.common[1].Attack)"), "number");
    EXPECT_EQ(Eval("P.common[1].Attack + 1"), "13");
    // Only string keys are rewritten; other values stay as they are.
    EXPECT_EQ(Eval("type(P.common[1][1])"), "string");
    EXPECT_EQ(Eval("P.common[1].HitBack"), "far");
    EXPECT_EQ(m_Engine.GetRectParam(ParamRef{0, 1}, "HitBack"), 0.0f);
    EXPECT_EQ(m_Engine.GetRectParam(ParamRef{0, 1}, "Missing"), 0.0f);
    // A value a script writes later as a numeric string still reads.
    ASSERT_EQ(luaL_dostring(L(), "P.common[1].Score = '9'"), 0);
    // The rewriting happened at load, so this read has to convert the string by itself.
    EXPECT_EQ(m_Engine.GetRectParam(ParamRef{0, 1}, "Score"), 9.0f);
    // Hints: copied at load, truncated toward zero; no hint or no row is 0.
    EXPECT_EQ(m_Engine.GetRectHint(ParamRef{0, 1}), 3);
    // Truncation makes -2.7 into -2, where rounding down would give -3.
    EXPECT_EQ(m_Engine.GetRectHint(ParamRef{0, 2}), -2);
    // The string in third place still takes up an index, so the row after it stays number 4. Its
    // hint is 0, while index 5, past the end, gives nullopt.
    EXPECT_EQ(m_Engine.GetRectHint(ParamRef{0, 3}), 0);
    EXPECT_EQ(m_Engine.GetRectHint(ParamRef{0, 4}), 0);
    EXPECT_EQ(m_Engine.GetRectHint(ParamRef{0, 5}), std::nullopt);
    EXPECT_EQ(m_Engine.GetRectParam(ParamRef{0, 4}, "AttackCore"), 0.25f);
    EXPECT_EQ(lua_gettop(L()), 0);
}

// Each field holds its own key number, so a swapped pair in the engine's key table shows up as a
// wrong value. RectHint is in the row but has no key: 21 reads 0, just like 0 and -1.
TEST_F(CollisionEngineBankTest, KeyNumbersFollowTheKeyTable)
{
    Load("judge_table = {}\nrect_param = { common = { {\n"
         "  Attack = 1, AttackCore = 2, HitBack = 3, HitStop = 4, HitStopCore = 5, PushCore = 6, PushedCore = 7,\n"
         "  AttackHard = 8, AttackConcept = 9, AttackAttribute = 10, AttackKind = 11, GaugeParam = 12,\n"
         "  RectType = 13, guard_crash = 14, stun = 15, HitSlow = 16, Score = 17, Effect = 18,\n"
         "  ComboLimitRate = 19, HitBackPattern = 20, RectHint = 21 } } }\n");
    for (int key = 1; key <= 20; ++key) {
        EXPECT_EQ(m_Engine.GetRectParam(ParamRef{0, 1}, key), static_cast<float>(key)) << key;
    }
    EXPECT_EQ(m_Engine.GetRectParam(ParamRef{0, 1}, 0), 0.0f);
    EXPECT_EQ(m_Engine.GetRectParam(ParamRef{0, 1}, 21), 0.0f);
    EXPECT_EQ(m_Engine.GetRectParam(ParamRef{0, 1}, -1), 0.0f);
}

// Rows: 1 standing guard, 2 crouching guard, 3 attack, 4 body, 5 a row that
// is no table; parameter rows 1..7 name types 1, 2, 3, 4, 0, 5, 99.
constexpr const char* kJudgeTable =
    "judge_table = {\n"
    "  { NAME = '立ちガード' },\n"
    "  { NAME = '屈みガード', [3] = { 31, 2, 1 } },\n"
    "  { NAME = 'attack', [4] = { 5 }, [2] = 5, [1] = { 'x', '6', nil } },\n"
    "  { NAME = 'body', [3] = { 11, 12 } },\n"
    "  'no row',\n"
    "}\n"
    "rect_param = { common = {\n"
    "  { RectType = 1 }, { RectType = 2 }, { RectType = 3 }, { RectType = 4 }, { RectType = 0 },\n"
    "  { RectType = 5 }, { RectType = 99 },\n"
    "} }\n";

TEST_F(CollisionEngineBankTest, JudgeCellsReadTheirThreeNumbersOrNothing)
{
    Load(kJudgeTable);
    // The two parameter rows give two RectTypes; the first picks the judge row, the second the
    // cell in it. For {3, 4} that is judge_table[3][4] = { 5 }, read as 5, 0, 0. For {3, 1} it is
    // { 'x', '6', nil }, read as 0, 6, 0. From parameter row 5 on, row number and type differ: row
    // 5 has type 0, row 6 type 5 and row 7 type 99.
    const struct {
        std::uint32_t m_X;
        std::uint32_t m_Y;
        Cell m_Cell;
    } cases[] = {
        {3, 4, {5, 0, 0}},     // a cell holding only 5
        {4, 3, {11, 12, 0}},   //
        {2, 3, {31, 2, 1}},    //
        {3, 2, {0, 0, 0}},     // a cell that is no table
        {3, 1, {0, 6, 0}},     // non-numbers read 0, numeric strings count
        {4, 4, {0, 0, 0}},     // a missing cell
        {5, 3, {0, 0, 0}},     // RectType 0 is never judged
        {3, 5, {0, 0, 0}},     //
        {6, 3, {0, 0, 0}},     // a row that is no table
        {7, 3, {0, 0, 0}},     // a RectType without a row
    };
    for (const auto& c : cases) EXPECT_EQ(Judge(c.m_X, c.m_Y), c.m_Cell) << c.m_X << " vs " << c.m_Y;
    EXPECT_EQ(lua_gettop(L()), 0);
}

// The standing guard has a cell against type 4 alone, the crouching guard against type 3 alone.
// With the flag set, standing against 3 finds nothing in its own row and takes the crouching row's
// 30; crouching against 4 takes the standing row's 40.
TEST_F(CollisionEngineBankTest, AutoguardTakesTheOtherPosturesCellOnceEachWay)
{
    Load("judge_table = {\n"
         "  { NAME = '立ちガード', [4] = { 40 } },\n"
         "  { NAME = '屈みガード', [3] = { 30 } },\n"
         "  { NAME = 'attack' }, { NAME = 'low attack' }, { NAME = 'other' },\n"
         "}\n"
         "rect_param = { common = { { RectType = 1 }, { RectType = 2 }, { RectType = 3 }, { RectType = 4 },\n"
         "  { RectType = 5 } } }\n");
    EXPECT_EQ(Judge(1, 3, false).m_Judge, 0);
    EXPECT_EQ(Judge(1, 3, true).m_Judge, 30);
    EXPECT_EQ(Judge(2, 4, false).m_Judge, 0);
    EXPECT_EQ(Judge(2, 4, true).m_Judge, 40);
    // Once: neither posture has a cell, and other types never fall back.
    EXPECT_EQ(Judge(1, 5, true).m_Judge, 0);
    EXPECT_EQ(Judge(5, 3, true).m_Judge, 0);
    // The flag belongs to the owner of the first rect.
    m_Y.GetProxy().m_FlgAutoguardHack = true;
    // Judge clears m_X's flag here, so the 0 shows that m_Y's flag has no say.
    EXPECT_EQ(Judge(1, 3, false).m_Judge, 0);
}

TEST_F(CollisionEngineBankTest, NamedRectTypesTakeTheLastMatchingRow)
{
    Load("judge_table = {\n"
         "  { NAME = '押しあたり' }, { NAME = '屈みガード' }, { NAME = '押しあたり' },\n"
         "  { NAME = 'ダウン中押しあたり' }, { NAME = '立ちガード' }, { NAME = '押しあたり ' }, { NAME = 7 },\n"
         "}\n"
         "rect_param = { common = { { RectType = 2 }, { RectType = 3 }, { RectType = 4 }, { RectType = 1 } } }\n");
    EXPECT_EQ(m_Engine.GetStandGuardType(), 5);
    EXPECT_EQ(m_Engine.GetCrouchGuardType(), 2);
    // Rows 1 and 3 both carry this name and the later one wins. Row 6 ends in a space and does not
    // match, and the number in row 7 is no match for any of the names.
    EXPECT_EQ(m_Engine.GetPushType(), 3);
    EXPECT_EQ(m_Engine.GetDownPushType(), 4);
    EXPECT_TRUE(m_Engine.IsRectTypeA(ParamRef{0, 1}));
    EXPECT_TRUE(m_Engine.IsRectTypeB(ParamRef{0, 2}));
    EXPECT_TRUE(m_Engine.IsRectTypeC(ParamRef{0, 3}));
    // Parameter row 4 has type 1, which has the push name too but lost to row 3, so it is not a
    // push rect.
    EXPECT_FALSE(m_Engine.IsRectTypeB(ParamRef{0, 4}));
    EXPECT_FALSE(m_Engine.IsRectTypeA(ParamRef{0, 9}));
}

// A name that is not found leaves its type at 0, and a row without RectType has type 0 as well.
// The two zeros must not count as a match, or rows without a type would become guard and push
// rects.
TEST_F(CollisionEngineBankTest, ATableWithoutNamedTypesMakesNoRectAGuardOrPushRect)
{
    Load("judge_table = { { NAME = 'attack' } }\nrect_param = { common = { {}, { RectType = 1 } } }\n");
    EXPECT_EQ(m_Engine.GetCrouchGuardType(), 0);
    for (std::uint32_t row : {1u, 2u}) {
        EXPECT_FALSE(m_Engine.IsRectTypeA(ParamRef{0, row}));
        EXPECT_FALSE(m_Engine.IsRectTypeB(ParamRef{0, row}));
        EXPECT_FALSE(m_Engine.IsRectTypeC(ParamRef{0, row}));
    }
}

TEST_F(CollisionEngineBankTest, GuardRectsAreTheGuardHintCodes)
{
    Load("judge_table = {}\nrect_param = { common = { {RectHint=-1}, {RectHint=0}, {RectHint=1}, {RectHint=2},\n"
         "  {RectHint=3}, {RectHint=4}, {RectHint=5}, {RectHint=6}, {RectHint=7}, {RectHint=8}, {RectHint=9},\n"
         "  {RectHint=10}, {RectHint=11}, {RectHint=12} } }\n");
    for (int hint = -1; hint <= 12; ++hint) {
        // Hints start at -1 in row 1, so hint h sits in row h + 2: hint 6 is read from row 8.
        const bool guard = hint == 2 || hint == 6 || hint == 7 || hint == 10 || hint == 11;
        EXPECT_EQ(m_Engine.IsGuardRect(ParamRef{0, static_cast<std::uint32_t>(hint + 2)}), guard) << hint;
    }
}

TEST_F(CollisionEngineBankTest, TuningValuesAreReadOnceOnTheFirstCall)
{
    ASSERT_EQ(luaL_dostring(L(), "GameParams = { Player = { hit_back_coef1 = 0.5, hit_back_coef2 = '2' } }"), 0);
    m_Engine.LoadGameParams(m_Renderer, m_State);
    EXPECT_EQ(m_Engine.GetHitBackCoef1(), 0.5f);
    EXPECT_EQ(m_Engine.GetHitBackCoef2(), 2.0f);
    // Changes both values after the first read; neither later call may pick them up or fall back
    // to defaults.
    ASSERT_EQ(luaL_dostring(L(), "GameParams.Player.hit_back_coef1 = nil GameParams.Player.hit_back_coef2 = 'x'"), 0);
    m_Engine.LoadGameParams(m_Renderer, m_State);
    // A fresh Lua state without GameParams must not disturb the stored values either.
    m_Engine.LoadGameParams(m_Renderer, application::LuaState::Create());
    EXPECT_EQ(m_Engine.GetHitBackCoef1(), 0.5f);
    EXPECT_EQ(m_Engine.GetHitBackCoef2(), 2.0f);
}

TEST_F(CollisionEngineBankTest, AbsentOrNonNumericCoefficientsReadOneAndZero)
{
    ASSERT_EQ(luaL_dostring(L(), "GameParams = { Player = { hit_back_coef2 = 'x' } }"), 0);
    m_Engine.LoadGameParams(m_Renderer, m_State);
    // The first coefficient is absent and reads 1; the second is present but not a number and
    // reads 0.
    EXPECT_EQ(m_Engine.GetHitBackCoef1(), 1.0f);
    EXPECT_EQ(m_Engine.GetHitBackCoef2(), 0.0f);
}

TEST_F(CollisionEngineBankTest, ATableThatFailsToRunLoadsNothingAndIsFatal)
{
    // The error comes after both tables have been assigned, so they exist in Lua by then; the
    // engine must still take nothing from a script that did not run to its end.
    Load("judge_table = {}\nrect_param = { common = { {} } }\nerror('broken table')\n");
    EXPECT_FALSE(m_Engine.IsLoaded());
    EXPECT_EQ(m_Engine.GetBankCount(), 0u);
    EXPECT_EQ(m_Engine.FindRectParam(ParamRef{0, 1}), std::nullopt);
    EXPECT_TRUE(application::ScriptFatalExit::IsRecorded());
    EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(CollisionEngineBankTest, TheDemoTableNamesItsTypesAndBanks)
{
    // Binary mode hands the file's bytes to Lua unchanged, which matters for type names that are
    // matched as exact text.
    std::ifstream file(std::string(TARN_DATA_DIR) + "/fighter/collision_table.lua", std::ios::binary);
    ASSERT_TRUE(file);
    std::stringstream text;
    text << file.rdbuf();
    Load(text.str());
    ASSERT_TRUE(m_Engine.IsLoaded());
    // Asks that the names be found, not for particular numbers, so rows of the demo table can
    // move. For types and banks alike, 0 is the answer for a name that was not found.
    EXPECT_NE(m_Engine.GetStandGuardType(), 0);
    EXPECT_NE(m_Engine.GetCrouchGuardType(), 0);
    EXPECT_NE(m_Engine.GetPushType(), 0);
    EXPECT_NE(m_Engine.GetDownPushType(), 0);
    EXPECT_EQ(m_Engine.GetBankCount(), 3u);
    EXPECT_NE(m_Engine.GetBankSpecifier("fighter/00").m_BankID, 0u);
    EXPECT_NE(m_Engine.GetBankSpecifier("fighter/01").m_BankID, 0u);
}

} // namespace
} // namespace collision_test
