// The store of a platform without one: it never opens, its message id stays
// empty, and a message advertising a guest character goes once that
// character is unlocked.

#include <initializer_list>
#include <string>
#include <vector>

#include "app/online/services/OnlineStore.h"
#include "app/online/services/OnlineStoreImpl.h"
#include "app/progress/GameProgress.h"

#include <gtest/gtest.h>

namespace application {
namespace {

using Flag = GameProgress::GuestFlag;

// The plain base class is built here, so its own default answers are under test and not those of
// an override.
TEST(OnlineStoreTest, TheInterfaceAnswersAsAPlatformWithoutAStore)
{
    OnlineStore store;
    EXPECT_FALSE(store.Browse());
    EXPECT_FALSE(store.RequestPublicityMessageCheck());
    EXPECT_TRUE(store.IsPublicityMessageCheckDone());
    EXPECT_EQ(store.GetPublicityMessageId(), "");
}

TEST(OnlineStoreTest, TheProgramsStoreNeverOpensAndHasNoMessage)
{
    OnlineStore& store = OnlineStore::GetInstance();
    // The pointer form of dynamic_cast gives null on a mismatch, so this checks the real type
    // behind the base reference.
    EXPECT_NE(dynamic_cast<OnlineStoreImpl*>(&store), nullptr);
    EXPECT_FALSE(store.Browse());
    EXPECT_FALSE(store.RequestPublicityMessageCheck());
    EXPECT_TRUE(store.IsPublicityMessageCheckDone());
    EXPECT_EQ(store.GetPublicityMessageId(), "");
}

// One row of the filter table: the store starts with m_Id, only the guests in m_Unlocked are
// unlocked, and m_Expected is the id left after one check. m_Name becomes part of the test's name,
// so GoogleTest needs it unique and made of letters, digits and underscores.
struct FilterCase {
    const char* m_Name;
    std::string m_Id;
    std::vector<Flag> m_Unlocked;
    std::string m_Expected;
};

class OnlineStoreFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(OnlineStoreFilterTest, AMessageGoesOnceItsCharacterIsUnlocked)
{
    const FilterCase& param = GetParam();
    // The request and the answer check both run the filter.
    for (const bool request : {true, false}) {
        // A fresh record starts with C, D and E unlocked: every flag is set
        // as the case says.
        GameProgress progress;
        for (int flag = 0; flag < GameProgress::kGuestFlagCount; ++flag) progress.GuestUnlock(Flag(flag)) = false;
        for (const Flag flag : param.m_Unlocked) progress.GuestUnlock(flag) = true;
        // Each pass builds its own store, because a check may empty the id; with a shared store
        // the second pass could succeed on the work of the first.
        OnlineStoreImpl store(progress, param.m_Id);
        EXPECT_EQ(store.GetPublicityMessageId(), param.m_Id) << "nothing changes before a check";
        if (request) {
            EXPECT_FALSE(store.RequestPublicityMessageCheck());
        } else {
            EXPECT_TRUE(store.IsPublicityMessageCheckDone());
        }
        EXPECT_EQ(store.GetPublicityMessageId(), param.m_Expected) << (request ? "request" : "answer");
        EXPECT_FALSE(store.Browse());
    }
}

// The pairing does not follow letter order: _1 goes with D, _2 with C and _3 with E. The last two
// rows show that the whole id is compared: T_PUBLICITY01_2X stays although its first 15 characters
// are the id that C clears.
const FilterCase kFilterCases[] = {
    {"EmptyIdStaysEmpty", "", {Flag::kGuestA, Flag::kGuestB, Flag::kGuestC, Flag::kGuestD, Flag::kGuestE}, ""},
    {"FirstClearedByD", "T_PUBLICITY01_1", {Flag::kGuestD}, ""},
    {"FirstKeptWithCAndE", "T_PUBLICITY01_1", {Flag::kGuestC, Flag::kGuestE}, "T_PUBLICITY01_1"},
    {"SecondClearedByC", "T_PUBLICITY01_2", {Flag::kGuestC}, ""},
    {"SecondKeptWithDAlone", "T_PUBLICITY01_2", {Flag::kGuestD}, "T_PUBLICITY01_2"},
    {"SecondKeptWithNone", "T_PUBLICITY01_2", {}, "T_PUBLICITY01_2"},
    {"ThirdClearedByE", "T_PUBLICITY01_3", {Flag::kGuestE}, ""},
    {"ThirdKeptWithCAndD", "T_PUBLICITY01_3", {Flag::kGuestC, Flag::kGuestD}, "T_PUBLICITY01_3"},
    {"OtherIdKept", "T_PUBLICITY01_4", {Flag::kGuestA, Flag::kGuestB, Flag::kGuestC, Flag::kGuestD, Flag::kGuestE},
     "T_PUBLICITY01_4"},
    {"PrefixOfAnIdKept", "T_PUBLICITY01_", {Flag::kGuestC, Flag::kGuestD, Flag::kGuestE}, "T_PUBLICITY01_"},
    {"LongerIdKept", "T_PUBLICITY01_2X", {Flag::kGuestC}, "T_PUBLICITY01_2X"},
};

INSTANTIATE_TEST_SUITE_P(Cases, OnlineStoreFilterTest, ::testing::ValuesIn(kFilterCases),
                         [](const ::testing::TestParamInfo<FilterCase>& info) { return info.param.m_Name; });

TEST(OnlineStoreTest, AnIdLongerThanItsBufferIsCut)
{
    GameProgress progress;
    // The id is nine characters over the limit, and the store must keep its front part rather than
    // refuse it or empty it.
    const std::string id(OnlineStoreImpl::kMaxIdSize + 9, 'x');
    const OnlineStoreImpl store(progress, id);
    EXPECT_EQ(store.GetPublicityMessageId(), id.substr(0, OnlineStoreImpl::kMaxIdSize));
}

} // namespace
} // namespace application
