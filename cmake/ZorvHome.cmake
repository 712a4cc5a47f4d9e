# Helpers that place deliverables into the build-tree home (<build>/home) and the install prefix.
# Everything placed there hangs off the target `zorv_home`, which test programs depend on.
add_custom_target(zorv_home ALL)

# The home's programs and libraries find the home's libraries relative to themselves, in the
# build's home as in an installed or copied one: never a path into the build folder.

# A program of the installation: built into <home>/bin and installed to bin/.
function(zorv_home_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ZORV_HOME_DIR}/bin"
    BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN/../lib")
  install(TARGETS ${target} RUNTIME DESTINATION bin)
  add_dependencies(zorv_home ${target})
endfunction()

# A shared library of the installation: built into <home>/lib and installed to lib/.
function(zorv_home_library target)
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${ZORV_HOME_DIR}/lib"
    BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} LIBRARY DESTINATION lib)
  add_dependencies(zorv_home ${target})
endfunction()

# Copies data files into the home at build time and installs them under the same folder.
#   zorv_home_files(<target-name> <home-subdir> <file>...)
function(zorv_home_files name subdir)
  set(outputs)
  foreach(f IN LISTS ARGN)
    get_filename_component(base "${f}" NAME)
    set(out "${ZORV_HOME_DIR}/${subdir}/${base}")
    add_custom_command(OUTPUT "${out}"
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "${f}" "${out}"
      DEPENDS "${f}" VERBATIM)
    list(APPEND outputs "${out}")
    install(FILES "${f}" DESTINATION "${subdir}")
  endforeach()
  add_custom_target(${name} ALL DEPENDS ${outputs})
  add_dependencies(zorv_home ${name})
endfunction()
