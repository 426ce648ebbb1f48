# Shared helpers for the project's libraries, tests and benchmarks.
#
# Every helper applies the project's build-cost levers, so a new folder gets them with no extra
# work (the README's developer section states the rules that keep them working):
# - unity batches: a target's .cpp files are compiled PARVEX_UNITY_BATCH at a time, in batches of
#   even size. Opt out per file with the SKIP_UNITY_BUILD_INCLUSION source property, per target
#   with NO_UNITY;
# - one test program per library: parvex_glob_tests builds every tests/ folder of a library into
#   one program, and ctest still runs each folder as its own test;
# - precompiled headers: the heavy standard and third-party headers listed in cmake/pch/ are
#   compiled once for code (PARVEX_PCH, off while the compiler is g++ 12) and once for tests
#   (PARVEX_PCH_TESTS, on), and every target made here reuses them;
# - line-only debug information (PARVEX_DEBUG_INFO) in RelWithDebInfo builds;
# - test programs optimised less than the code they test (PARVEX_TEST_OPTIMIZE);
# - the mold linker when installed.

set(PARVEX_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wnull-dereference
    -Wimplicit-fallthrough -Wno-missing-field-initializers)

option(PARVEX_UNITY "Compile libraries, test programs and benchmarks in unity batches" ON)
set(PARVEX_UNITY_BATCH 16 CACHE STRING "Most .cpp files in one unity batch")

# Full debug information triples the object files and costs a third of the compile time of
# optimised code, where most variables are optimised out anyway; line tables keep backtraces
# and breakpoints by line. Debug builds keep full information.
set(PARVEX_DEBUG_INFO lines CACHE STRING
    "Debug information of RelWithDebInfo builds: full (-g), lines (-g1) or none (-g0)")
set_property(CACHE PARVEX_DEBUG_INFO PROPERTY STRINGS full lines none)
if(PARVEX_DEBUG_INFO STREQUAL "lines")
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
elseif(PARVEX_DEBUG_INFO STREQUAL "none")
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g0>)
elseif(NOT PARVEX_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "PARVEX_DEBUG_INFO is full, lines or none, not '${PARVEX_DEBUG_INFO}'")
endif()

# __FILE__ (test failure locations) relative to the repository root, whether a file is compiled
# alone or included into a unity batch by its absolute path: the same text in every clone, so
# ccache finds objects compiled in another one.
add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)

