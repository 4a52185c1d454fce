# Installs the build tree into a scratch prefix and loads the installed
# package in a plain tclsh, as a user would.  Run with
#   -DBUILD_DIR=... -DPREFIX=... -DTCLSH=... -DSCRIPT=<install_check.tcl>
#   [-DTCLSH_ENV=<VAR=value;...> for tclsh alone]
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${TCLSH_ENV} ${TCLSH} ${SCRIPT} ${PREFIX}
                RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installed package check failed:\n${out}${err}")
endif()
