# `cmake --install` copies what the build made.  Run on a build made only in
# part, it would stop at the first file missing and leave part of a tree in
# the prefix.  So every built thing the install copies is named here where
# it is declared (lumora_installed), the target lumora_install_set builds
# them all (tools/setup.sh builds it), and the install checks that each
# exists before it copies anything.

# Targets whose files the install copies, and plain files made by the
# build (a path, then the target that makes it).
function(lumora_installed)
  set_property(GLOBAL APPEND PROPERTY LUMORA_INSTALLED_TARGETS ${ARGN})
endfunction()
function(lumora_installed_file path target)
  set_property(GLOBAL APPEND PROPERTY LUMORA_INSTALLED_FILES ${path})
  set_property(GLOBAL APPEND PROPERTY LUMORA_INSTALLED_TARGETS ${target})
endfunction()

# The check, as the first install rule of the project (before any
# add_subdirectory whose install rules come first otherwise).
set(LUMORA_INSTALL_CHECK_SCRIPT "${CMAKE_BINARY_DIR}/lumora_install_check.cmake")
set(LUMORA_INSTALL_CHECK_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/install_check.cmake.in")
install(CODE "include(\"${LUMORA_INSTALL_CHECK_SCRIPT}\")" ALL_COMPONENTS)

# Once every target is declared: the target that builds the set, and the
# script with the list of files.
function(lumora_install_check_write)
  get_property(targets GLOBAL PROPERTY LUMORA_INSTALLED_TARGETS)
  get_property(files GLOBAL PROPERTY LUMORA_INSTALLED_FILES)
  list(REMOVE_DUPLICATES targets)
  set(built "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "UTILITY")
      list(APPEND built "$<TARGET_FILE:${t}>")
    endif()
  endforeach()
  list(APPEND built ${files})
  add_custom_target(lumora_install_set DEPENDS ${targets})
  set(LUMORA_INSTALL_NEEDED "${built}")
  configure_file(${LUMORA_INSTALL_CHECK_TEMPLATE}
                 ${CMAKE_BINARY_DIR}/lumora_install_check.cmake.gen @ONLY)
  file(GENERATE OUTPUT ${LUMORA_INSTALL_CHECK_SCRIPT}
       INPUT ${CMAKE_BINARY_DIR}/lumora_install_check.cmake.gen)
endfunction()