# mold links the test programs several times faster than ld.bfd.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=mold PARVEX_HAVE_MOLD)
if(PARVEX_HAVE_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# Test code is optimised less than the code it tests. The test programs' unity batches (sample
# data, fixtures, coroutines driving the engine) are about half of a cold build's CPU at -O2, for
# code whose speed is not what a test measures; at -Og a batch takes about half its -O2 time. The
# libraries keep the build type's level, so the code under test is the code that ships. -Og keeps
# the flow analysis behind -Wmaybe-uninitialized. Debug builds keep -O0; an empty value keeps the
# build type's level.
set(PARVEX_TEST_OPTIMIZE -Og CACHE STRING
    "Optimisation of test code in optimised builds (-Og, -O1, ...; empty: the build type's)")

# parvex_test_code(<target>)
# For test programs. The testing libraries keep the build type's level: benchmarks link them.
function(parvex_test_code target)
  if(PARVEX_TEST_OPTIMIZE)
    target_compile_options(${target} PRIVATE
                           $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:${PARVEX_TEST_OPTIMIZE}>)
  endif()
endfunction()

# Precompiled headers. A GCC precompiled header is only used by a compile with the same
# language options and predefined macros, so the two hosts below are built with exactly the
# flags of the targets that reuse them: -pthread everywhere (it defines _REENTRANT, which glibc
# and Boost read, and only some packages' flags bring it), and GoogleTest for every test
# program. A mismatch is not silent: -Winvalid-pch is an error under PARVEX_WERROR.
#
# Off by default: g++ 12 does not keep `#pragma GCC diagnostic` regions in a precompiled header
# (GCC bug 64117), so the suppressions that libstdc++'s own headers carry (-Warray-bounds,
# -Wstringop-overflow in std::string) and the project's around Asio (asio_begin.hpp) are lost,
# and their false positives stop a warnings-as-errors build. Turn it on with a compiler that
# keeps them; clang checks macro definitions more strictly and is not set up for it.
#
# The test programs' own header (PARVEX_PCH_TESTS, on by default) is the exception: those false
# positives come from the flow analysis of -O2 (value ranges through inlined std::string code),
# and test programs compile at -Og (PARVEX_TEST_OPTIMIZE), where the test sources build clean
# with warnings as errors; it is not used when PARVEX_TEST_OPTIMIZE is empty, nor under clang.
# It saves a test batch about a twentieth of its time. Its -O level must be the test programs':
# g++ 12 may crash on a precompiled header made at another level instead of refusing it.
option(PARVEX_PCH "Precompile the heavy headers in cmake/pch/ once for code and once for tests"
       OFF)
option(PARVEX_PCH_TESTS "Precompile the heavy headers of test programs (cmake/pch/tests.hpp)"
       ON)
if(PARVEX_PCH)
  add_compile_options(-pthread)
endif()

# parvex_pch(<target> CODE|TESTS)
# The target reuses the precompiled header of code (libraries and benchmarks) or of tests.
# The hosts are made on first use, when the packages they need have been found.
function(parvex_pch target kind)
  if(kind STREQUAL "CODE")
    if(NOT PARVEX_PCH)
      return()
    endif()
    set(host parvex_pch_code)
  elseif(kind STREQUAL "TESTS")
    if(NOT PARVEX_PCH AND NOT (PARVEX_PCH_TESTS AND PARVEX_TEST_OPTIMIZE
                               AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"))
      return()
    endif()
    set(host parvex_pch_tests)
    # Only the test programs get -pthread when the libraries compile without it.
    target_compile_options(${target} PRIVATE -pthread)
  else()
    message(FATAL_ERROR "parvex_pch: CODE or TESTS, not '${kind}'")
  endif()
  if(NOT TARGET ${host})
    set(stub ${PROJECT_BINARY_DIR}/pch/${host}.cpp)
    file(CONFIGURE OUTPUT ${stub} CONTENT "// Hosts the precompiled header ${host}.\n")
    add_library(${host} OBJECT ${stub})
    string(TOLOWER ${kind} header)
    target_precompile_headers(${host} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/${header}.hpp)
    target_link_libraries(${host} PRIVATE Threads::Threads nlohmann_json::nlohmann_json)
    if(kind STREQUAL "TESTS")
      target_link_libraries(${host} PRIVATE GTest::gmock GTest::gtest)
      target_compile_options(${host} PRIVATE -pthread)
      parvex_test_code(${host})
    endif()
    parvex_warnings(${host})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

function(parvex_warnings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${PARVEX_WARNINGS}>)
  if(PARVEX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# parvex_sample_code_warnings(<target>)
# For test, benchmark and fuzz programs. g++ 12 at -O3 reports -Wrestrict inside libstdc++'s own
# string code for ordinary expressions ("m" + std::to_string(i), s = "x"; GCC bug 105329, fixed
# in 13) and loses track of a moved std::optional in a blocking-pool job; code that builds sample
# data is full of both forms. Libraries keep both warnings in every build, and these programs
# keep them in the other build types.
function(parvex_sample_code_warnings target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE
                           $<$<CONFIG:Release>:-Wno-restrict -Wno-maybe-uninitialized>)
  endif()
endfunction()

# parvex_unity(<target>)
# Compiles the target's .cpp files in unity batches. The batch size is settled once the folder's
# CMakeLists.txt has run, so sources added later with target_sources count too, and batches come
# out even (9 files make batches of 5 and 4, not 8 and 1).
function(parvex_unity target)
  if(NOT PARVEX_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                                             UNITY_BUILD_BATCH_SIZE ${PARVEX_UNITY_BATCH})
  # GCC reports a field of an anonymous-namespace type only outside the main file; in a batch
  # every .cpp file is outside it. Headers keep the check in check_headers.
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _parvex_even_batches [[${target}]])")
endfunction()

function(_parvex_even_batches target)
  get_target_property(unity ${target} UNITY_BUILD)
  if(NOT unity)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(count 0)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.(cpp|cc|cxx)$")
      get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
      if(NOT skip)
        math(EXPR count "${count} + 1")
      endif()
    endif()
  endforeach()
  if(count LESS_EQUAL PARVEX_UNITY_BATCH)
    set(size ${PARVEX_UNITY_BATCH})
  else()
    math(EXPR batches "(${count} + ${PARVEX_UNITY_BATCH} - 1) / ${PARVEX_UNITY_BATCH}")
    math(EXPR size "(${count} + ${batches} - 1) / ${batches}")
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${size})
endfunction()

# parvex_check_headers(<target> <include dir>)
# Compiles each header under the folder in a file of its own (twice, for its include guard), with
# the target's include paths and warnings: a header that leans on what its includer happened to
# include first, which unity batches hide, fails here. Not part of `all` (it costs a fifth of a
# cold build); the target check_headers runs it for every library.
function(parvex_check_headers target include_dir)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${include_dir} ${include_dir}/*.hpp)
  if(NOT headers)
    return()
  endif()
  set(check_dir ${CMAKE_CURRENT_BINARY_DIR}/header_check)
  set(sources)
  foreach(header IN LISTS headers)
    string(MAKE_C_IDENTIFIER ${header} stem)
    file(CONFIGURE OUTPUT ${check_dir}/${stem}.cpp @ONLY CONTENT
"#include \"${header}\"
#include \"${header}\"
")
    list(APPEND sources ${check_dir}/${stem}.cpp)
  endforeach()
  add_library(${target}_header_check OBJECT EXCLUDE_FROM_ALL ${sources})
  target_link_libraries(${target}_header_check PRIVATE ${target})
  # Only the front end's findings matter here: no optimisation, no debug information.
  target_compile_options(${target}_header_check PRIVATE -O0 -g0)
  parvex_warnings(${target}_header_check)
  if(NOT TARGET check_headers)
    add_custom_target(check_headers)
  endif()
  add_dependencies(check_headers ${target}_header_check)
endfunction()

# parvex_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [NO_UNITY])
# Creates library target parvex_<name> with public headers in <dir>/include.
function(parvex_library name)
  cmake_parse_arguments(ARG "NO_UNITY" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(parvex_${name} STATIC ${ARG_SOURCES})
    target_include_directories(parvex_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(parvex_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    parvex_warnings(parvex_${name})
    parvex_pch(parvex_${name} CODE)
    if(NOT ARG_NO_UNITY)
      parvex_unity(parvex_${name})
    endif()
  else()
    add_library(parvex_${name} INTERFACE)
    target_include_directories(parvex_${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(parvex_${name} INTERFACE ${ARG_DEPS})
  endif()
  add_library(parvex::${name} ALIAS parvex_${name})
  parvex_check_headers(parvex_${name} ${CMAKE_CURRENT_SOURCE_DIR}/include)
endfunction()

# A GoogleTest executable on the project's test main (tools/test_main).
function(_parvex_test_program name)
  cmake_parse_arguments(ARG "NO_UNITY" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} parvex_test_main GTest::gmock GTest::gtest
                                        Threads::Threads)
  parvex_warnings(${name})
  parvex_sample_code_warnings(${name})
  parvex_test_code(${name})
  parvex_pch(${name} TESTS)
  if(NOT ARG_NO_UNITY)
    parvex_unity(${name})
  endif()
endfunction()

# parvex_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT <s>] [NO_UNITY])
# One GoogleTest executable registered as one ctest test.
function(parvex_test name)
  if(NOT PARVEX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "NO_UNITY" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  set(unity)
  if(ARG_NO_UNITY)
    set(unity NO_UNITY)
  endif()
  _parvex_test_program(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS} ${unity})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()

# parvex_bench(<name> SOURCES ... [DEPS ...] [NO_UNITY])
function(parvex_bench name)
  if(NOT PARVEX_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "NO_UNITY" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  parvex_warnings(${name})
  parvex_sample_code_warnings(${name})
  parvex_pch(${name} CODE)
  if(NOT ARG_NO_UNITY)
    parvex_unity(${name})
  endif()
endfunction()

# parvex_glob_library(<name> [DEPS ...] [PRIVATE_DEPS ...] [NO_UNITY])
# For folders that several areas share: every .cpp under src/ (one level of subfolders) is part
# of library parvex_<name>.
function(parvex_glob_library name)
  cmake_parse_arguments(ARG "NO_UNITY" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/src/*/*.cpp)
  set(unity)
  if(ARG_NO_UNITY)
    set(unity NO_UNITY)
  endif()
  parvex_library(${name} SOURCES ${sources} DEPS ${ARG_DEPS} PRIVATE_DEPS ${ARG_PRIVATE_DEPS}
                 ${unity})
endfunction()

# parvex_glob_tests(<name> [DEPS ...] [NO_UNITY] [LAUNCHER <command> ...] [LABELS ...])
# Every tests/*_test.cpp and tests/<area>/*_test.cpp builds into one program, <name>_tests, so
# the folders share unity batches and one link. ctest runs each folder on its own, in its own
# process: tests/<area>/ as <name>_<area>_tests, the files directly in tests/ as <name>_tests.
# For each area there is also a build target and, in the build folder, a script of that name
# that runs the program on that area (arguments are passed on, e.g. --gtest_filter).
# LAUNCHER is put before the program in every ctest command (the GUI tests run under
# scripts/with-display); LABELS are given to every test.
function(parvex_glob_tests name)
  if(NOT PARVEX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "NO_UNITY" "" "DEPS;LAUNCHER;LABELS" ${ARGN})
  set(tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  file(GLOB top CONFIGURE_DEPENDS ${tests_dir}/*_test.cpp)
  file(GLOB in_areas CONFIGURE_DEPENDS ${tests_dir}/*/*_test.cpp)
  if(NOT top AND NOT in_areas)
    return()
  endif()
  set(unity)
  if(ARG_NO_UNITY)
    set(unity NO_UNITY)
  endif()
  set(program ${name}_tests)
  _parvex_test_program(${program} SOURCES ${top} ${in_areas} DEPS ${ARG_DEPS} ${unity})

  set(areas)
  foreach(source IN LISTS in_areas)
    get_filename_component(area_dir ${source} DIRECTORY)
    get_filename_component(area ${area_dir} NAME)
    list(APPEND areas ${area})
  endforeach()
  list(REMOVE_DUPLICATES areas)
  file(RELATIVE_PATH tests_rel ${CMAKE_SOURCE_DIR} ${tests_dir})

  set(area_folders)
  foreach(area IN LISTS areas)
    set(folder ${tests_rel}/${area})
    list(APPEND area_folders ${folder})
    add_test(NAME ${name}_${area}_tests
             COMMAND ${ARG_LAUNCHER} $<TARGET_FILE:${program}> --gtest_brief=1
                     --parvex_tests_in=${folder})
    set_tests_properties(${name}_${area}_tests PROPERTIES TIMEOUT 300 LABELS "${ARG_LABELS}")
    add_custom_target(${name}_${area}_tests)
    add_dependencies(${name}_${area}_tests ${program})
    file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}_${area}_tests @ONLY CONTENT
"#!/bin/sh
# Runs the tests of ${folder} (generated by parvex_glob_tests).
exec \"$(dirname \"$0\")/${program}\" --parvex_tests_in=${folder} \"$@\"
")
    file(CHMOD ${CMAKE_CURRENT_BINARY_DIR}/${name}_${area}_tests
         PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                     WORLD_READ WORLD_EXECUTE)
  endforeach()
  if(top)
    string(REPLACE ";" ":" outside "${area_folders}")
    if(outside)
      add_test(NAME ${program} COMMAND ${ARG_LAUNCHER} $<TARGET_FILE:${program}> --gtest_brief=1
                                       --parvex_tests_not_in=${outside})
    else()
      add_test(NAME ${program} COMMAND ${ARG_LAUNCHER} $<TARGET_FILE:${program}> --gtest_brief=1)
    endif()
    set_tests_properties(${program} PROPERTIES TIMEOUT 300 LABELS "${ARG_LABELS}")
  endif()
endfunction()
