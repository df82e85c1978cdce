# What makes the installed product a desktop tool: desktop entry, icons, AppStream metadata,
# manual pages and docs; and the Debian package that carries it all (cpack -G DEB).
set(VORNET_APP_ID org.vornet.Setup)
set(_pkg ${PROJECT_SOURCE_DIR}/packaging)

# ---- manual pages, compressed as Debian wants them ------------------------------------------
set(_man_pages setup.1 vornet.1 gatewayd.1 cfgdump.1)
if(VORNET_GUI)
  list(APPEND _man_pages QPing.1)
endif()
set(_man_out "")
foreach(_m ${_man_pages})
  set(_gz ${CMAKE_BINARY_DIR}/man/${_m}.gz)
  add_custom_command(OUTPUT ${_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9n -c ${_pkg}/man/${_m} > ${_gz}
    DEPENDS ${_pkg}/man/${_m} VERBATIM)
  list(APPEND _man_out ${_gz})
endforeach()
add_custom_target(vornet_man ALL DEPENDS ${_man_out})
install(FILES ${_man_out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# ---- docs -----------------------------------------------------------------------------------
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${_pkg}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB _docs ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# A native package (no Debian revision): changelog.gz, not changelog.Debian.gz.
set(_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9n -c ${_pkg}/debian/changelog > ${_changelog}
  DEPENDS ${_pkg}/debian/changelog VERBATIM)
add_custom_target(vornet_changelog ALL DEPENDS ${_changelog})
install(FILES ${_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ---- desktop entry, icons, AppStream (the GUI only) -----------------------------------------
if(VORNET_GUI)
  install(FILES ${_pkg}/${VORNET_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${_pkg}/${VORNET_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${_pkg}/icons/${VORNET_APP_ID}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

  # The PNGs come from the program's own painting, run offscreen at build time.
  add_executable(vornet-write-icons ${_pkg}/icons/WriteIcons.cpp)
  target_link_libraries(vornet-write-icons PRIVATE vapp)
  set_target_properties(vornet-write-icons PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
  set(_icon_sizes 16 22 24 32 48 64 128 256)
  set(_icon_dir ${CMAKE_BINARY_DIR}/packaging/icons)
  set(_icon_pngs "")
  foreach(_s ${_icon_sizes})
    list(APPEND _icon_pngs ${_icon_dir}/${_s}x${_s}/apps/${VORNET_APP_ID}.png)
  endforeach()
  add_custom_command(OUTPUT ${_icon_pngs}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:vornet-write-icons> ${_icon_dir} ${VORNET_APP_ID} ${_icon_sizes}
    DEPENDS vornet-write-icons VERBATIM)
  add_custom_target(vornet_icons ALL DEPENDS ${_icon_pngs})
  install(DIRECTORY ${_icon_dir}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
endif()

# ---- the Debian package ---------------------------------------------------------------------
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Debian package: configure with -DCMAKE_INSTALL_PREFIX=/usr before cpack -G DEB")
endif()
configure_file(${_pkg}/debian/postinst.in ${CMAKE_BINARY_DIR}/packaging/debian/postinst
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE @ONLY)
configure_file(${_pkg}/debian/prerm.in ${CMAKE_BINARY_DIR}/packaging/debian/prerm
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE @ONLY)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vornet developers")
set(CPACK_PACKAGE_CONTACT "Vornet developers <vornet-devel@lists.vornet.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration utility for Norvik GX-410 NAT gateways")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vornet.org/")
# The synopsis comes from the summary above; this is the long text under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "setup finds the gateways on the LAN by UDP broadcast, reads and edits a\n\
gateway's whole configuration, restores factory settings, shows the WAN\n\
status, lists LAN users and NAT sessions and upgrades the firmware over\n\
TFTP. vornet does discovery and the user list from a shell, cfgdump prints\n\
a saved configuration record, QPing pings the selected gateway and\n\
gatewayd simulates gateways for tests and demos.")
# libcap2-bin for the setcap in postinst; ping for QPing.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "iputils-ping")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Our own libraries are in the package; dpkg-shlibdeps finds them in the build tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/packaging/debian/postinst ${CMAKE_BINARY_DIR}/packaging/debian/prerm
    ${_pkg}/debian/postrm ${_pkg}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
