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
  # Boost.Asio's headers use std::atomic_thread_fence, which gcc warns that
  # ThreadSanitizer does not model; the lobby service's asio code still builds
  # and its locks and atomics are checked as everywhere else.
  target_compile_options(tarn_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer
    $<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
  target_link_options(tarn_options INTERFACE -fsanitize=thread)
endif()
if(TARN_SANITIZE OR TARN_SANITIZE_THREAD OR TARN_FUZZ)
  # The instrumented test programs each link every library statically, and
  # their relative relocations and debug sections made up most of the build's
  # disk (about 150 programs of 260 MB each) and of its time: linking was
  # half of a build from an empty compiler cache and nearly all of one from a
  # warm cache. Position-dependent programs have no relative relocations;
  # compressed debug sections halve the rest (the sanitizers' stack traces
  # read them as before); and lld links them in about a third of GNU ld's
  # time, compressing on every core.
  target_link_options(tarn_options INTERFACE -fuse-ld=lld -no-pie -Wl,--compress-debug-sections=zlib)
endif()
find_package(Threads REQUIRED)
target_link_libraries(tarn_options INTERFACE Threads::Threads)

# Every subsystem library, in the order they are declared; the executable and
# the test-support library link all of them.
set_property(GLOBAL PROPERTY TARN_LIBRARIES "")

# TARN_OPTIMIZE_LIBRARIES: the libraries' code at -O1 in a Debug build, the
# test programs' own sources at the build type's level. The sanitizer builds
# of scripts/test take it: their cases spend nearly all of their processor
# time in the libraries (an hour of a fighter's demo steps in a quarter of
# the time at -O1), while the test sources, a larger share of the compile,
# gain little from it. Only in a Debug build: a later -O1 would lower the
# level that an optimised build type sets.
function(tarn_optimize_library name)
  if(TARN_OPTIMIZE_LIBRARIES)
    target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-O1>)
  endif()
endfunction()

# tarn_add_library(<name> SOURCES ... [DEPENDS ...])
# A subsystem library whose public headers are found from the project root
# (#include "app/io/IOJobQueue.h").
function(tarn_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC tarn_options ${ARG_DEPENDS})
  tarn_optimize_library(${name})
  # Subsystems call each other both ways (start-up reaches every subsystem,
  # and they reach the frame loop): repeat such groups on the link line often
  # enough for the static linker to resolve them.
  set_property(TARGET ${name} PROPERTY LINK_INTERFACE_MULTIPLICITY 4)
  set_property(GLOBAL APPEND PROPERTY TARN_LIBRARIES ${name})
endfunction()

