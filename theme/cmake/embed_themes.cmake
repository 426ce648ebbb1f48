# Turns the built-in theme files into a C++ source at build time.
#   cmake -DINDEX=<themes/index.json> -DOUTPUT=<file.cpp> -P embed_themes.cmake
# index.json lists the themes in their fixed order: {"themes": [{"id": ..., "lightName": ...,
# "darkName": ...}, ...]}; each id names the file <id>.json beside it. The two names are optional
# (a variant without one is shown with the theme's own name). Each file's bytes are embedded as
# they are, so the program reads exactly what the repository holds.

cmake_minimum_required(VERSION 3.25)

if(NOT INDEX OR NOT OUTPUT)
  message(FATAL_ERROR "embed_themes: INDEX and OUTPUT are required")
endif()
get_filename_component(themes_dir "${INDEX}" DIRECTORY)
file(READ "${INDEX}" index_text)
string(JSON count LENGTH "${index_text}" themes)

set(arrays "")
set(entries "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON id GET "${index_text}" themes ${i} id)
  if(NOT id MATCHES "^[a-z0-9-]+$")
    message(FATAL_ERROR "embed_themes: bad theme id '${id}'")
  endif()
  set(file "${themes_dir}/${id}.json")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "embed_themes: ${file} is missing")
  endif()
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" bytes "${hex}")
  string(APPEND arrays "constexpr char kTheme${i}[] = \"${bytes}\";\n")

  set(names "")
  foreach(key lightName darkName)
    string(JSON value ERROR_VARIABLE missing GET "${index_text}" themes ${i} ${key})
    if(missing)
      string(APPEND names ", {}")
    else()
      file(WRITE "${OUTPUT}.name.tmp" "${value}")
      file(READ "${OUTPUT}.name.tmp" name_hex HEX)
      file(REMOVE "${OUTPUT}.name.tmp")
      string(LENGTH "${name_hex}" name_hex_len)
      math(EXPR name_size "${name_hex_len} / 2")
      string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${name_hex}")
      string(APPEND names ", std::string_view(\"${escaped}\", ${name_size})")
    endif()
  endforeach()
  string(APPEND entries "    {\"${id}\", std::string_view(kTheme${i}, ${size})${names}},\n")
endforeach()

set(source "// Generated at build time from theme/themes/ by embed_themes.cmake. Do not edit.
#include \"builtin_embedded.hpp\"

namespace parvex_theme::builtin::detail {
namespace {
${arrays}}  // namespace

const std::array<Embedded, ${count}> kEmbedded = {{
${entries}}};

}  // namespace parvex_theme::builtin::detail
")

file(WRITE "${OUTPUT}.tmp" "${source}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
