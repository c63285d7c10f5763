# Build rules shared by every library of the tree.

set(TOLVANE_WARNINGS -Wall -Wextra -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Shadowed names, implicit narrowing and sign changes, C casts and deletes through a base
  # without a virtual destructor, as GCC reads them. Not for Clang (the fuzz tree), whose
  # conversion warnings draw their lines elsewhere.
  list(APPEND TOLVANE_WARNINGS -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast -Wnon-virtual-dtor)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # libstdc++ 12 calls its own deprecated helpers (get_temporary_buffer) from std::stable_sort.
  list(APPEND TOLVANE_WARNINGS -Wno-deprecated-declarations)
  # Branch-free tests combine bools with & and | on purpose (the rasteriser's edge tests).
  list(APPEND TOLVANE_WARNINGS -Wno-bitwise-instead-of-logical)
endif()

if(TOLVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  # Executables of the sanitizer tree are position-dependent: as position-independent ones the
  # loader first applied millions of relocations (each pointer of the sanitizers' per-check data,
  # of vtables and type information), well over a second of CPU at every start of the largest
  # test executables, once for each of their tests.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()
if(TOLVANE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
# Debug builds (the sanitizer test tree) carry line tables only: the sanitizers' reports and
# backtraces still name every function, file and line, and each unit builds about an eighth
# faster than with full debug information. -DTOLVANE_DEBUG_INFO=full adds locals and types for a
# debugger session.
set(TOLVANE_DEBUG_INFO lines CACHE STRING "Debug information of Debug builds: lines or full")
set_property(CACHE TOLVANE_DEBUG_INFO PROPERTY STRINGS lines full)
if(TOLVANE_DEBUG_INFO STREQUAL "lines")
  add_compile_options($<$<CONFIG:Debug>:-g1>)
endif()
# lld links the large test binaries several times faster than the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld TOLVANE_HAS_LLD)
if(TOLVANE_HAS_LLD)
  add_link_options(-fuse-ld=lld)
endif()
# Relative file names in diagnostics and fatal reports.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)

# tolvane_library(<name> [SOURCES ...] [PUBLIC_DEPS ...] [PRIVATE_DEPS ...] [PRECOMPILE ...])
# A library with public headers in include/; header-only when it has no sources. PRECOMPILE names
# heavy headers most of its sources include, parsed once for all of them.
function(tolvane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS;PRECOMPILE" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    target_compile_options(${name} PRIVATE ${TOLVANE_WARNINGS})
    if(ARG_PRECOMPILE)
      target_precompile_headers(${name} PRIVATE ${ARG_PRECOMPILE})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_DEPS})
  endif()
endfunction()

# tolvane_tests(<library> SOURCES ... [DEPS ...] [LABELS ...] [PRECOMPILE ...] [PROGRAMS ...])
# One GoogleTest executable per library; every case carries the library's name as a CTest label.
# PRECOMPILE names heavy headers most of its files include, parsed once with GoogleTest's. PROGRAMS
# are targets the tests start: built before the executable is linked, while its sources compile.
function(tolvane_tests library)
  if(NOT TOLVANE_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS;ENVIRONMENT;PRECOMPILE;PROGRAMS" ${ARGN})
  add_executable(${library}_tests ${ARG_SOURCES})
  target_link_libraries(${library}_tests PRIVATE ${library} ${ARG_DEPS} GTest::gtest GTest::gmock
                                                 GTest::gtest_main)
  target_compile_options(${library}_tests PRIVATE ${TOLVANE_WARNINGS})
  # GoogleTest's headers take seconds to parse in each file: precompiled once per executable of
  # several files.
  list(LENGTH ARG_SOURCES source_count)
  if(source_count GREATER_EQUAL 4)
    target_precompile_headers(${library}_tests PRIVATE <gtest/gtest.h> <gmock/gmock.h> ${ARG_PRECOMPILE})
  endif()
  tolvane_test_programs(${library}_tests ${ARG_PROGRAMS})
  target_compile_definitions(${library}_tests PRIVATE
                             TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  # gtest_discover_tests flattens a list-valued property, so that only the first variable of an
  # environment would be set: the tests run through `cmake -E env` with all of them instead.
  if(ARG_ENVIRONMENT)
    set_property(TARGET ${library}_tests PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${ARG_ENVIRONMENT})
  endif()
  gtest_discover_tests(${library}_tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS "${library};${ARG_LABELS}")
endfunction()

# tolvane_test_programs(<target> <program>...)
# Programs that <target>'s tests start. A link dependency rather than add_dependencies, which would
# hold back every source of <target> until the programs are linked.
function(tolvane_test_programs target)
  foreach(program IN LISTS ARGN)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${program}>)
  endforeach()
endfunction()

# tolvane_tests_without_mit_shm(<library> FILTER <gtest filter> ENVIRONMENT ...)
# Runs the window tests of <library>_tests again on a private X server without MIT-SHM, where
# surfaces of a software device fall back to the swap chain.
function(tolvane_tests_without_mit_shm library)
  if(NOT TOLVANE_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "FILTER" "ENVIRONMENT" ${ARGN})
  add_test(NAME ${library}_windows_without_mit_shm
           COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY ${ARG_ENVIRONMENT}
                   TOLVANE_TEST_XVFB_DISABLE=MIT-SHM $<TARGET_FILE:${library}_tests> --gtest_filter=${ARG_FILTER})
  set_tests_properties(${library}_windows_without_mit_shm PROPERTIES LABELS ${library})
endfunction()

# tolvane_bench(<library> SOURCES ... [DEPS ...]): the <library>_bench executable.
function(tolvane_bench library)
  if(NOT TOLVANE_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${library}_bench ${ARG_SOURCES})
  target_link_libraries(${library}_bench PRIVATE ${library} ${ARG_DEPS} benchmark::benchmark
                                                 benchmark::benchmark_main)
  target_compile_options(${library}_bench PRIVATE ${TOLVANE_WARNINGS})
  set_target_properties(${library}_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# Leak reports of allocations the window system, GPU driver and font libraries keep until exit are
# suppressed, in the tests that open windows and in the fuzz replays alike.
set(TOLVANE_LSAN_OPTIONS "suppressions=${CMAKE_SOURCE_DIR}/platform/window/testing/lsan.supp:print_suppressions=0")

# tolvane_fuzz(<target> SOURCE <file> DEPS ... [INCLUDES ...]): a libFuzzer target, built in the
# fuzz tree. The test tree builds the same source with a replay main instead: one test runs it on
# every committed input of the target, its seeds (fuzz/corpus/<target>) and the inputs that once
# crashed it (fuzz/crashers/<target>), so that neither needs clang nor libFuzzer.
function(tolvane_fuzz target)
  cmake_parse_arguments(ARG "" "SOURCE" "DEPS;INCLUDES" ${ARGN})
  if(TOLVANE_FUZZ)
    add_executable(fuzz_${target} ${ARG_SOURCE})
    target_link_libraries(fuzz_${target} PRIVATE ${ARG_DEPS})
    target_include_directories(fuzz_${target} PRIVATE ${ARG_INCLUDES})
    target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endif()
  if(TOLVANE_TESTS)
    if(NOT TARGET tolvane_fuzz_replay_main)
      add_library(tolvane_fuzz_replay_main OBJECT ${CMAKE_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
      target_compile_options(tolvane_fuzz_replay_main PRIVATE ${TOLVANE_WARNINGS})
    endif()
    add_executable(fuzz_${target}_replay ${ARG_SOURCE})
    target_link_libraries(fuzz_${target}_replay PRIVATE tolvane_fuzz_replay_main ${ARG_DEPS})
    target_include_directories(fuzz_${target}_replay PRIVATE ${ARG_INCLUDES})
    target_compile_options(fuzz_${target}_replay PRIVATE ${TOLVANE_WARNINGS})
    add_test(NAME fuzz_replay_${target}
             COMMAND fuzz_${target}_replay ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${target}
                     ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/crashers/${target})
    # The leak suppressions `make fuzz` runs with: font libraries keep allocations until exit.
    set_tests_properties(fuzz_replay_${target} PROPERTIES LABELS "fuzz_replay" ENVIRONMENT
                         "LSAN_OPTIONS=${TOLVANE_LSAN_OPTIONS}")
  endif()
endfunction()

# Environment of tests that open real windows: leak reports from the window system and GPU driver
# libraries are suppressed. Set here so it exists before any library folder is read.
set(PLATFORM_WINDOW_TEST_ENVIRONMENT
    "LSAN_OPTIONS=${TOLVANE_LSAN_OPTIONS}"
    "SDL_VIDEODRIVER=x11")
