# cmake -DOPENSSL=... -DOSSLSIGNCODE=... -DINPUT=<program.exe> -DOUTPUT=<folder> -P sign_copies.cmake
# Two throw-away code-signing publishers (a, b) and three signed copies of the
# program: ref_a and new_a by a, new_b by b.
file(REMOVE_RECURSE ${OUTPUT})
file(MAKE_DIRECTORY ${OUTPUT})
foreach(who a b)
  execute_process(
    COMMAND ${OPENSSL} req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Kelvoran Test Publisher ${who}/O=Tests"
            -addext extendedKeyUsage=codeSigning -keyout ${OUTPUT}/${who}.key -out ${OUTPUT}/${who}.pem
    RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "test certificate ${who} not made")
  endif()
endforeach()
foreach(pair "a;ref_a" "a;new_a" "b;new_b")
  list(GET pair 0 who)
  list(GET pair 1 name)
  execute_process(
    COMMAND ${OSSLSIGNCODE} sign -certs ${OUTPUT}/${who}.pem -key ${OUTPUT}/${who}.key -n "Kelvoran Launcher"
            -in ${INPUT} -out ${OUTPUT}/${name}.exe
    RESULT_VARIABLE done OUTPUT_QUIET)
  if(NOT done EQUAL 0)
    message(FATAL_ERROR "signed copy ${name} not made")
  endif()
endforeach()
