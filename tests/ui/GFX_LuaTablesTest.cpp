/*
 * Checks how Lua files from the data folder are loaded into tables of their own, either as named
 * fields of GFX or as the image position table held in the registry. Attaching or preparing only
 * starts a load; the file runs when the harness steps a frame, so tests look at the state before
 * and after a step. A missing file leaves its table waiting, while an error in a file is logged
 * and asks the renderer for a fatal stop. The managers are singletons, and each fixture test works
 * in a temporary current folder because the script paths are relative.
 */
#include "app/ui/GFX_ImagePosition.h"
#include "app/ui/GFX_LuaManagement.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/io/FileContentsRegistry.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "app/script/ScriptFatalExit.h"
#include "app/scriptlib/HostLuaLibraries.h"
#include "app/scriptlib/SystemGameScripterEnvironment.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FrameHarness.h"

namespace application {
namespace {

// The program's renderer with a fake device and a main state holding the GFX
// library, prepared by the program's environment as the game's resources
// are; files in a data folder of their own, polled frame by frame.
class GFX_LuaTablesTest : public ::testing::Test {
protected:
    GFX_LuaTablesTest()
    {
        m_Previous = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn_gfxtables_XXXXXX").string();
        // mkdtemp replaces the X characters in the buffer itself, which is why the pattern is a
        // mutable string and not a temporary path.
        m_Folder = ::mkdtemp(pattern.data());
        std::filesystem::current_path(m_Folder);
        FileContentsRegistry::GetInstance().SetFileOpener(
            GFxFileOpenerAkStream::Create(GFxFileOpenerAkStream::kPriorityFileContents));
        // The harness provides the Lua state, so it must exist before the library is registered
        // and the tables are prepared in it.
        m_Harness = std::make_unique<tarn_test::FrameHarness>(nullptr);
        RegisterGfxLibrary(m_Harness->GetState());
        GetSystemScripterEnvironment().PrepareUiLuaTables(m_Harness->GetState());
    }
    ~GFX_LuaTablesTest() override
    {
        // The harness goes first, while its folder still exists. The process then leaves the
        // folder before it is removed, and the error code overload keeps a failed removal from
        // throwing out of the destructor.
        m_Harness.reset();
        std::filesystem::current_path(m_Previous);
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }

    static void Write(const std::string& path, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The temporary stream closes at the end of the statement, so the text is written out
        // before the next step can load it.
        std::ofstream(path, std::ios::binary) << text;
    }

    std::string Run(const std::string& text) { return m_Harness->Run(text); }
    bool Ask(const std::string& expression) { return m_Harness->Ask(expression); }

