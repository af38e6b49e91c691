# Files embedded into the executable at build time (fonts, icon, artwork).
# Each entry: SYMBOL and the installed file it comes from. Nothing binary is committed.
# C++ side: extern const unsigned char SYMBOL[]; extern const std::size_t SYMBOL_size;
set(KL_EMBEDDED_SOURCES "")
function(kl_embed_file SYMBOL PATH)
  if(NOT EXISTS "${PATH}")
    message(FATAL_ERROR "Embedded file missing: ${PATH} (run scripts/setup to install the Debian package that provides it)")
  endif()
  set(out "${CMAKE_BINARY_DIR}/generated/${SYMBOL}.cpp")
  add_custom_command(OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -DIN=${PATH} -DOUT=${out} -DSYMBOL=${SYMBOL}
            -P "${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake"
    DEPENDS "${PATH}" "${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake" VERBATIM)
  set(KL_EMBEDDED_SOURCES ${KL_EMBEDDED_SOURCES} "${out}" PARENT_SCOPE)
endfunction()

# ---------------------------------------------------------------- artwork
# tools/artwork_gen.cpp draws every embedded picture in one run (the window
# icon is the logo); the wordmark is rasterised from the title font below.
set(KL_ART_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf" CACHE FILEPATH "Font of the wordmarks (fonts-dejavu-core)")
if(NOT EXISTS "${KL_ART_FONT}")
  message(FATAL_ERROR "Artwork font missing: ${KL_ART_FONT} (run scripts/setup)")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/host_tool.cmake)
kl_host_tool(kl_artwork_gen ${CMAKE_SOURCE_DIR}/tools/artwork_gen.cpp
  NATIVE_LIBS PkgConfig::STB HOST_ARGS -I/usr/include/stb -lstb)
set(KL_ART_DIR "${CMAKE_BINARY_DIR}/generated/artwork")
set(KL_ART_FILES kelvoran-logo.png guest-avatar.png thornvale-logo.png thornvale-cover.png survival-cover.jpg
                 creative-cover.jpg event-cover.jpg kelvoran-news-cover.jpg background.jpg)
set(KL_ART_SYMBOLS kl_art_logo kl_art_guest_avatar kl_art_thornvale_logo kl_art_thornvale_cover
                   kl_art_survival_cover kl_art_creative_cover kl_art_event_cover kl_art_news_cover kl_art_background)
list(TRANSFORM KL_ART_FILES PREPEND "${KL_ART_DIR}/" OUTPUT_VARIABLE KL_ART_PATHS)
add_custom_command(OUTPUT ${KL_ART_PATHS}
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${KL_ART_DIR}"
  COMMAND ${kl_artwork_gen_COMMAND} "${KL_ART_DIR}" "${KL_ART_FONT}"
  DEPENDS ${kl_artwork_gen_COMMAND} "${KL_ART_FONT}" VERBATIM)
foreach(file symbol IN ZIP_LISTS KL_ART_PATHS KL_ART_SYMBOLS)
  set(out "${CMAKE_BINARY_DIR}/generated/${symbol}.cpp")
  add_custom_command(OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol}
            -P "${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake"
    DEPENDS "${file}" "${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake" VERBATIM)
  list(APPEND KL_EMBEDDED_SOURCES "${out}")
endforeach()

# ---------------------------------------------------------------- fonts
# Freely licensed Debian fonts stand in for the six families the UI names.
set(KL_FONT_PIXEL     "/usr/share/fonts/opentype/unifont/unifont.otf" CACHE FILEPATH "Pixel font (fonts-unifont)")
set(KL_FONT_SANS      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf" CACHE FILEPATH "Body font (fonts-dejavu-core)")
set(KL_FONT_SANS_BOLD "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf" CACHE FILEPATH "Heading font (fonts-dejavu-core)")
set(KL_FONT_CONDENSED_BOLD "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf" CACHE FILEPATH "Title font (fonts-dejavu-core)")
set(KL_FONT_INTER     "/usr/share/fonts/opentype/inter/Inter-Regular.otf" CACHE FILEPATH "Inter Regular (fonts-inter)")
kl_embed_file(kl_font_pixel "${KL_FONT_PIXEL}")
kl_embed_file(kl_font_sans "${KL_FONT_SANS}")
kl_embed_file(kl_font_sans_bold "${KL_FONT_SANS_BOLD}")
kl_embed_file(kl_font_condensed_bold "${KL_FONT_CONDENSED_BOLD}")
kl_embed_file(kl_font_inter "${KL_FONT_INTER}")
set(KL_FONT_CONDENSED "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf" CACHE FILEPATH "Button font (fonts-dejavu-core)")
kl_embed_file(kl_font_condensed "${KL_FONT_CONDENSED}")

# ---------------------------------------------------------------- screenshot tool (scripts/run, bench)
if(CMAKE_CROSSCOMPILING)
  kl_host_tool(kl_xshot ${CMAKE_SOURCE_DIR}/tools/xshot.cpp HOST_ARGS -I/usr/include/stb -lX11 -lstb)
else()
  find_package(X11 REQUIRED)
  kl_host_tool(kl_xshot ${CMAKE_SOURCE_DIR}/tools/xshot.cpp NATIVE_LIBS X11::X11 PkgConfig::STB)
endif()
