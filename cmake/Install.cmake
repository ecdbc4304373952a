# Where an installed Korvanet puts its files, and the Debian package made from them
# (scripts/package). The executable finds help/ and profiles/ in share/korvanet.
include(GNUInstallDirs)

# System paths that systemd and udev read below /lib on Debian; a prefix of its own
# (e.g. /usr/local, a test tree) keeps them below the prefix.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(korvanet_root_lib "/lib")
else()
  set(korvanet_root_lib "${CMAKE_INSTALL_PREFIX}/lib")
endif()
set(korvanet_system_unit_dir "${korvanet_root_lib}/systemd/system")
set(korvanet_user_unit_dir "${CMAKE_INSTALL_PREFIX}/lib/systemd/user")
set(korvanet_udev_rules_dir "${korvanet_root_lib}/udev/rules.d")
set(korvanet_polkit_rules_dir "${CMAKE_INSTALL_FULL_DATADIR}/polkit-1/rules.d")
# Debian names the folder by the package, not by the project.
set(korvanet_doc_dir "${CMAKE_INSTALL_DATAROOTDIR}/doc/korvanet")

set(res ${CMAKE_SOURCE_DIR}/resources)
set(gen ${CMAKE_BINARY_DIR}/installed)
configure_file(${res}/systemd/korvanet.service.in ${gen}/system/korvanet.service @ONLY)
configure_file(${res}/systemd/user/korvanet.service.in ${gen}/user/korvanet.service @ONLY)
configure_file(${res}/man/korvanet.1.in ${gen}/korvanet.1 @ONLY)
configure_file(${res}/debian/changelog.in ${gen}/changelog @ONLY)

install(TARGETS korvanet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET Mp3Forge)
  install(TARGETS Mp3Forge RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(DIRECTORY ${res}/help/ DESTINATION ${CMAKE_INSTALL_DATADIR}/korvanet/help)
install(DIRECTORY ${res}/profiles/ DESTINATION ${CMAKE_INSTALL_DATADIR}/korvanet/profiles
  FILES_MATCHING PATTERN "*.prx")

# Rule files are picked up by their folder, whatever their number.
file(GLOB udev_rules CONFIGURE_DEPENDS ${res}/udev/*.rules)
install(FILES ${udev_rules} DESTINATION ${korvanet_udev_rules_dir})
file(GLOB polkit_rules CONFIGURE_DEPENDS ${res}/polkit/*.rules)
if(polkit_rules)
  install(FILES ${polkit_rules} DESTINATION ${korvanet_polkit_rules_dir})
endif()

install(FILES ${res}/desktop/korvanet.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${res}/icons/korvanet.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The PNG sizes were rendered from korvanet.svg (ffmpeg -width N -height N -i korvanet.svg).
foreach(size 16 32 48 64 128 256)
  install(FILES ${res}/icons/png/korvanet-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME korvanet.png)
endforeach()

install(FILES ${gen}/system/korvanet.service DESTINATION ${korvanet_system_unit_dir})
install(FILES ${gen}/user/korvanet.service DESTINATION ${korvanet_user_unit_dir})

# Debian wants the man page and the changelog compressed, reproducibly (no name, no time).
add_custom_command(OUTPUT ${gen}/korvanet.1.gz ${gen}/changelog.gz
  COMMAND gzip -9nf -k ${gen}/korvanet.1 ${gen}/changelog
  DEPENDS ${gen}/korvanet.1 ${gen}/changelog)
add_custom_target(installed_docs ALL DEPENDS ${gen}/korvanet.1.gz ${gen}/changelog.gz)
install(FILES ${gen}/korvanet.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${gen}/changelog.gz ${res}/debian/copyright DESTINATION ${korvanet_doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvanet)
set(CPACK_PACKAGE_VENDOR "The Korvanet developers")
set(CPACK_PACKAGE_CONTACT "Korvanet developers <korvanet@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "home radio server for USB AM/FM radio receivers")
set(CPACK_PACKAGE_DESCRIPTION
  "Korvanet tunes a USB AM/FM radio receiver, encodes its audio live and streams\nit over HTTP, serves password-protected web pages to change station, edit\npresets, book timer recordings and fetch recorded files, and records on\nschedule. It runs as a desktop program with a player window or as a\nheadless system service.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the libraries: the account tools of the post-install step, Japanese glyphs
# for the windows.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, fonts-vlgothic | fonts-japanese-gothic")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${res}/debian/postinst ${res}/debian/prerm ${res}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# The units and the udev rule have absolute destinations: they must land in the
# package's staging tree, never in this machine's /lib.
set(CPACK_SET_DESTDIR ON)
include(CPack)
