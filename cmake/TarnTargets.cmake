# Compiler settings shared by every target, and helpers that keep the
# per-folder CMakeLists short.

add_library(tarn_options INTERFACE)
target_compile_options(tarn_options INTERFACE
  -Wall -Wextra
  # Deterministic floating point: SSE on x86-64, no fused multiply-add
  # contraction, no fast-math, no host-specific instruction sets.
  -ffp-contract=off -fno-fast-math)
if(TARN_WERROR)
  target_compile_options(tarn_options INTERFACE -Werror)
endif()
if(TARN_SANITIZE AND TARN_SANITIZE_THREAD)
  message(FATAL_ERROR "TARN_SANITIZE and TARN_SANITIZE_THREAD exclude each other: use one build folder for each")
endif()
if(TARN_SANITIZE)
  # float-cast-overflow is not part of "undefined" in GCC: a script or data
  # number that is NaN or out of range must never reach a float-to-integer
  # conversion, and the tests fail when one does.
  target_compile_options(tarn_options INTERFACE
    -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined,float-cast-overflow)
  target_link_options(tarn_options INTERFACE -fsanitize=address,undefined,float-cast-overflow)
endif()
if(TARN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TARN_FUZZ needs clang (CC=clang CXX=clang++) for libFuzzer")
  endif()
  if(TARN_SANITIZE OR TARN_SANITIZE_THREAD)
    message(FATAL_ERROR "TARN_FUZZ brings its own sanitizers: use a build folder of its own")
  endif()
  # Every library is instrumented for the fuzzer's coverage; the fuzz
  # targets link the fuzzer's main themselves. Any report ends the run.
  target_compile_options(tarn_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(tarn_options INTERFACE -fsanitize=address,undefined)
endif()
if(TARN_SANITIZE_THREAD)
  target_compile_options(tarn_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(tarn_options INTERFACE -fsanitize=thread)
endif()
find_package(Threads REQUIRED)
target_link_libraries(tarn_options INTERFACE Threads::Threads)

# Every subsystem library, in the order they are declared; the executable and
# the test-support library link all of them.
set_property(GLOBAL PROPERTY TARN_LIBRARIES "")

# tarn_add_library(<name> SOURCES ... [DEPENDS ...])
# A subsystem library whose public headers are found from the project root
# (#include "app/io/IOJobQueue.h").
function(tarn_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC tarn_options ${ARG_DEPENDS})
  # Subsystems call each other both ways (start-up reaches every subsystem,
  # and they reach the frame loop): repeat such groups on the link line often
  # enough for the static linker to resolve them.
  set_property(TARGET ${name} PROPERTY LINK_INTERFACE_MULTIPLICITY 4)
  set_property(GLOBAL APPEND PROPERTY TARN_LIBRARIES ${name})
endfunction()

# tarn_add_test(<name> SOURCES ... [DEPENDS ...])
# A GoogleTest executable whose cases CTest runs one by one, in parallel.
function(tarn_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tarn_options ${ARG_DEPENDS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}."
    PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1\\;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()
