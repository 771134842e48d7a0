#include <cstdlib>

#include <gtest/gtest.h>

#include "AnimTestSupport.h"
#include "app/core/Renderer.h"
#include "app/script/LuaUnprotectedError.h"
#include "app/script/ScriptFatalExit.h"

namespace anim_test {
namespace {

using application::LuaUnprotectedError;
using application::Renderer;
using application::ScriptFatalExit;

// An owner's update entry as the battle node will have it: an error
// outside any protected call stops the program through its shutdown, which
// then ends it with the fatal exit code.
[[noreturn]] void RunOwnerWithBrokenCell()
{
    FakeEventTable events;
    Journal journal;
    auto bank = MakeLoadedBank("actions = { { { 1, function(o) local missing; missing.field = 1 end } } }");
    Ptr<AnimObjList> list;
    bank->CreateObject(list, halde::MakeRefCounted<RecordingHook>(journal), nullptr, false);
    list->GetFirst()->SetAction(1, false);
    Renderer& renderer = Renderer::GetInstance();
    try {
        list->UpdateAll();
    } catch (const LuaUnprotectedError&) {
        ScriptFatalExit::Request(renderer);
    }
    std::exit(renderer.IsStopRequested() && ScriptFatalExit::IsRequested() ? ScriptFatalExit::kExitCode : 0);
}

TEST(AnimObjFatalErrorTest, AnErrorInACellEndsTheProgramInOrderWithOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunOwnerWithBrokenCell(), ::testing::ExitedWithCode(1),
                "lua error:\n[^\n]*attempt to index local 'missing'(.|\n)*ScriptFatalExit");
}

} // namespace
} // namespace anim_test
