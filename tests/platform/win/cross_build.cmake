# cmake -DSOURCE=... -DBINARY=... -DTOOLCHAIN=... -P cross_build.cmake
# Configures and builds the Windows platform tests; fails on any error.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G Ninja -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
  RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "cross configure failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "cross build failed")
endif()
