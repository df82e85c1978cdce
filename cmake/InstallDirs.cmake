# Where `cmake --install` puts things (GNUInstallDirs), and how the installed programs find the
# installed libraries.
# Docs under the Debian package's name, not the project's.
set(CMAKE_INSTALL_DOCDIR "share/doc/vornet" CACHE PATH "Documentation (DATAROOTDIR/doc/vornet)")
include(GNUInstallDirs)

# libvplatform is the programs' and libVornet_lib's shared platform core (one dispatcher for
# both), not a library for others: it goes to a private folder, LIBDIR/vornet, and no -dev link
# points at it. Whatever loads it says where in its RUNPATH.
set(VORNET_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/vornet")
set(VORNET_FULL_PRIVATE_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}/vornet")

# vornet_runpath(<target>): the library path of a program or library that loads ours.
#  - /usr (the Debian packages): libVornet_lib is in the loader's multiarch folder; only the
#    private folder is named, absolute, as Debian allows for a source's own private folder.
#  - any other prefix: $ORIGIN first, so that the build tree and a moved tree run, then the
#    same folders absolute, because a program with a file capability runs in secure-execution
#    mode, where the loader ignores $ORIGIN. The absolute ones are the configured prefix's:
#    configure with the prefix you install to before giving a program the capability.
# The build tree gets the same RUNPATH (BUILD_WITH_INSTALL_RPATH): a build RPATH that CMake
# rewrites at install ends in an empty entry, the current folder. Under /usr, build-time runs
# of the programs (the manual pages) name the build's lib folder in LD_LIBRARY_PATH.
function(vornet_runpath target)
  get_target_property(_type ${target} TYPE)
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(_rp ${VORNET_FULL_PRIVATE_LIBDIR})
  elseif(_type STREQUAL "SHARED_LIBRARY")
    # In the build tree libvplatform is beside it, once installed in the private folder.
    set(_rp "$ORIGIN/vornet" "$ORIGIN" ${VORNET_FULL_PRIVATE_LIBDIR})
  else()
    file(RELATIVE_PATH _rel ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set(_rp "$ORIGIN/${_rel}" "$ORIGIN/${_rel}/vornet" ${CMAKE_INSTALL_FULL_LIBDIR}
            ${VORNET_FULL_PRIVATE_LIBDIR})
  endif()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${_rp}" BUILD_WITH_INSTALL_RPATH ON)
endfunction()

# The shared libraries' SONAME follows the major version; setup and Vornet_lib change together.
set(VORNET_SOVERSION ${PROJECT_VERSION_MAJOR})

# vornet_install_headers(<folder> <header>...): installs headers to include/vornet/<folder>,
# with the project's includes ("link/...", "platform/...") made relative to the installed
# header itself, so that a program needs no -I of ours.
function(vornet_install_headers folder)
  foreach(_h ${ARGN})
    set(_src ${CMAKE_CURRENT_SOURCE_DIR}/${_h})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_src})
    file(READ ${_src} _text)
    string(REGEX REPLACE "#include \"(link|platform)/" "#include \"../\\1/" _text "${_text}")
    set(_out ${CMAKE_BINARY_DIR}/include-installed/vornet/${folder}/${_h})
    file(CONFIGURE OUTPUT ${_out} CONTENT "${_text}" @ONLY)
    install(FILES ${_out} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vornet/${folder})
  endforeach()
endfunction()
