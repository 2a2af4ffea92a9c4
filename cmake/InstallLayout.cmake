# Where `cmake --install` puts Telora (the same for every prefix, and for the Debian package):
#   bin/                          Telora and flashhelper
#   lib/<multiarch>/telora/       npteloraplugin.so and libplayer.so, private to the package
#   share/applications, share/icons/hicolor, share/metainfo, share/man/man1
# The installed Telora finds its plug-ins through a path relative to the program and a run
# path ($ORIGIN/...) of the same folder; the build tree keeps everything in build/bin.
include(GNUInstallDirs)

if(CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_LIBDIR STREQUAL "lib")
    set(telora_default_pkglibdir "lib/${CMAKE_LIBRARY_ARCHITECTURE}/telora")
else()
    set(telora_default_pkglibdir "${CMAKE_INSTALL_LIBDIR}/telora")
endif()
set(TELORA_INSTALL_PKGLIBDIR "${telora_default_pkglibdir}" CACHE STRING
    "Folder below the prefix for the plug-in and the player library")

# The package's private folder as seen from the installed program, e.g.
# "../lib/x86_64-linux-gnu/telora".
file(RELATIVE_PATH TELORA_PKGLIBDIR_FROM_PROGRAM
    "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${TELORA_INSTALL_PKGLIBDIR}")

# The name of the desktop entry, the icons and the AppStream component (reverse DNS of the
# service's domain); the program names its windows' desktop file by it.
set(TELORA_DESKTOP_ID "example.telora.Telora")
