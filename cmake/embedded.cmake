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

# Same for a file that a build-time generator writes:
#   kl_embed_generated(SYMBOL OUTPUT_FILE GENERATOR_TARGET [ARGS...])
# runs `GENERATOR_TARGET OUTPUT_FILE ARGS...` and embeds OUTPUT_FILE.
function(kl_embed_generated SYMBOL FILE GENERATOR)
  set(out "${CMAKE_BINARY_DIR}/generated/${SYMBOL}.cpp")
  add_custom_command(OUTPUT "${FILE}"
    COMMAND ${GENERATOR} "${FILE}" ${ARGN}
    DEPENDS ${GENERATOR} VERBATIM)
  add_custom_command(OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -DIN=${FILE} -DOUT=${out} -DSYMBOL=${SYMBOL}
            -P "${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake"
    DEPENDS "${FILE}" "${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake" VERBATIM)
  set(KL_EMBEDDED_SOURCES ${KL_EMBEDDED_SOURCES} "${out}" PARENT_SCOPE)
endfunction()

# ---------------------------------------------------------------- window icon
add_executable(kl_icon_gen ${CMAKE_SOURCE_DIR}/tools/icon_gen.cpp)
target_link_libraries(kl_icon_gen PRIVATE PkgConfig::STB)
kl_embed_generated(kl_window_icon_png "${CMAKE_BINARY_DIR}/generated/window_icon.png" kl_icon_gen)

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
find_package(X11 REQUIRED)
add_executable(kl_xshot ${CMAKE_SOURCE_DIR}/tools/xshot.cpp)
target_link_libraries(kl_xshot PRIVATE X11::X11 PkgConfig::STB)
