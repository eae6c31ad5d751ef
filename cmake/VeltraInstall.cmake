# What `cmake --install` puts under the prefix: the public header, libveltra.so with its SONAME
# links, a pkg-config file and a CMake package (veltra::veltra). The static component libraries,
# tests, benchmarks and examples stay in the build tree.
include(CMakePackageConfigHelpers)

# The header carries the version for C hosts; it must be the project's.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/veltra.h header_version REGEX "^#define VELTRA_VERSION_STRING ")
if(NOT header_version MATCHES "\"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "include/veltra.h says ${header_version}, the project is ${PROJECT_VERSION}")
endif()

set(VELTRA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/veltra)

# The library is also a program (started, it prints its version), so it keeps its execute bit
# where the platform would drop it from shared libraries (Debian).
set(CMAKE_INSTALL_SO_NO_EXE OFF)
install(TARGETS veltra EXPORT veltraTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/veltra.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT veltraTargets NAMESPACE veltra:: DESTINATION ${VELTRA_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/veltraConfig.cmake.in
  ${PROJECT_BINARY_DIR}/veltraConfig.cmake INSTALL_DESTINATION ${VELTRA_CMAKE_DIR})
# Hosts built against 1.x keep working with every later 1.y: the SONAME is libveltra.so.1.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/veltraConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/veltraConfig.cmake ${PROJECT_BINARY_DIR}/veltraConfigVersion.cmake
  DESTINATION ${VELTRA_CMAKE_DIR})

# The prefix is known only when installing (`cmake --install build --prefix P`), so veltra.pc is
# finished then: everything but the prefix is filled in now, the prefix by the install step.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(VELTRA_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(VELTRA_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(VELTRA_PC_PREFIX "@VELTRA_PC_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/veltra.pc.in ${PROJECT_BINARY_DIR}/veltra.pc.in @ONLY)
# The filled-in file is kept per prefix, so that installs to two prefixes at once from one build
# tree do not write the same file.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(veltra_pc_destination "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
else()
  set(veltra_pc_destination "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
install(CODE "
  set(VELTRA_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  string(SHA1 veltra_pc_key \"\${CMAKE_INSTALL_PREFIX}\")
  set(veltra_pc \"${PROJECT_BINARY_DIR}/pkgconfig/\${veltra_pc_key}/veltra.pc\")
  configure_file(\"${PROJECT_BINARY_DIR}/veltra.pc.in\" \"\${veltra_pc}\" @ONLY)
  file(INSTALL DESTINATION \"${veltra_pc_destination}\" TYPE FILE FILES \"\${veltra_pc}\")
")
