# Font directories and fontconfig files for tests, so results do not depend on what is installed.
#   base:  DejaVu Sans (regular, bold), Liberation Mono (regular, bold)
#   full:  base + Noto Color Emoji + two families renamed to look like patched programming fonts
set(TEXTLAYOUT_TEST_FONTS "${CMAKE_BINARY_DIR}/test-fonts" CACHE INTERNAL "")
set(base_files
  /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
  /usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf
  /usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf)
set(emoji_file /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf)
foreach(dir base full)
  file(MAKE_DIRECTORY "${TEXTLAYOUT_TEST_FONTS}/${dir}" "${TEXTLAYOUT_TEST_FONTS}/cache-${dir}")
  foreach(f IN LISTS base_files)
    file(COPY "${f}" DESTINATION "${TEXTLAYOUT_TEST_FONTS}/${dir}")
  endforeach()
  file(WRITE "${TEXTLAYOUT_TEST_FONTS}/${dir}.conf"
    "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
    "  <dir>${TEXTLAYOUT_TEST_FONTS}/${dir}</dir>\n"
    "  <cachedir>${TEXTLAYOUT_TEST_FONTS}/cache-${dir}</cachedir>\n"
    "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n</fontconfig>\n")
endforeach()
if(EXISTS "${emoji_file}")
  file(COPY "${emoji_file}" DESTINATION "${TEXTLAYOUT_TEST_FONTS}/full")
endif()
# The Debian python3-fonttools package serves the system interpreter.
find_program(TEXTLAYOUT_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
# The Mono one also maps U+E0A0, which Liberation Mono lacks, like a patched font's icon.
foreach(family "Zeta Nerd Font Mono" "Alfa Nerd Font")
  string(REPLACE " " "" file_name "${family}")
  set(extra "")
  if(family MATCHES "Mono$")
    set(extra E0A0)
  endif()
  set(target "${TEXTLAYOUT_TEST_FONTS}/full/${file_name}.ttf")
  if(NOT EXISTS "${target}")
    execute_process(
      COMMAND "${TEXTLAYOUT_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/tests/make_test_font.py"
              /usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf "${target}" "${family}" ${extra}
      RESULT_VARIABLE renamed)
    if(NOT renamed EQUAL 0)
      message(FATAL_ERROR "Could not write the test font ${target}: install python3-fonttools (scripts/setup)")
    endif()
  endif()
endforeach()
