# What federate projects find in an installation: a CMake package (find_package(zorv)) with one
# imported target per federate library, carrying the include folder of its interface, and a
# pkg-config file per federate library. Included last, so that every library target exists;
# a federate library that is not built (yet) is left out of both.
include(CMakePackageConfigHelpers)

# Enters a library into the export. Its own include folders name the source tree and hold for
# the build only; the library itself is installed by zorv_home_library.
function(zorv_export_library library)
  get_target_property(includes ${library} INTERFACE_INCLUDE_DIRECTORIES)
  if(includes)
    set(build_only)
    foreach(dir IN LISTS includes)
      if(dir MATCHES "^\\$<")
        list(APPEND build_only "${dir}")
      else()
        list(APPEND build_only "$<BUILD_INTERFACE:${dir}>")
      endif()
    endforeach()
    set_target_properties(${library} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${build_only}")
  endif()
  install(TARGETS ${library} EXPORT zorvTargets LIBRARY DESTINATION lib)
endfunction()

# The logical-time libraries the federate libraries load; federates do not link them.
foreach(library IN ITEMS fedclock zorvclock)
  if(TARGET ${library})
    zorv_export_library(${library})
  endif()
endforeach()

set(ZORV_PACKAGE_DESTINATION "lib/cmake/zorv")
# library, include folder of its interface, what its pkg-config file says it is
set(ZORV_FEDERATE_LIBRARIES
  "hlalink\;rti1516e\;IEEE 1516.1-2010 federate interface (namespace rti1516e)"
  "zorvlink\;rti1516\;IEEE 1516-2000 federate interface (namespace rti1516)")

set(ZORV_PACKAGE_LIBRARIES)
foreach(entry IN LISTS ZORV_FEDERATE_LIBRARIES)
  list(GET entry 0 library)
  list(GET entry 1 interface)
  list(GET entry 2 description)
  if(NOT TARGET ${library})
    continue()
  endif()
  list(APPEND ZORV_PACKAGE_LIBRARIES ${library})
  zorv_export_library(${library})
  target_include_directories(${library} INTERFACE "$<INSTALL_INTERFACE:include/${interface}>")

  set(ZORV_PC_LIBRARY ${library})
  set(ZORV_PC_INTERFACE ${interface})
  set(ZORV_PC_DESCRIPTION "${description}")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/package/federate-library.pc.in"
                 "${CMAKE_BINARY_DIR}/package/${library}.pc" @ONLY)
  install(FILES "${CMAKE_BINARY_DIR}/package/${library}.pc" DESTINATION lib/pkgconfig)
endforeach()

install(EXPORT zorvTargets NAMESPACE zorv:: DESTINATION "${ZORV_PACKAGE_DESTINATION}")
configure_package_config_file("${CMAKE_SOURCE_DIR}/cmake/package/zorvConfig.cmake.in"
  "${CMAKE_BINARY_DIR}/package/zorvConfig.cmake"
  INSTALL_DESTINATION "${ZORV_PACKAGE_DESTINATION}")
write_basic_package_version_file("${CMAKE_BINARY_DIR}/package/zorvConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMinorVersion)
install(FILES "${CMAKE_BINARY_DIR}/package/zorvConfig.cmake" "${CMAKE_BINARY_DIR}/package/zorvConfigVersion.cmake"
  DESTINATION "${ZORV_PACKAGE_DESTINATION}")
