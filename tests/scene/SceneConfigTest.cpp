/*
 * Checks the SceneConfig library as scripts see it: declaring scene classes, naming them by
 * storing them, and creating, starting and disposing scenes. Each test runs Lua text in a new
 * state through Run or Text and then looks at the error text, at the manager's before-render and
 * after-render sets, or at the journal in which probe nodes note their loading and deletion. No
 * frame is ever run, so requests that a frame would carry out stay visible as flags.
 */
#include "app/scene/SceneConfig.h"

#include <string>

#include <gtest/gtest.h>

#include "SceneTestSupport.h"
#include "app/scene/SceneManager.h"
#include "app/scene/SceneRoot.h"

namespace application {
namespace {

using scene_test::ProbeNode;
using scene_test::TakeProbeJournal;

// Counts whole lines that match exactly, so ":Delete" does not also count "p:Delete".
int CountEvents(const std::vector<std::string>& journal, const std::string& line)
{
    return static_cast<int>(std::count(journal.begin(), journal.end(), line));
}

// The SceneConfig library in a fresh state, without a device (nothing is
// booted) and without frames.
class SceneConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The journal is shared between tests, so events left by an earlier one are thrown away
        // first.
        TakeProbeJournal();
        m_State = LuaState::Create();
        // Both node types are registered before the API, so their constructors are in the table
        // when the first script runs.
        ProbeNode::RegisterNodeType();
        TestModeNode::RegisterNodeType();
        SceneManager::GetInstance().RegisterLuaApi(*m_State);
    }

    // Returns an empty string on success and the Lua error otherwise, leaving the stack as it was
    // in both cases.
    std::string Run(const std::string& text)
    {
        lua_State* L = m_State->GetState();
        // The equals sign makes Lua use the chunk name as it stands, which is why messages start
        // with "test:1:". A failed load skips the call, and either failure leaves one error value
        // on the stack.
        if (luaL_loadbuffer(L, text.data(), text.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            // An error value need not be a string. lua_tostring gives null for a table, which must
            // not reach std::string.
            std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
            lua_pop(L, 1);
            return message;
        }
        return "";
    }
    // Evaluates an expression and returns it in the form of Lua's tostring, so false becomes
    // "false". A failing expression gives "error: " and the message, which lets a test compare
    // that as well.
    std::string Text(const std::string& expression)
    {
        const std::string error = Run("test_text = tostring(" + expression + ")");
        if (!error.empty()) return "error: " + error;
        lua_State* L = m_State->GetState();
        lua_getglobal(L, "test_text");
        // Copied before the pop, since Lua may free the string once the stack no longer holds it.
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }

    SceneManager& Manager() { return SceneManager::GetInstance(); }

    halde::HdRefCountablePtr<LuaState> m_State;
};

TEST_F(SceneConfigTest, TheTableRefusesUnknownFieldsAndKeysThatAreNotStrings)
{
    // Error texts are compared whole, including spelling and the line break at the end.
    EXPECT_EQ(Run("local x = SceneConfig.missing_scene"),
              "test:1: SceneConfig Error: read nil value. key['missing_scene']\n");
    EXPECT_EQ(Run("local x = SceneConfig[1]"), "test:1: SceneConfig Error: not string field.");
    EXPECT_EQ(Run("SceneConfig[1] = 2"), "test:1: ScneeConfig Internal Error: bad config type.");
    // Three names are exempt from the error on unknown fields: _NAME here and the two read below.
    EXPECT_EQ(Text("SceneConfig._NAME"), "nil");
    EXPECT_EQ(Run("local m, p = SceneConfig._M, SceneConfig._PACKAGE"), "");
    EXPECT_EQ(Run("SceneConfig.value = 3"), "");
    EXPECT_EQ(Text("SceneConfig.value"), "3");
}

TEST_F(SceneConfigTest, TheLibraryHoldsItsFunctionsAndTheNodeConstructors)
{
    for (const char* name : {"Color", "RTFeature", "DeclRenderTarget", "DeclDrawMethod", "DeclScene",
                             "DisposeAllButResident", "NewShaderMatrix", "NewShaderFloat4", "SetShaderColor",
                             "TestModeNode", "ProbeNode"}) {
        EXPECT_EQ(Text(std::string("type(SceneConfig.") + name + ")"), "function") << name;
    }
}

// The name is fixed by the first store. The first class stays "first" although only the key second
// still leads to it, and the other class stays "other" after it takes over the key first.
TEST_F(SceneConfigTest, ASceneClassIsNamedAfterTheFirstKeyItIsStoredUnder)
{
    ASSERT_EQ(Run("SceneConfig.first = SceneConfig.DeclScene{}\n"
                  "SceneConfig.second = SceneConfig.first\n"
                  "SceneConfig.other = SceneConfig.DeclScene{}\n"
                  "SceneConfig.first = SceneConfig.other\n"),
              "");
    EXPECT_EQ(Text("SceneConfig.second.name"), "first");
    EXPECT_EQ(Text("SceneConfig.other.name"), "other");
    EXPECT_EQ(Text("SceneConfig.other.typename"), "DeclScene");
    // Once declared, a class cannot be changed by a script.
    EXPECT_EQ(Run("SceneConfig.other.extra = 1"), "test:1: ScenDecl modify Error");
}

TEST_F(SceneConfigTest, NodeConstructorsBuildAtOnceOrDeferWithATable)
{
    EXPECT_EQ(Text("type(SceneConfig.ProbeNode())"), "userdata");
    // With a table the constructor returns a function, and the node is made when that function is
    // called. This lets a scene class be declared long before its nodes exist.
    EXPECT_EQ(Text("type(SceneConfig.ProbeNode{ label = 'p' })"), "function");
    EXPECT_EQ(Text("type(SceneConfig.ProbeNode{ label = 'p' }())"), "userdata");
    EXPECT_EQ(Run("SceneConfig.ProbeNode(1)"), "test:1: SceneConfig : node constructor bad argument...");
    EXPECT_EQ(Run("SceneConfig.ProbeNode({}, {})"), "test:1: SceneConfig : node constructor bad argument...");
    // A node that no scene takes dies with its handle.
    Run("collectgarbage('collect')");
    // Two nodes were built: the one without a label gives ":Delete" and the one from the called
    // function "p:Delete". The function that was never called built none.
    const auto journal = TakeProbeJournal();
    EXPECT_EQ(CountEvents(journal, ":Delete") + CountEvents(journal, "p:Delete"), 2);
}

TEST_F(SceneConfigTest, ANodeTypeNamedLikeAFieldOfTheTableIsRefused)
{
    // Published at once now that the table exists; run under a protected
    // call, as an error raised outside one would end the program.
    lua_State* L = m_State->GetState();
    // A lambda without captures converts to the plain function pointer that Lua needs.
    lua_pushcfunction(L, [](lua_State*) -> int {
        registerSceneNodeType("DeclScene", &ProbeNode::Construct);
        return 0;
    });
    ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "ScneConfig Error: Node Constructor name conflict --DeclScene\n");
    lua_pop(L, 1);
    // The refused registration must leave the library's own function in place.
    EXPECT_EQ(Text("type(SceneConfig.DeclScene)"), "function");
}

