# `cpack -G DEB` in the build tree: a Debian package of what cmake/install.cmake installs for the
# show (its component "afterglow"), under /usr. The kit's library (component "xmkit": shared
# libraries, headers) is not in it: a library belongs in packages of its own (libxmkit1,
# libxmkit-dev), with their sonames and ldconfig triggers. `cpack --config CPackSourceConfig.cmake` (or scripts/release.sh, from git) makes the
# source archive.
set(CPACK_PACKAGE_NAME afterglow)
set(CPACK_PACKAGE_VENDOR "The Afterglow developers")
set(CPACK_PACKAGE_CONTACT "The Afterglow developers <afterglow@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time audiovisual show in the 1990s tradition")
set(CPACK_PACKAGE_DESCRIPTION
    "A demo as they were made for the PC in the 1990s: a 320x200 picture in 256\ncolours, a fixed sequence of scenes in step with tracker music played by its\nown sound kit. With xmrender, which renders XM modules to WAV, and pcxview,\nwhich shows PCX pictures.")
# A component's package takes its long description from here (CPack indents each line).
set(CPACK_COMPONENT_AFTERGLOW_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL afterglow)
set(CPACK_DEBIAN_AFTERGLOW_PACKAGE_NAME afterglow)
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
