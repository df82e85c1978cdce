# What makes the installed product a desktop tool: desktop entry, icons, AppStream metadata,
# manual pages, completions, docs and the library's development files; debian/ splits them into
# packages.
set(VORNET_APP_ID org.vornet.Setup)
set(_pkg ${PROJECT_SOURCE_DIR}/packaging)

# ---- manual pages: help2man from each program's --help, compressed as Debian wants them ------
# One source: the page is the program's own help, so it cannot fall behind it.
find_program(VORNET_HELP2MAN help2man)
set(_man_programs vornet gatewayd cfgdump)
if(VORNET_GUI)
  list(APPEND _man_programs setup QPing)
endif()
set(_man_name_vornet "command-line access to Norvik GX-410 NAT gateways")
set(_man_mode_vornet verbatim)
set(_man_name_gatewayd "simulated Norvik GX-410 gateways for a virtual LAN")
set(_man_name_cfgdump "print a saved Norvik GX-410 configuration record as text")
set(_man_name_setup "find and configure Norvik GX-410 NAT gateways on the LAN")
set(_man_name_QPing "ping a host and show the output in a window")
if(VORNET_HELP2MAN)
  set(_man_out "")
  foreach(_p ${_man_programs})
    set(_page ${CMAKE_BINARY_DIR}/man/${_p}.1)
    add_custom_command(OUTPUT ${_page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${CMAKE_LIBRARY_OUTPUT_DIRECTORY}
              ${_pkg}/man/make-man $<TARGET_FILE:${_p}> ${_man_name_${_p}} ${_page} ${_pkg}/man/${_p}.h2m ${_man_mode_${_p}}
      COMMAND gzip -9nf ${_page}
      DEPENDS ${_p} ${_pkg}/man/make-man ${_pkg}/man/${_p}.h2m VERBATIM)
    list(APPEND _man_out ${_page}.gz)
  endforeach()
  add_custom_target(vornet_man ALL DEPENDS ${_man_out})
  install(FILES ${_man_out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: no manual pages (Debian: apt-get install help2man)")
endif()

# ---- shell completions for vornet, where each shell looks for them ---------------------------
install(FILES ${_pkg}/completions/vornet.bash RENAME vornet
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${_pkg}/completions/_vornet DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${_pkg}/completions/vornet.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

# ---- docs -----------------------------------------------------------------------------------
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB _docs ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# ---- the library's development files: pkg-config and a CMake package -------------------------
# The installed headers include each other relative to themselves ("../platform/Types.h"), so
# that <vornet/link/Vornet_lib.h> compiles with no -I beyond the system's.
configure_file(${_pkg}/dev/vornet.pc.in ${CMAKE_BINARY_DIR}/packaging/vornet.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/vornet.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
include(CMakePackageConfigHelpers)
configure_package_config_file(${_pkg}/dev/VornetConfig.cmake.in
  ${CMAKE_BINARY_DIR}/packaging/VornetConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Vornet
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/VornetConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/packaging/VornetConfig.cmake
              ${CMAKE_BINARY_DIR}/packaging/VornetConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Vornet)

# ---- where the programs and the library find ours ---------------------------------------------
foreach(_t Vornet_lib vornet setup)
  if(TARGET ${_t})
    vornet_runpath(${_t})
  endif()
endforeach()

# ---- desktop entry, icons, AppStream (the GUI only) -----------------------------------------
if(VORNET_GUI)
  # QPing's entry is hidden from the menu; it names QPing's window (its Wayland app_id).
  install(FILES ${_pkg}/${VORNET_APP_ID}.desktop ${_pkg}/org.vornet.QPing.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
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

# ---- the Debian packages: debian/ (dpkg-buildpackage) -----------------------------------------
# Room for more: the Ansible collection, when it exists, installs here to
# ${CMAKE_INSTALL_DATADIR}/ansible/collections and gets its own package in debian/control.
