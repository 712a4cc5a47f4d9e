# What federate projects find in a home: a CMake package (find_package(zorv)) with one imported
# target per federate library, carrying the include folder of its interface and the logical-time
# library a federate links with it, and a pkg-config file per federate library. The files name
# everything relative to where they lie, so the build's home (<build>/home) holds them as well as
# an installed or copied home. Included last, so that every library target exists; a federate
# library that is not built is left out of both.
include(CMakePackageConfigHelpers)

set(ZORV_PACKAGE_DESTINATION "lib/cmake/zorv")
set(ZORV_PACKAGE_DIR "${ZORV_HOME_DIR}/${ZORV_PACKAGE_DESTINATION}")
set(ZORV_PKGCONFIG_DIR "${ZORV_HOME_DIR}/lib/pkgconfig")
file(MAKE_DIRECTORY "${ZORV_PACKAGE_DIR}" "${ZORV_PKGCONFIG_DIR}")

# library, include folder of its interface, its logical-time library, what it is. A federate
# that calls LogicalTimeFactoryFactory calls into the time library itself, so it links both.
set(ZORV_FEDERATE_LIBRARIES
  "hlalink\;rti1516e\;fedclock\;IEEE 1516.1-2010 federate interface (namespace rti1516e)"
  "zorvlink\;rti1516\;zorvclock\;IEEE 1516-2000 federate interface (namespace rti1516)")

set(ZORV_PACKAGE_LIBRARIES)
set(ZORV_PACKAGE_TARGETS "")
foreach(entry IN LISTS ZORV_FEDERATE_LIBRARIES)
  list(GET entry 0 library)
  list(GET entry 1 interface)
  list(GET entry 2 clock)
  list(GET entry 3 description)
  if(NOT TARGET ${library} OR NOT TARGET ${clock})
    continue()
  endif()
  list(APPEND ZORV_PACKAGE_LIBRARIES ${library})
  string(APPEND ZORV_PACKAGE_TARGETS
    "zorv_import_library(${clock} ${interface} \"\")\n"
    "zorv_import_library(${library} ${interface} zorv::${clock})\n")

  set(ZORV_PC_LIBRARY ${library})
  set(ZORV_PC_CLOCK ${clock})
  set(ZORV_PC_INTERFACE ${interface})
  set(ZORV_PC_DESCRIPTION "${description}")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/package/federate-library.pc.in"
                 "${ZORV_PKGCONFIG_DIR}/${library}.pc" @ONLY)
  install(FILES "${ZORV_PKGCONFIG_DIR}/${library}.pc" DESTINATION lib/pkgconfig)
endforeach()

configure_file("${CMAKE_SOURCE_DIR}/cmake/package/zorvTargets.cmake.in" "${ZORV_PACKAGE_DIR}/zorvTargets.cmake" @ONLY)
configure_package_config_file("${CMAKE_SOURCE_DIR}/cmake/package/zorvConfig.cmake.in"
  "${ZORV_PACKAGE_DIR}/zorvConfig.cmake"
  INSTALL_DESTINATION "${ZORV_PACKAGE_DESTINATION}")
write_basic_package_version_file("${ZORV_PACKAGE_DIR}/zorvConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMinorVersion)
install(FILES "${ZORV_PACKAGE_DIR}/zorvConfig.cmake" "${ZORV_PACKAGE_DIR}/zorvConfigVersion.cmake"
  "${ZORV_PACKAGE_DIR}/zorvTargets.cmake" DESTINATION "${ZORV_PACKAGE_DESTINATION}")
