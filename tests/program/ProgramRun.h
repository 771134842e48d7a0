#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "ChildProcess.h"

namespace tarn_program_test {

// A copy of the bundled data at `data`, with the files of fixture
// `fixture` laid over it when one is named; `data`.
std::filesystem::path CopyBundledData(const std::filesystem::path& data, const std::string& fixture = {});

// The environment of a run on SDL's offscreen video driver (EGL on Mesa),
// which needs no display, with the data and user folders given and every
// category of the debug log on standard error.
ChildProcess::Environment OffscreenEnvironment(const std::filesystem::path& data, const std::filesystem::path& home);

// Starts the built program with the environment, its output going to
// `folder`, and waits for its end; its exit code, or nullopt (with a test
// failure naming `context`) when it did not start, hung or died of a signal.
std::optional<int> RunToExit(ChildProcess& program, const ChildProcess::Environment& environment,
                             const std::filesystem::path& folder, std::chrono::milliseconds timeout,
                             const std::string& context = {});

} // namespace tarn_program_test
