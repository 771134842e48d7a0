/*
 * Sets up and runs the built program for tests: CopyBundledData lays out a data folder,
 * OffscreenEnvironment points the program at it, and RunToExit starts the program and turns its
 * end into an exit code. A failed start, a hang and a death by signal are recorded as test
 * failures here, so a caller only has to check for nullopt.
 */
#include "ProgramRun.h"
#include "UnreadPixels.h"
#include "tarn_test/CheckoutPaths.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

namespace tarn_program_test {

std::filesystem::path CopyBundledData(const std::filesystem::path& data, const std::string& fixture)
{
    using std::filesystem::copy_options;
    // With no overwrite option, a file that is already there makes this copy throw, so each call
    // needs a fresh folder. The fixture's copy below does replace files of the same name.
    std::filesystem::copy(TARN_BUNDLED_DATA, data, copy_options::recursive);
    if (!fixture.empty()) {
        std::filesystem::copy(std::filesystem::path(TARN_PROGRAM_FIXTURES) / fixture, data,
                              copy_options::recursive | copy_options::overwrite_existing);
    }
    return data;
}

ChildProcess::Environment OffscreenEnvironment(const std::filesystem::path& data, const std::filesystem::path& home)
{
    ChildProcess::Environment environment = {{"TARN_DATA", data.string()},
                                             {"TARN_HOME", home.string()},
                                             {"SDL_VIDEODRIVER", "offscreen"},
                                             {"SDL_AUDIODRIVER", "dummy"},
                                             // These runs read the developer's lines too (script traces
                                             // and seeds), which an ordinary start keeps quiet.
                                             {"TARN_LOG", "all"},
                                             // The GL driver keeps memory until exit.
                                             {"ASAN_OPTIONS", "detect_leaks=0"},
                                             {"DISPLAY", std::nullopt},
                                             {"WAYLAND_DISPLAY", std::nullopt}};
    // No case of these runs reads the frames they draw.
    SkipPixelWork(environment);
    return environment;
}

std::optional<int> RunToExit(ChildProcess& program, const ChildProcess::Environment& environment,
                             const std::filesystem::path& folder, std::chrono::milliseconds timeout,
                             const std::string& context)
{
    const std::string where = context.empty() ? "" : " on " + context;
    if (!program.Start({TARN_PROGRAM}, environment, folder)) {
        ADD_FAILURE() << "the program could not be started";
        return std::nullopt;
    }
    const std::optional<int> status = program.Wait(timeout);
    if (!status) {
        // Killed before its errors are read, so that the program adds nothing more to them and
        // does not outlive the run.
        program.Kill();
        ADD_FAILURE() << "the program did not end" << where << "\n" << program.ReadErrors();
        return std::nullopt;
    }
    if (!WIFEXITED(*status)) {
        ADD_FAILURE() << "the program died of signal " << WTERMSIG(*status) << where << "\n" << program.ReadErrors();
        return std::nullopt;
    }
    // Meaningful only after the WIFEXITED check above. Only the low 8 bits survive, so a program
    // that returns -1 gives 255.
    return WEXITSTATUS(*status);
}

} // namespace tarn_program_test
