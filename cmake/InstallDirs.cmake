# Where `cmake --install` puts things (GNUInstallDirs), and how the installed programs find the
# installed libraries.
# Docs under the Debian package's name, not the project's.
set(CMAKE_INSTALL_DOCDIR "share/doc/vornet" CACHE PATH "Documentation (DATAROOTDIR/doc/vornet)")
include(GNUInstallDirs)

# Installed under /usr (the Debian package), the libraries land in the multiarch libdir that
# the loader searches anyway, and Debian wants no RPATH. Under any other prefix (/usr/local,
# $HOME/.local, /opt/...) the programs find them relative to their own folder, so the tree
# can be moved.
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  file(RELATIVE_PATH _vornet_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set(CMAKE_INSTALL_RPATH "$ORIGIN/${_vornet_bin_to_lib}")
endif()

# The shared libraries' SONAME follows the major version; setup and Vornet_lib change together.
set(VORNET_SOVERSION ${PROJECT_VERSION_MAJOR})