// The script starts the scene twice, once with a dot and once with a colon. Both forms work, and
// the second finds the scene live, so each node logs a single Load.
TEST_F(SceneConfigTest, StartBuildsTheSceneOnceAndLoadsItsNodesInPreOrder)
{
    ASSERT_EQ(Run("SceneConfig.s = SceneConfig.DeclScene{\n"
                  "  SceneConfig.ProbeNode{ label = 'a' }, SceneConfig.ProbeNode{ label = 'b' },\n"
                  "  resident = true, rtlist = { 'undeclared' } }\n"
                  "SceneConfig.s.Start()\n"
                  "SceneConfig.s:Start()\n"),
              "");
    EXPECT_EQ(TakeProbeJournal(), (std::vector<std::string>{"a:Load", "b:Load"}));
    SceneRoot* scene = Manager().GetBeforeRenderSet().FindScene("s");
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(scene->m_FlgCreated);
    EXPECT_TRUE(scene->m_FlgStarted);
    EXPECT_TRUE(scene->m_FlgResident);
    EXPECT_FALSE(scene->m_FlgReady); // not updated yet
    // The listed name was never declared, so it is left out without an error.
    EXPECT_EQ(scene->GetNamedRTCount(), 0);
    EXPECT_EQ(Manager().GetBeforeRenderSet().GetLiveCount(), 1);
    EXPECT_EQ(Text("SceneConfig.s.IsExist()"), "true");
    // The scene exists from its creation on, but it does not count as running before its first
    // update.
    EXPECT_EQ(Text("SceneConfig.s.IsRunning()"), "false");
}

TEST_F(SceneConfigTest, AListedRenderTargetIsKeptOnce)
{
    ASSERT_EQ(Run("SceneConfig.DeclRenderTarget{ shadow = SceneConfig.RTFeature{ w = 64, h = 64 } }\n"
                  "SceneConfig.s = SceneConfig.DeclScene{ rtlist = { 'shadow', 'shadow', 'undeclared' } }\n"
                  "SceneConfig.s.Create()\n"),
              "");
    SceneRoot* scene = Manager().GetBeforeRenderSet().FindScene("s");
    ASSERT_NE(scene, nullptr);
    // Of the three listed names, the repeated one is merged and the undeclared one dropped, which
    // leaves one index.
    EXPECT_EQ(scene->GetNamedRTIndices().size(), 1u);
    EXPECT_EQ(scene->GetNamedRTCount(), 1);
}

