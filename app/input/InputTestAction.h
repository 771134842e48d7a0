#pragma once

#include <cstdint>
#include <string_view>

namespace application {

// Whether every bit that the action name stands for is set in an action word.
// Names are compared exactly (case matters); an unknown name gives false.
bool InputTestAction(std::uint32_t word, std::string_view name);

} // namespace application
