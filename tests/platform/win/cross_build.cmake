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
set(signed ${BINARY}/signed)
file(REMOVE_RECURSE ${signed})
if(OPENSSL AND OSSLSIGNCODE)
  file(MAKE_DIRECTORY ${signed})
  foreach(who a b)
    execute_process(
      COMMAND ${OPENSSL} req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Kelvoran Test Publisher ${who}/O=Tests"
              -addext extendedKeyUsage=codeSigning -keyout ${signed}/${who}.key -out ${signed}/${who}.pem
      RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
    if(NOT made EQUAL 0)
      message(FATAL_ERROR "test certificate ${who} not made")
    endif()
  endforeach()
  foreach(pair "a;ref_a" "a;new_a" "b;new_b")
    list(GET pair 0 who)
    list(GET pair 1 name)
    execute_process(
      COMMAND ${OSSLSIGNCODE} sign -certs ${signed}/${who}.pem -key ${signed}/${who}.key -n "Kelvoran Launcher"
              -in ${BINARY}/test_platform_win.exe -out ${signed}/${name}.exe
      RESULT_VARIABLE done OUTPUT_QUIET)
    if(NOT done EQUAL 0)
      message(FATAL_ERROR "signed copy ${name} not made")
    endif()
  endforeach()
else()
  message(STATUS "openssl or osslsigncode missing: no signed copies")
endif()
