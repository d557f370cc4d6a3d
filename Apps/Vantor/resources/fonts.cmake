# The interface's fonts: free faces from Debian's fonts-urw-base35 and
# fonts-roboto, built into the resources at the root under the names the
# skins ask for. Without those packages the program is built without the
# font resource (the interface then falls back to the system's faces).
set(VANTOR_FONT_SEARCH_ROOT "/usr/share/fonts" CACHE PATH "Where the font packages install their files")

# Resource name, then the file installed by the package.
set(VANTOR_FONTS
  "Helvetica-LT-Condensed-Medium=NimbusSansNarrow-Regular.otf"
  "Helvetica-LT-Condensed-Bold=NimbusSansNarrow-Bold.otf"
  "Helvetica-Neue-UltraLight=NimbusSans-Regular.otf"
  "NimbusSanD-Medium=NimbusSans-Regular.otf"
  "NimbusSanD-Bold=NimbusSans-Bold.otf"
  "NimbusSanDBlaCon=NimbusSansNarrow-Bold.otf"
  "NimbusSanDExt=NimbusSans-Regular.otf"
  "NimbusSanDBla=NimbusSans-Bold.otf"
  "Roboto-Light=Roboto-Light.ttf"
  "Roboto-Regular=Roboto-Regular.ttf"
  "Roboto-Medium=Roboto-Medium.ttf"
  "Oswald-Regular=NimbusSansNarrow-Regular.otf"
  "Oswald-Bold=NimbusSansNarrow-Bold.otf")

set(VANTOR_FONT_ENTRIES "")
set(VANTOR_FONTS_MISSING "")
foreach(entry ${VANTOR_FONTS})
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 alias)
  list(GET pair 1 file)
  file(GLOB_RECURSE found "${VANTOR_FONT_SEARCH_ROOT}/*/${file}")
  if(found)
    list(SORT found)
    list(GET found 0 path)
    string(APPEND VANTOR_FONT_ENTRIES "    <file alias=\"${alias}\">${path}</file>\n")
  else()
    list(APPEND VANTOR_FONTS_MISSING "${file}")
  endif()
endforeach()

if(VANTOR_FONTS_MISSING)
  list(REMOVE_DUPLICATES VANTOR_FONTS_MISSING)
  message(WARNING "The interface's fonts are left out of this build: ${VANTOR_FONTS_MISSING} not found under "
    "${VANTOR_FONT_SEARCH_ROOT}. Install fonts-urw-base35 and fonts-roboto (scripts/setup) and configure again.")
else()
  set(VANTOR_FONT_QRC "${CMAKE_CURRENT_BINARY_DIR}/fonts.qrc")
  file(WRITE "${VANTOR_FONT_QRC}.in" "<RCC>\n  <qresource prefix=\"/\">\n${VANTOR_FONT_ENTRIES}  </qresource>\n</RCC>\n")
  configure_file("${VANTOR_FONT_QRC}.in" "${VANTOR_FONT_QRC}" COPYONLY)
  target_sources(vantor_shell PRIVATE "${VANTOR_FONT_QRC}")
  target_compile_definitions(vantor_shell PUBLIC VANTOR_FONT_RESOURCE=1)
endif()
