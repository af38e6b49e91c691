# Programs the build machine runs: the artwork generator during the build, the
# screenshot tool for scripts and tests. A cross build cannot run what its own
# compiler makes, so there they are compiled with the build machine's compiler.
#   kl_host_tool(NAME SOURCE NATIVE_LIBS <targets...> HOST_ARGS <compiler args...>)
# Sets ${NAME}_COMMAND to the program to run (a target name or the host program's path).
function(kl_host_tool NAME SOURCE)
  cmake_parse_arguments(ARG "" "" "NATIVE_LIBS;HOST_ARGS" ${ARGN})
  if(NOT CMAKE_CROSSCOMPILING)
    add_executable(${NAME} ${SOURCE})
    target_link_libraries(${NAME} PRIVATE ${ARG_NATIVE_LIBS})
    set(${NAME}_COMMAND ${NAME} PARENT_SCOPE)
    return()
  endif()
  find_program(KL_HOST_CXX NAMES g++ c++ NO_CMAKE_FIND_ROOT_PATH)
  if(NOT KL_HOST_CXX)
    message(FATAL_ERROR "No C++ compiler for the build machine (g++) to make ${NAME}")
  endif()
  set(out "${CMAKE_BINARY_DIR}/host/${NAME}")
  add_custom_command(OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/host"
    COMMAND "${KL_HOST_CXX}" -std=c++23 -O2 -w -o "${out}" "${SOURCE}" ${ARG_HOST_ARGS}
    DEPENDS "${SOURCE}" VERBATIM)
  add_custom_target(${NAME} ALL DEPENDS "${out}")
  set(${NAME}_COMMAND "${out}" PARENT_SCOPE)
endfunction()
