# `cpack -G DEB` in the build tree: three Debian packages, under /usr, each of one install
# component: afterglow (the show, cmake/install.cmake), and the kit's library as Debian splits one
# (cmake/kit_install.cmake): libxmkit1 (the shared libraries, named by their SONAME's major
# version, with their shlibs file and ldconfig trigger) and libxmkit-dev (headers, static library,
# pkg-config and CMake package files, the API page and its example). `cpack --config
# CPackSourceConfig.cmake` (or scripts/release.sh, from git) makes the source archive.
set(CPACK_PACKAGE_NAME afterglow)
set(CPACK_PACKAGE_VENDOR "The Afterglow developers")
set(CPACK_PACKAGE_CONTACT "The Afterglow developers <afterglow@users.noreply.invalid>")
# Each package's description: its summary line, then the long text (CPack indents each line).
set(CPACK_PACKAGE_DESCRIPTION
    "real-time audiovisual show in the 1990s tradition\nA demo as they were made for the PC in the 1990s: a 320x200 picture in 256\ncolours, a fixed sequence of scenes in step with tracker music played by its\nown sound kit. With xmrender, which renders XM modules to WAV, and pcxview,\nwhich shows PCX pictures.")
set(CPACK_COMPONENT_AFTERGLOW_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL afterglow)
set(CPACK_DEBIAN_AFTERGLOW_PACKAGE_NAME afterglow)
if(XMKIT_INSTALL)
  list(APPEND CPACK_COMPONENTS_ALL libxmkit1 libxmkit-dev)
  # Each package's folder under /usr/share/doc holds its copyright and changelog, as Debian's do.
  # The changelog is made by the whole build: a tree that built only the libraries installs
  # them without it.
  foreach(package libxmkit1 libxmkit-dev)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
            COMPONENT ${package})
    install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
            COMPONENT ${package} OPTIONAL)
  endforeach()
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/libxmkit1/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME libxmkit1 COMPONENT libxmkit1)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/kit-api.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libxmkit-dev
          COMPONENT libxmkit-dev)
  install(FILES ${CMAKE_SOURCE_DIR}/examples/c/render_wav.c
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libxmkit-dev/examples COMPONENT libxmkit-dev)

  set(CPACK_DEBIAN_LIBXMKIT1_PACKAGE_NAME libxmkit1)
  set(CPACK_DEBIAN_LIBXMKIT1_PACKAGE_SECTION libs)
  set(CPACK_COMPONENT_LIBXMKIT1_DESCRIPTION
      "XM module replayer and mixer library (xmkit)\nxmkit loads FastTracker 2 modules (XM) from a file or from memory and\nrenders them into the caller's buffers as 16-bit or float stereo, with\nseeking, loop counts, module information and sync callbacks; libxmkit-play\nplays a module to the sound device through SDL2.\n.\nThis package holds the shared libraries.")
  # A shlibs file for the programs built against it (only a package with shared libraries gets
  # one), and the ldconfig trigger in place of the maintainer scripts CPack would write to call it.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_LIBXMKIT1_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/libxmkit1/triggers
      ${CMAKE_SOURCE_DIR}/packaging/libxmkit1/postinst ${CMAKE_SOURCE_DIR}/packaging/libxmkit1/postrm)
  set(CPACK_DEBIAN_LIBXMKIT-DEV_PACKAGE_NAME libxmkit-dev)
  set(CPACK_DEBIAN_LIBXMKIT-DEV_PACKAGE_SECTION libdevel)
  set(CPACK_COMPONENT_LIBXMKIT-DEV_DESCRIPTION
      "XM module replayer and mixer library (xmkit), development files\nxmkit loads FastTracker 2 modules (XM) from a file or from memory and\nrenders them into the caller's buffers as 16-bit or float stereo.\n.\nThis package holds the C headers, the static library, the pkg-config\nfiles (xmkit, xmkit-play), the CMake package (find_package(xmkit)) and\nthe API's documentation with a complete example.")
  set(CPACK_COMPONENT_LIBXMKIT-DEV_DEPENDS libxmkit1)
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://afterglow.invalid/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ffmpeg)
set(CPACK_STRIP_FILES ON)
# The same bytes from the same tree: files and folders owned by root with fixed modes, no build
# time inside (the archive's times come from SOURCE_DATE_EPOCH when it is set).
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/release/" "node_modules/")
include(CPack)
