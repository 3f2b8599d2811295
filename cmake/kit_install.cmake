# Installing xmkit, in two components as Debian splits a library: "libxmkit1", the shared
# libraries a program needs to run, and "libxmkit-dev", what building against them needs: the
# headers in include/xmkit/, the static library, the libraries' unversioned names, xmkit.pc (and
# xmkit-play.pc), and the CMake package xmkit with its imported targets xmkit::xmkit (shared),
# xmkit::xmkit_static and xmkit::play.
include(CMakePackageConfigHelpers)
set(xmkit_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/xmkit)
set(xmkit_installed xmkit xmkit_static)
if(TARGET xmkit_play)
  list(APPEND xmkit_installed xmkit_play)
endif()
install(TARGETS ${xmkit_installed} EXPORT xmkitTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libxmkit1 NAMELINK_COMPONENT libxmkit-dev
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libxmkit-dev
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT libxmkit1
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${xmkit_public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/xmkit COMPONENT libxmkit-dev)
install(EXPORT xmkitTargets NAMESPACE xmkit:: DESTINATION ${xmkit_cmake_dir} COMPONENT libxmkit-dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/xmkit/xmkitConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/xmkitConfig.cmake INSTALL_DESTINATION ${xmkit_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/xmkitConfigVersion.cmake
  VERSION ${XMKIT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/xmkitConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/xmkitConfigVersion.cmake
        DESTINATION ${xmkit_cmake_dir} COMPONENT libxmkit-dev)

# pkg-config: the prefix is worked out from where the file lies, so a moved install still works.
string(REGEX REPLACE "[^/]+" ".." xmkit_pc_up ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(xmkit_pc_prefix "\${pcfiledir}/${xmkit_pc_up}")
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(xmkit_pc_prefix ${CMAKE_INSTALL_PREFIX})
endif()
foreach(pc xmkit xmkit-play)
  if(pc STREQUAL xmkit-play AND NOT TARGET xmkit_play)
    continue()
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/xmkit/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT libxmkit-dev)
endforeach()