# tarn_add_test(<name> SOURCES ... [DEPENDS ...] [SHARDS <n>] [TIMEOUT <seconds>] [OWN_HEADERS]
#               [OWN_PROCESS <Fixture>|<Fixture.Case> ...] [LSAN_SUPPRESSIONS <file>]
#               [PROCESSORS <n>] [COST <seconds>])
# A GoogleTest executable whose cases run together in one process: starting
# the sanitizers, a Lua state or an OpenGL context for every case costs more
# than most cases do. CTest runs the suite as <name>.all, or as SHARDS
# processes <name>.1 .. <name>.<n> (GoogleTest's own sharding) so that a long
# suite keeps several cores busy; TIMEOUT bounds each process (1,800 s unless
# given). The cases that need a process of their own (process-wide state that
# a case cannot put back) are named in OWN_PROCESS, a whole fixture or one
# case, with a comment at the call saying why: each of their cases runs alone
# as <name>.<Fixture>.<Case>, and the shared processes leave them out
# (OWN_PROCESS * : every case of the suite, and no shared process).
# LSAN_SUPPRESSIONS names the leaks that LeakSanitizer is to ignore (memory
# the OpenGL driver keeps until exit).
# PROCESSORS is the number of cores one of its processes keeps busy: a case
# that runs several games at full frame rate takes that many of ctest -j's
# slots, so that the games it starts are not starved into missing their
# waits by the tests beside them.
# OWN_HEADERS leaves out the suites' precompiled header (tests/support),
# for a suite compiled with options the header was not made with (-O2).
# COST is about how many seconds one of its processes runs: CTest starts the
# costliest tests first when it has no timings of an earlier run (a fresh
# clone), so that the long cases of real play run beside the rest instead of
# after it.
# intercept_tls_get_addr=0: the sanitizer runtime of GCC 12 takes some of
# glibc's dynamic TLS blocks (the OpenGL driver's threads have them) for the
# layout of glibc 2.19 and reads a wrong range from them, so LeakSanitizer's
# tracer can crash at exit after every case passed. Without the interceptor
# those blocks are simply not scanned.
function(tarn_add_test name)
  cmake_parse_arguments(ARG "OWN_HEADERS" "SHARDS;TIMEOUT;LSAN_SUPPRESSIONS;PROCESSORS;COST" "SOURCES;DEPENDS;OWN_PROCESS"
                        ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # tarn_test_headers: the header-only fakes and the checkout's paths
  # (tarn_test/CheckoutPaths.h) that every suite may use.
  target_link_libraries(${name} PRIVATE tarn_options ${ARG_DEPENDS} tarn_test_headers GTest::gmock GTest::gtest_main)
  # The test headers precompiled once for every suite (tests/support).
  # Each source waits for the header: a target-level dependency alone does
  # not order the sources' compiles after another target's objects.
  get_property(test_pch GLOBAL PROPERTY TARN_TEST_PCH)
  if(test_pch AND NOT ARG_OWN_HEADERS)
    target_compile_options(${name} PRIVATE "SHELL:-include-pch ${test_pch}")
    set_property(SOURCE ${ARG_SOURCES} APPEND PROPERTY OBJECT_DEPENDS ${test_pch})
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  # A guard against a hang, not a bound on speed: the long drawing cases
  # take a few minutes alone and three times that on a loaded machine.
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 1800)
  endif()
  # No test signs in to a lobby service (or starts one) unless it names one.
  set(environment "ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0" "UBSAN_OPTIONS=print_stacktrace=1"
      "TARN_LOBBY_SERVICE=off")
  if(ARG_LSAN_SUPPRESSIONS)
    list(APPEND environment "LSAN_OPTIONS=suppressions=${ARG_LSAN_SUPPRESSIONS}:print_suppressions=0")
  endif()

  # PROCESSORS: the slots each process takes; COST: its expected seconds.
  set(scheduling "")
  if(ARG_PROCESSORS)
    list(APPEND scheduling PROCESSORS ${ARG_PROCESSORS})
  endif()
  if(ARG_COST)
    list(APPEND scheduling COST ${ARG_COST})
  endif()

  set(rest "")
  if(ARG_OWN_PROCESS)
    set(own_filters "")
    foreach(entry IN LISTS ARG_OWN_PROCESS)
      if(entry MATCHES "\\.")
        list(APPEND own_filters "${entry}")
      else()
        list(APPEND own_filters "${entry}.*")
      endif()
    endforeach()
    list(JOIN own_filters ":" own_filter)
    list(JOIN environment "\\;" own_environment)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}." TEST_FILTER "${own_filter}"
      PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${own_environment}" ${scheduling})
    set(rest "--gtest_filter=-${own_filter}")
    if("*" IN_LIST ARG_OWN_PROCESS)
      return()
    endif()
  endif()

  # A shared process that selects no case would pass silently (every case
  # moved to a process of its own, a filter gone wrong): its output says so,
  # and that fails it.
  # The shared processes start before the single cases, the shards of the
  # long suites first (CTest starts the costlier tests first when it has no
  # timings of an earlier run).
  if(NOT ARG_COST)
    list(APPEND scheduling COST ${ARG_SHARDS})
  endif()
  set(properties TIMEOUT ${ARG_TIMEOUT} FAIL_REGULAR_EXPRESSION "Running 0 tests from" ${scheduling})
  if(ARG_SHARDS EQUAL 1)
    add_test(NAME ${name}.all COMMAND ${name} ${rest})
    set_tests_properties(${name}.all PROPERTIES ${properties} ENVIRONMENT "${environment}")
  else()
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(index RANGE ${last})
      math(EXPR number "${index} + 1")
      add_test(NAME ${name}.${number} COMMAND ${name} ${rest})
      set_tests_properties(${name}.${number} PROPERTIES ${properties}
        ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
    endforeach()
  endif()
endfunction()
