# Installs the build tree into a scratch prefix and loads the installed
# package in a plain tclsh, as a user would.  Run with
#   -DBUILD_DIR=... -DPREFIX=... -DTCLSH=... -DSCRIPT=<install_check.tcl>
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc})")
endif()
execute_process(COMMAND ${TCLSH} ${SCRIPT} ${PREFIX} RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installed package check failed:\n${out}${err}")
endif()
