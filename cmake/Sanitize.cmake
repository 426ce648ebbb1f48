# Sanitizer and fuzzing builds; both change the flags of every target, so they are set here,
# before any library is added.
#
#   -DPARVEX_SANITIZE=ON  AddressSanitizer and UndefinedBehaviorSanitizer everywhere (GCC or clang);
#                         any undefined behaviour stops the program.
#   -DPARVEX_FUZZ=ON      the fuzz/ entry points become fuzzers: with clang and its libFuzzer
#                         runtime, libFuzzer drives them and every library is built with coverage
#                         instrumentation; otherwise the project's own mutation driver does.

if(PARVEX_SANITIZE)
  set(PARVEX_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang 14's check of calls through function pointers cannot compile coroutines ("Cannot
    # represent a difference across sections").
    list(APPEND PARVEX_SANITIZE_FLAGS -fno-sanitize=function)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's flow analysis loses track through the sanitizers' instrumentation and reports values
    # that are set as maybe uninitialised (Boost.Beast's HTTP parser, for one); the sanitizers
    # themselves check the real reads, and the ordinary build keeps the warning.
    list(APPEND PARVEX_SANITIZE_FLAGS -Wno-maybe-uninitialized)
  endif()
  add_compile_options(${PARVEX_SANITIZE_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()

set(PARVEX_LIBFUZZER OFF)
if(PARVEX_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
  check_cxx_source_compiles(
    "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }"
    PARVEX_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  if(PARVEX_HAVE_LIBFUZZER)
    set(PARVEX_LIBFUZZER ON)
    add_compile_options(-fsanitize=fuzzer-no-link)
  else()
    message(STATUS "libFuzzer runtime not found (Debian: libclang-rt-14-dev); using the "
                   "project's mutation driver")
  endif()
endif()
