# Files embedded into the executable at build time (fonts, icon, artwork).
# Each entry: SYMBOL and the installed file it comes from. Nothing binary is committed.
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
