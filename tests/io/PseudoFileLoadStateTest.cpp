/*
 * Tests how a PseudoFileLoadState names its entity and passes an outcome on to the waiters made
 * from it. MakeRef hands out a FileContentsRef that shares the poll state, so a waiter can still
 * read the result when the owner is gone. The load can be ended by Finish, by Complete or by the
 * owner's destruction, and an outcome set by Finish survives that destruction.
 */
#include <cstdio>
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "app/io/PseudoFileLoadState.h"

namespace application {
namespace {

// Reads at most eight hex digits after the opening parenthesis; a name of another shape gives 0.
unsigned ReadSerial(const std::string& name)
{
    unsigned serial = 0;
    std::sscanf(name.c_str(), "pseudo pollable(%8x)", &serial);
    return serial;
}

TEST(PseudoFileLoadStateTest, NamesCarryASerialInEightHexDigitsAndTheAddress)
{
    PseudoFileLoadState first;
    const std::string name = first.GetEntity()->GetName();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(pseudo pollable\([0-9a-f]{8}\):.+)"))) << name;
    EXPECT_EQ(first.GetEntity()->Describe(), (FileLoadKey{name, PseudoFileLoadState::Entity::kContentType}));

    // The tenth entity counted from the first carries its serial plus 9.
    std::unique_ptr<PseudoFileLoadState> later[9];
    for (auto& state : later) state = std::make_unique<PseudoFileLoadState>();
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", ReadSerial(name) + 9);
    // The prefix up to and including the opening parenthesis is 16 characters long, so this takes
    // the eight digits and the closing one. With 0000000a in the first name it must be 00000013
    // here.
    EXPECT_EQ(later[8]->GetEntity()->GetName().substr(16, 9), std::string(digits) + ")");
    EXPECT_NE(later[7]->GetEntity()->GetName(), later[8]->GetEntity()->GetName());
}

TEST(PseudoFileLoadStateTest, TheFirstToFinishDecides)
{
    struct Case {
        const char* m_Name;
        int m_OwnerState; // 0: the owner never finishes
        int m_Expected;
    };
    const Case cases[] = {
        {"holder dies unfinished", 0, kPollStateLoaded},
        {"owner fails it", kPollStateFailed, kPollStateFailed},
        {"owner completes it", kPollStateLoaded, kPollStateLoaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        FileContentsRef waiter;
        {
            PseudoFileLoadState state;
            waiter = state.MakeRef();
            EXPECT_EQ(waiter.GetState(), kPollStateQueued);
            if (c.m_OwnerState != 0) {
                EXPECT_TRUE(state.GetEntity()->Finish(c.m_OwnerState));
            }
        }
        // The owner is destroyed by now. Without a Finish its end counts as loaded, while an
        // earlier failure stays.
        EXPECT_EQ(waiter.GetState(), c.m_Expected);
        EXPECT_FALSE(waiter->GetContents());
    }
}

TEST(PseudoFileLoadStateTest, CompleteLetsGoOfTheEntity)
{
    PseudoFileLoadState state;
    FileContentsRef waiter = state.MakeRef();
    state.Complete();
    EXPECT_EQ(state.GetEntity(), nullptr);
    EXPECT_FALSE(state.MakeRef());
    EXPECT_EQ(waiter.GetState(), kPollStateLoaded);
    // Complete has dropped the owner's reference, which leaves the waiter's as the only one.
    EXPECT_EQ(waiter->GetRefCount(), 1);
}

} // namespace
} // namespace application