    // Declared first, so it captures from before the harness is built and is destroyed after the
    // other members.
    tarn_test::CapturingLog m_Log;
    std::filesystem::path m_Previous;
    std::filesystem::path m_Folder;
    std::unique_ptr<tarn_test::FrameHarness> m_Harness;
};

TEST_F(GFX_LuaTablesTest, AnAttachedFileFillsItsOwnFieldOfGFX)
{
    // The file sees only its own table: no library reaches it.
    Write("ui/lua_files/title.lua", "title = 3\nlibrary = print\n");
    Write("ui/lua_files/other.lua", "title = 4\n");
    EXPECT_TRUE(Ask("GFX.IsReadyLuaTable()")) << "no tables";
    // The second attach uses a name already taken and is ignored: after the frame, title is 3 from
    // title.lua and not 4 from other.lua.
    ASSERT_EQ(Run("GFX.AttachLuaTable('menu', 'title.lua') GFX.AttachLuaTable('menu', 'other.lua')"), "");
    EXPECT_TRUE(Ask("GFX.IsExistLuaTable('menu') and not GFX.IsReadyLuaTable('menu')"));
    EXPECT_FALSE(Ask("GFX.IsReadyLuaTable()"));

    m_Harness->StepFrame();
    // print is not visible inside the file, so "library = print" stores nil.
    EXPECT_TRUE(Ask("GFX.menu.title == 3 and GFX.menu.library == nil"));
    EXPECT_TRUE(Ask("title == nil and library == nil")) << "the file's globals stay in its table";
    EXPECT_TRUE(Ask("GFX.IsReadyLuaTable('menu') and GFX.IsReadyLuaTable() and GFX.IsExistLuaTable('menu')"));
    EXPECT_FALSE(Ask("GFX.IsReadyLuaTable('other')"));

    ASSERT_EQ(Run("GFX.RemoveLuaTable('menu')"), "");
    EXPECT_TRUE(Ask("GFX.menu == nil and not GFX.IsExistLuaTable('menu')"));
    EXPECT_FALSE(ScriptFatalExit::IsRecorded());
}

TEST_F(GFX_LuaTablesTest, ATableRemovedWhileLoadingNeverRuns)
{
    Write("ui/lua_files/title.lua", "title = 3\n");
    // One file under two names fills two separate tables, so removing one must not stop the other.
    ASSERT_EQ(Run("GFX.AttachLuaTable('menu', 'title.lua') GFX.AttachLuaTable('list', 'title.lua')"), "");
    ASSERT_EQ(Run("GFX.RemoveLuaTable('menu')"), "");
    // Steps past the one frame a load needs, so that a late result for the removed name would
    // show.
    m_Harness->StepFrames(2);
    EXPECT_TRUE(Ask("GFX.menu == nil and not GFX.IsExistLuaTable('menu')"));
    EXPECT_TRUE(Ask("GFX.list.title == 3"));

    // Without a name the call removes both the loaded 'list' and the 'menu' still loading. With no
    // tables left, the question about all of them answers true.
    ASSERT_EQ(Run("GFX.AttachLuaTable('menu', 'title.lua') GFX.RemoveLuaTable()"), "");
    m_Harness->StepFrames(2);
    EXPECT_TRUE(Ask("GFX.menu == nil and GFX.list == nil and GFX.IsReadyLuaTable()"));
}

TEST_F(GFX_LuaTablesTest, AFieldAScriptClearedIsForgottenWithoutTouchingLua)
{
    Write("ui/lua_files/title.lua", "title = 3\n");
    ASSERT_EQ(Run("GFX.AttachLuaTable('menu', 'title.lua')"), "");
    m_Harness->StepFrame();
    // A store into GFX.menu now would pass through __newindex.
    ASSERT_EQ(Run("GFX.menu = nil setmetatable(GFX, {__newindex = function(t, k, v) touched = k rawset(t, k, v) end})"),
              "");
    // The field is already absent, so even storing nil into it would call __newindex and set
    // touched to 'menu'. The removal must only forget the name.
    ASSERT_EQ(Run("GFX.RemoveLuaTable('menu')"), "");
    EXPECT_TRUE(Ask("touched == nil and not GFX.IsExistLuaTable('menu')"));
}

TEST_F(GFX_LuaTablesTest, AMissingFileExistsNeverBecomesReadyAndIsNamedOnce)
{
    ASSERT_EQ(Run("GFX.AttachLuaTable('menu', 'absent.lua')"), "");
    m_Harness->StepFrames(3);
    EXPECT_TRUE(Ask("GFX.IsExistLuaTable('menu') and not GFX.IsReadyLuaTable('menu') and not GFX.IsReadyLuaTable()"));
    int lines = 0;
    for (const std::string& line : m_Log.GetLines()) {
        // The comparison adds 1 for each matching line, so three frames with the file absent must
        // still give a total of 1.
        lines += line.find("> GFX_LuaManagement: cannot load ui/lua_files/absent.lua") != std::string::npos;
    }
    EXPECT_EQ(lines, 1);
    // Removing the failed name is what lets the other tables count as ready again.
    ASSERT_EQ(Run("GFX.RemoveLuaTable('menu')"), "");
    EXPECT_TRUE(Ask("not GFX.IsExistLuaTable('menu') and GFX.IsReadyLuaTable()"));
}

TEST_F(GFX_LuaTablesTest, AnErrorInAFileIsReportedAndStopsTheProgram)
{
    Write("ui/lua_files/broken.lua", "title = 3\nerror('table broke')\n");
    // The report names the file and the line.
    ASSERT_EQ(Run("GFX.AttachLuaTable('menu', 'broken.lua')"), "");
    m_Harness->StepFrame();
    EXPECT_TRUE(m_Log.Contains("ui/lua_files/broken.lua:2: attempt to call global 'error'")) << m_Log.GetText();
    EXPECT_TRUE(ScriptFatalExit::IsRecorded());
    EXPECT_TRUE(Renderer::GetInstance().IsFatalStopRequested());
}

TEST_F(GFX_LuaTablesTest, AFileThatDoesNotCompileIsReportedAndStopsTheProgram)
{
    Write("ui/lua_files/broken.lua", "title = 3\ntitle = = 4\n");
    ASSERT_EQ(Run("GFX.AttachLuaTable('menu', 'broken.lua')"), "");
    m_Harness->StepFrame();
    EXPECT_TRUE(m_Log.Contains("ui/lua_files/broken.lua:2:")) << m_Log.GetText();
    EXPECT_TRUE(Ask("GFX.menu.title == nil")) << "nothing of the file ran";
    EXPECT_TRUE(Renderer::GetInstance().IsFatalStopRequested());
}

TEST_F(GFX_LuaTablesTest, AnErrorInTheImagePositionFileIsReportedAndStopsTheProgram)
{
    Write(GFX_ImagePosition::kPath, "title = {x = 10}\nerror('positions broke')\n");
    // The position file takes the same path as an attached one: it sees no library functions, and
    // its error is logged and recorded as fatal.
    GetSystemScripterEnvironment().PrepareImagePosition(m_Harness->GetState());
    m_Harness->StepFrame();
    EXPECT_TRUE(m_Log.Contains("lua error:")) << m_Log.GetText();
    EXPECT_TRUE(m_Log.Contains("ui/image_position.lua:2: attempt to call global 'error'")) << m_Log.GetText();
    EXPECT_TRUE(ScriptFatalExit::IsRecorded());
    EXPECT_TRUE(Renderer::GetInstance().IsFatalStopRequested());
}

TEST_F(GFX_LuaTablesTest, ResourcesWaitForTheBundledImagePositionFile)
{
    GameScripterEnvironment& environment = GetSystemScripterEnvironment();
    // The empty file is written only to create the ui folder, which copy_file does not do; the
    // copy then overwrites it.
    Write(GFX_ImagePosition::kPath, "");
    std::filesystem::copy_file(std::filesystem::path(TARN_BUNDLED_DATA) / GFX_ImagePosition::kPath,
                               GFX_ImagePosition::kPath, std::filesystem::copy_options::overwrite_existing);
    environment.PrepareImagePosition(m_Harness->GetState());
    // The load has only been started here. Until a frame is stepped there is no table, and the
    // reference keeps its kNoTable value.
    EXPECT_FALSE(environment.IsImagePositionReady());
    EXPECT_EQ(GFX_ImagePosition::GetInstance().GetTableRef(), GFX_ImagePosition::kNoTable);
    m_Harness->StepFrame();
    EXPECT_TRUE(environment.IsImagePositionReady());
    EXPECT_FALSE(ScriptFatalExit::IsRecorded());
}

TEST_F(GFX_LuaTablesTest, TheImagePositionFileFillsATableOfItsOwn)
{
    Write(GFX_ImagePosition::kPath, "title = {x = 10, y = 20}\nlibrary = print\n");
    GetSystemScripterEnvironment().PrepareImagePosition(m_Harness->GetState());
    m_Harness->StepFrame();
    // Asserted because the reference read below names a table only once the file has run.
    ASSERT_TRUE(GFX_ImagePosition::GetInstance().IsReady());
    lua_State* L = m_Harness->GetState().GetState();
    // Pushes the table by its registry reference. lua_setglobal pops it again, so the stack is
    // left as it was and the expression below can use the name.
    lua_rawgeti(L, LUA_REGISTRYINDEX, GFX_ImagePosition::GetInstance().GetTableRef());
    lua_setglobal(L, "positions");
    EXPECT_TRUE(Ask("positions.title.y == 20 and positions.library == nil and title == nil"));
    EXPECT_FALSE(ScriptFatalExit::IsRecorded());
}

TEST_F(GFX_LuaTablesTest, WithoutTheImagePositionFileResourcesNeverCountAsReady)
{
    GameScripterEnvironment& environment = GetSystemScripterEnvironment();
    environment.PrepareImagePosition(m_Harness->GetState());
    // Several frames pass to show that the missing file is a lasting state and not just a slow
    // load.
    m_Harness->StepFrames(3);
    EXPECT_FALSE(environment.IsImagePositionReady());
}

// Before the renderer has a device nothing loads.
TEST(GFX_LuaTablesWithoutDeviceTest, NothingLoadsAndAnAttachedNameNeverBecomesReady)
{
    tarn_test::CapturingLog log;
    // A bare state without the harness, so the renderer has no device when the managers are
    // prepared.
    auto state = LuaState::Create();
    RegisterGfxLibrary(*state);
    GFX_LuaManagement::GetInstance().Prepare(*state);
    GFX_LuaManagement::GetInstance().AttachLuaTable("menu", "title.lua");
    // The name is recorded even though no load starts, so it exists and keeps the overall answer
    // at not ready.
    EXPECT_TRUE(GFX_LuaManagement::GetInstance().IsExistLuaTable("menu"));
    EXPECT_FALSE(GFX_LuaManagement::GetInstance().IsReadyLuaTable());
    GFX_ImagePosition::GetInstance().Prepare(*state, Renderer::GetInstance());
    EXPECT_FALSE(GFX_ImagePosition::GetInstance().IsReady());
    // The manager outlives this test's state, so the name is removed while the state is still
    // alive and does not carry over to later tests.
    GFX_LuaManagement::GetInstance().RemoveLuaTable();
}

} // namespace
} // namespace application
