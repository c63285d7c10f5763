# Links the built-in font files into the library from the installed Debian packages.
set(TEXTLAYOUT_FONTS
  "inter_regular|fonts-inter|/usr/share/fonts/opentype/inter/Inter-Regular.otf"
  "dejavu_sans|fonts-dejavu-core|/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
  "liberation_mono_regular|fonts-liberation2|/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf"
  "liberation_mono_bold|fonts-liberation2|/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf")

set(embed_asm "${CMAKE_CURRENT_BINARY_DIR}/builtin_fonts.S")
set(embed_cpp "${CMAKE_CURRENT_BINARY_DIR}/builtin_fonts.cpp")
set(asm_text "")
set(cpp_decls "")
set(cpp_defs "")
set(TEXTLAYOUT_FONT_FILES "")
foreach(entry IN LISTS TEXTLAYOUT_FONTS)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 package)
  list(GET parts 2 file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "Built-in font ${file} is missing: install ${package} (scripts/setup)")
  endif()
  list(APPEND TEXTLAYOUT_FONT_FILES "${file}")
  string(APPEND asm_text
    "  .section .rodata.textlayout_${name},\"a\",@progbits\n"
    "  .balign 16\n"
    "  .globl textlayout_font_${name}_begin\n"
    "textlayout_font_${name}_begin:\n"
    "  .incbin \"${file}\"\n"
    "  .globl textlayout_font_${name}_end\n"
    "textlayout_font_${name}_end:\n")
  string(APPEND cpp_decls
    "extern \"C\" const unsigned char textlayout_font_${name}_begin[];\n"
    "extern \"C\" const unsigned char textlayout_font_${name}_end[];\n")
  string(APPEND cpp_defs
    "std::span<const std::byte> ${name}() {\n"
    "  return {reinterpret_cast<const std::byte*>(textlayout_font_${name}_begin),\n"
    "          static_cast<std::size_t>(textlayout_font_${name}_end - textlayout_font_${name}_begin)};\n"
    "}\n")
endforeach()
string(APPEND asm_text "  .section .note.GNU-stack,\"\",@progbits\n")
file(WRITE "${embed_asm}.in" "${asm_text}")
configure_file("${embed_asm}.in" "${embed_asm}" COPYONLY)
file(WRITE "${embed_cpp}.in"
  "#include \"platform/textlayout/builtin_fonts.hpp\"\n\n${cpp_decls}\nnamespace platform::textlayout {\n${cpp_defs}}  // namespace platform::textlayout\n")
configure_file("${embed_cpp}.in" "${embed_cpp}" COPYONLY)
set_source_files_properties("${embed_asm}" PROPERTIES OBJECT_DEPENDS "${TEXTLAYOUT_FONT_FILES}")
