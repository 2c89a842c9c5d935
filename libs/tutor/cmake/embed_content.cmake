# Turns the lesson content files into a C++ source holding their bytes, so the program
# never reads lesson content from disk. Run with -P and:
#   SRC_DIR  folder of the content files
#   OUT      the source file to write
#   THEMES   the theme ids, comma-separated, in catalogue order (moods.toml is always embedded)
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" THEMES "${THEMES}")

function(tavro_bytes_of file var)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Break the initialiser into lines of 16 bytes so compilers and editors stay happy.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
  set(${var} "${bytes}" PARENT_SCOPE)
endfunction()

set(body "// Generated from the lesson content files; do not edit.\n")
string(APPEND body "#include \"embedded_content.hpp\"\n\nnamespace tavro::tutor::embedded {\nnamespace {\n\n")

tavro_bytes_of("${SRC_DIR}/moods.toml" moods_bytes)
string(APPEND body "const unsigned char kMoodsBytes[] = {\n    ${moods_bytes}};\n\n")
foreach(id IN LISTS THEMES)
  tavro_bytes_of("${SRC_DIR}/${id}.toml" theme_bytes)
  string(APPEND body "const unsigned char k_${id}[] = {\n    ${theme_bytes}};\n\n")
endforeach()

string(APPEND body "std::string_view view(const unsigned char* p, std::size_t n) {\n")
string(APPEND body "  return {reinterpret_cast<const char*>(p), n};\n}\n\n}  // namespace\n\n")
string(APPEND body "std::string_view moods_text() { return view(kMoodsBytes, sizeof kMoodsBytes); }\n\n")
list(LENGTH THEMES theme_count)
string(APPEND body "std::span<const ThemeText> theme_texts() {\n")
string(APPEND body "  static const ThemeText table[${theme_count}] = {\n")
foreach(id IN LISTS THEMES)
  string(APPEND body "      {\"${id}\", view(k_${id}, sizeof k_${id})},\n")
endforeach()
string(APPEND body "  };\n  return table;\n}\n\n}  // namespace tavro::tutor::embedded\n")

# Rewrite only on change so an unchanged content tree rebuilds nothing.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL body)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${body}")
