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

# Copies of the test binary signed by two throw-away publishers, for the update
# signature tests; without the tools those tests are skipped.
find_program(OPENSSL openssl)
find_program(OSSLSIGNCODE osslsigncode)
if(OPENSSL AND OSSLSIGNCODE)
  set(INPUT ${BINARY}/test_platform_win.exe)
  set(OUTPUT ${BINARY}/signed)
  include(${CMAKE_CURRENT_LIST_DIR}/../sign_copies.cmake)
else()
  file(REMOVE_RECURSE ${BINARY}/signed)
  message(STATUS "openssl or osslsigncode missing: no signed copies")
endif()
