# The Debian package. Its name stays "velmora" for good: an update package
# must carry the same name, or dpkg would install it beside the old one
# instead of over it.
include(GNUInstallDirs)
# Packaging installs what the build made; it never starts a build of its own
# (the package test runs it while other tests run).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS velmora RUNTIME DESTINATION bin)
# The desktop entry registers the "vmra" scheme, so that the browser sign-in's
# hand-back link reaches the client.
install(FILES packaging/velmora.desktop DESTINATION share/applications)
# What Debian asks of every package: the copyright notices (ours and those of
# the npm packages embedded with the UI) and a changelog, gzip-compressed
# without a time stamp so that the same sources give the same package.
set(CPACK_PACKAGE_CONTACT "Velmora <support@velmora.net>")
string(TIMESTAMP VELMORA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
execute_process(
  COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/packaging/changelog
  OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND_ERROR_IS_FATAL ANY)
install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
foreach(_icon "32x32;32x32.png" "128x128;128x128.png" "256x256;128x128@2x.png")
  list(GET _icon 0 _size)
  list(GET _icon 1 _file)
  install(FILES icons/${_file} DESTINATION share/icons/hicolor/${_size}/apps RENAME velmora.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the Velmora anime-streaming service")
# Debian shows the description as written: lines stay under 80 columns.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Watch anime from the Velmora catalogue in a window of its own: browse and"
  "search the catalogue, play episodes in the chosen translation and quality,"
  "and show what you watch in Discord. The interface is in Russian.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${WEBSITE_BASE}")
# Libraries the executable links come from dpkg-shlibdeps; these are what it
# loads at run time or starts: TLS for every request, the H.264/AAC decoder
# for playback, and pkexec for installing updates with administrator rights.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "glib-networking, gstreamer1.0-libav, gstreamer1.0-plugins-good, pkexec")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-plugins-bad")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)

set(VELMORA_DEB ${CMAKE_BINARY_DIR}/package/${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}_amd64.deb)
