# Shared helpers for the project's libraries, tests and benchmarks.

set(PARVEX_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wnull-dereference
    -Wimplicit-fallthrough -Wno-missing-field-initializers)

# Build-cost levers, applied by every helper below so that new folders get them with no extra
# work. The README's developer section states the rules that keep them working.
option(PARVEX_UNITY "Compile each library, test program and benchmark in unity batches" ON)
set(PARVEX_UNITY_BATCH 8 CACHE STRING "Source files per unity batch")
option(PARVEX_PCH "Use precompiled headers for libraries, test programs and benchmarks" ON)
set(PARVEX_DEBUG_INFO full CACHE STRING "Debug information: full (-g), lines (-g1) or none (-g0)")
set_property(CACHE PARVEX_DEBUG_INFO PROPERTY STRINGS full lines none)
if(PARVEX_DEBUG_INFO STREQUAL "lines")
  add_compile_options(-g1)
elseif(PARVEX_DEBUG_INFO STREQUAL "none")
  add_compile_options(-g0)
elseif(NOT PARVEX_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "PARVEX_DEBUG_INFO is full, lines or none, not '${PARVEX_DEBUG_INFO}'")
endif()

# parvex_build_levers(<target> [NO_UNITY])
# Unity batches (and later precompiled headers) for one target.
function(parvex_build_levers target)
  cmake_parse_arguments(ARG "NO_UNITY" "" "" ${ARGN})
  if(PARVEX_UNITY AND NOT ARG_NO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                                               UNITY_BUILD_BATCH_SIZE ${PARVEX_UNITY_BATCH})
    # GCC checks for fields of internal-linkage types only outside the main file, so in a batch
    # every .cpp file's own anonymous-namespace types would be reported as if in a header.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endfunction()

function(parvex_warnings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${PARVEX_WARNINGS}>)
  if(PARVEX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# parvex_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Creates library target parvex_<name> with public headers in <dir>/include.
function(parvex_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(parvex_${name} STATIC ${ARG_SOURCES})
    target_include_directories(parvex_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(parvex_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    parvex_warnings(parvex_${name})
    parvex_build_levers(parvex_${name})
  else()
    add_library(parvex_${name} INTERFACE)
    target_include_directories(parvex_${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(parvex_${name} INTERFACE ${ARG_DEPS})
  endif()
  add_library(parvex::${name} ALIAS parvex_${name})
endfunction()

# parvex_test(<name> SOURCES ... [DEPS ...] [LABELS ...])
# One GoogleTest executable registered as one ctest test; gtest_main provides main().
function(parvex_test name)
  if(NOT PARVEX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  parvex_warnings(${name})
  parvex_build_levers(${name})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()

# parvex_bench(<name> SOURCES ... [DEPS ...])
function(parvex_bench name)
  if(NOT PARVEX_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  parvex_warnings(${name})
  parvex_build_levers(${name})
endfunction()

# parvex_glob_library(<name> [DEPS ...] [PRIVATE_DEPS ...])
# For folders that several areas share: every .cpp under src/ (one level of subfolders) is part
# of library parvex_<name>.
function(parvex_glob_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/src/*/*.cpp)
  parvex_library(${name} SOURCES ${sources} DEPS ${ARG_DEPS} PRIVATE_DEPS ${ARG_PRIVATE_DEPS})
endfunction()

# parvex_glob_tests(<name> [DEPS ...])
# tests/*_test.cpp becomes the executable <name>_tests; each subfolder tests/<area>/ becomes
# <name>_<area>_tests, so areas build and fail independently.
function(parvex_glob_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB top CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  if(top)
    parvex_test(${name}_tests SOURCES ${top} DEPS ${ARG_DEPS})
  endif()
  file(GLOB areas LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/tests/*)
  foreach(area_dir ${areas})
    if(IS_DIRECTORY ${area_dir})
      get_filename_component(area ${area_dir} NAME)
      file(GLOB area_sources CONFIGURE_DEPENDS ${area_dir}/*_test.cpp)
      if(area_sources)
        parvex_test(${name}_${area}_tests SOURCES ${area_sources} DEPS ${ARG_DEPS})
      endif()
    endif()
  endforeach()
endfunction()