TEST_F(SceneConfigTest, ASceneElementMustReturnAFreshNodeOfANodeConstructor)
{
    struct Case {
        const char* m_Element;
        const char* m_Error;
    };
    // The elements cover a table, a userdata without a metatable, a userdata of another library
    // type, nil, and a node that already has a scene. The userdata cases matter most: their memory
    // must not be taken for a node.
    const Case cases[] = {
        {"function() return {} end", "a scene element must return a node made by a node constructor, got table"},
        {"function() return plain_userdata end",
         "a scene element must return a node made by a node constructor, got userdata"},
        {"function() return SceneConfig.NewShaderMatrix() end",
         "a scene element must return a node made by a node constructor, got userdata"},
        {"function() return nil end", "a scene element must return a node made by a node constructor, got nil"},
        {"function() return shared end", "a node can belong to one scene only"},
    };
    // A userdata without a metatable, as no script can make one.
    lua_newuserdata(m_State->GetState(), 1);
    lua_setglobal(m_State->GetState(), "plain_userdata");
    // The owner scene takes the shared node first, so the last case asks for a second owner.
    ASSERT_EQ(Run("shared = SceneConfig.ProbeNode()\n"
                  "SceneConfig.owner = SceneConfig.DeclScene{ function() return shared end }\n"
                  "SceneConfig.owner.Create()"),
              "");
    int index = 0;
    for (const Case& test : cases) {
        // A name of its own for each case keeps the IsExist check below from being answered by
        // another case's scene.
        const std::string name = "bad" + std::to_string(index++);
        const std::string error = Run("SceneConfig." + name + " = SceneConfig.DeclScene{ " + test.m_Element +
                                      " }\nSceneConfig." + name + ".Create()");
        EXPECT_NE(error.find(test.m_Error), std::string::npos) << test.m_Element << ": " << error;
        EXPECT_EQ(Text("SceneConfig." + name + ".IsExist()"), "false") << test.m_Element;
    }
}

TEST_F(SceneConfigTest, AFailingConstructorLeavesNoSceneAndNoNodeBehind)
{
    ASSERT_EQ(Run("SceneConfig.s = SceneConfig.DeclScene{\n"
                  "  SceneConfig.ProbeNode{ label = 'first' },\n"
                  "  function() error('boom') end,\n"
                  "  SceneConfig.ProbeNode{ label = 'never' } }\n"),
              "");
    // The error raised inside the element passes through Start and reaches the calling script.
    EXPECT_NE(Run("SceneConfig.s.Start()").find("boom"), std::string::npos);
    EXPECT_EQ(Text("SceneConfig.s.IsExist()"), "false");
    // A scene whose building failed reports itself as disposed, unlike a class that was simply
    // never created.
    EXPECT_EQ(Text("SceneConfig.s.IsDisposed()"), "true");
    EXPECT_EQ(Manager().GetBeforeRenderSet().GetLiveCount(), 0);
    // The node attached before the failure died with the half-built scene.
    EXPECT_EQ(TakeProbeJournal(), (std::vector<std::string>{"first:Delete"}));
}

TEST_F(SceneConfigTest, TestModeNodeReadsItsTestKind)
{
    struct Case {
        const char* m_Arguments;
        int m_TestKind;
    };
    // A missing field gives 0, Lua turns the string '2' into a number, and 2.75 loses its
    // fraction.
    const Case cases[] = {{"{}", 0}, {"{ test_kind = 0 }", 0}, {"{ test_kind = 1 }", 1},
                          {"{ test_kind = -1 }", -1}, {"{ test_kind = '2' }", 2}, {"{ test_kind = 2.75 }", 2}};
    int index = 0;
    for (const Case& test : cases) {
        const std::string name = "kind" + std::to_string(index++);
        ASSERT_EQ(Run("SceneConfig." + name + " = SceneConfig.DeclScene{ SceneConfig.TestModeNode" +
                      test.m_Arguments + " }\nSceneConfig." + name + ".Create()"),
                  "");
        SceneRoot* scene = Manager().GetBeforeRenderSet().FindScene(name);
        ASSERT_NE(scene, nullptr);
        // The cast is not checked at run time. It holds because the scene has a single element, so
        // its youngest child is the TestModeNode.
        auto* node = static_cast<TestModeNode*>(scene->GetYoungestChild());
        EXPECT_EQ(node->GetTestKind(), test.m_TestKind) << test.m_Arguments;
    }
    // This constructor needs a table and fails at once without one. With a table the field is read
    // when the returned function is called, hence the extra parentheses in the next script.
    EXPECT_EQ(Run("SceneConfig.TestModeNode()"), "test:1: TestModeNode: parameter error");
    EXPECT_NE(Run("SceneConfig.TestModeNode{ test_kind = 'grid' }()").find("number expected, got string"),
              std::string::npos);
}

