# What `cmake --install` puts under the prefix for the show (component "afterglow", which the .deb
# holds; the kit's library is cmake/kit_install.cmake's components "libxmkit1" and "libxmkit-dev"): the three programs,
# the generated data set where the installed program looks for it (../share/afterglow/data from
# its own folder), man pages made from the programs' --help, the desktop entry with its icons,
# the AppStream metainfo, and the README and licence.
include(GNUInstallDirs)

install(TARGETS afterglow xmrender pcxview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT afterglow)
install(DIRECTORY ${CMAKE_BINARY_DIR}/data DESTINATION ${CMAKE_INSTALL_DATADIR}/afterglow COMPONENT afterglow
        PATTERN .stamp EXCLUDE)
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor COMPONENT afterglow)

# Each program's man page, from its --help at build time, compressed as Debian keeps them (gzip
# -n: no name or time inside, so the same bytes each build).
set(demo_man_what_afterglow "real-time audiovisual show in the 1990s tradition")
set(demo_man_what_xmrender "play an XM module, or render it to a WAV file, with the show's sound kit")
set(demo_man_what_pcxview "show PCX pictures or convert one to PNG")
set(man_pages)
foreach(program afterglow xmrender pcxview)
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program}
            "-DWHAT=${demo_man_what_${program}}" -DOUT=${page} -P ${CMAKE_SOURCE_DIR}/cmake/man_page.cmake
    COMMAND gzip -9nf ${page}
    DEPENDS ${program} ${CMAKE_SOURCE_DIR}/cmake/man_page.cmake
    COMMENT "Writing the man page of ${program}" VERBATIM)
  list(APPEND man_pages ${page}.gz)
endforeach()
# The changelog, as Debian keeps it beside the licence.
set(changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(man_pages ALL DEPENDS ${man_pages} ${changelog})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT afterglow)

install(FILES ${CMAKE_SOURCE_DIR}/packaging/afterglow.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT afterglow)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/afterglow.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT afterglow)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/packaging/copyright
              ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT afterglow)