TEST_F(SceneConfigTest, DisposeAllButResidentKeepsNamedAndResidentScenes)
{
    // Scenes a and b are kept by name and d because it is resident, while c has neither. The
    // number 3 among the names is tolerated and matches no scene here.
    ASSERT_EQ(Run("for _, name in ipairs{ 'a', 'b', 'c', 'd' } do\n"
                  "  SceneConfig[name] = SceneConfig.DeclScene{ resident = name == 'd' }\n"
                  "  SceneConfig[name].Create()\n"
                  "end\n"
                  "SceneConfig.e = SceneConfig.DeclScene{ after_render = true }\n"
                  "SceneConfig.e.Create()\n"
                  "SceneConfig.DisposeAllButResident('a', 3, 'b')\n"),
              "");
    EXPECT_TRUE(Manager().IsSceneExist("a", false));
    EXPECT_TRUE(Manager().IsSceneExist("b", false));
    EXPECT_FALSE(Manager().IsSceneExist("c", false));
    EXPECT_TRUE(Manager().IsSceneExist("d", false));
    // The second argument selects the after-render set, so this shows that the call reaches both
    // sets.
    EXPECT_FALSE(Manager().IsSceneExist("e", true));
    // Disposed, not yet deleted.
    EXPECT_EQ(Text("SceneConfig.c.IsDisposed()"), "false");
    // Even comparing an unknown name with nil raises the error, so a script cannot test for a
    // scene class in this way.
    EXPECT_EQ(Text("SceneConfig.never_made ~= nil"), "error: test:1: SceneConfig Error: read nil value. "
                                                    "key['never_made']\n");
}

TEST_F(SceneConfigTest, ScenesOfTheSameNameInBothSetsAnswerForTheirOwnSet)
{
    // Both classes are named twin, as each was first stored under that key. Putting the older one
    // under before_twin later does not rename it, so the two differ only in the set they belong
    // to.
    ASSERT_EQ(Run("SceneConfig.twin = SceneConfig.DeclScene{}\n"
                  "local before = SceneConfig.twin\n"
                  "SceneConfig.twin = nil\n"
                  "SceneConfig.twin = SceneConfig.DeclScene{ after_render = true }\n"
                  "SceneConfig.before_twin = before\n"
                  "SceneConfig.twin.Start()\n"),
              "");
    EXPECT_EQ(Text("SceneConfig.twin.IsExist()"), "true");
    EXPECT_EQ(Text("SceneConfig.before_twin.IsExist()"), "false");
    // Not existing and being disposed are separate answers: this class has not been created yet,
    // so both are false.
    EXPECT_EQ(Text("SceneConfig.before_twin.IsDisposed()"), "false");
    ASSERT_EQ(Run("SceneConfig.before_twin.Start()"), "");
    EXPECT_TRUE(Manager().HasScene("twin"));
    // The second Start must add a scene to the other set instead of finding the live twin.
    EXPECT_EQ(Manager().GetAfterRenderSet().GetLiveCount(), 1);
    EXPECT_EQ(Manager().GetBeforeRenderSet().GetLiveCount(), 1);
}

TEST_F(SceneConfigTest, MethodsOfAClassThatWasNeverStoredFail)
{
    // Scenes are looked up by their class's name, and a class gets one only by being stored in
    // SceneConfig, so Create has to refuse here.
    EXPECT_NE(Run("SceneConfig.DeclScene{}.Create()").find("the scene class has no name"), std::string::npos);
}

TEST_F(SceneConfigTest, EndSuspendAndResumeOnlySetFlags)
{
    ASSERT_EQ(Run("SceneConfig.s = SceneConfig.DeclScene{}\n"
                  "SceneConfig.s.End() -- not live: nothing happens\n"
                  "SceneConfig.s.Create()\n"
                  "SceneConfig.s.End()\n"
                  "SceneConfig.s.Suspend()\n"),
              "");
    SceneRoot* scene = Manager().GetBeforeRenderSet().FindScene("s");
    ASSERT_NE(scene, nullptr);
    // Ending only leaves a request for a later frame. The scene is still live, and the pointer
    // stays valid for the checks after Resume.
    EXPECT_TRUE(scene->m_FlgEndRequested);
    EXPECT_TRUE(scene->m_FlgSuspended);
    ASSERT_EQ(Run("SceneConfig.s.Resume()"), "");
    EXPECT_FALSE(scene->m_FlgSuspended);
}

} // namespace
} // namespace application
