# Install rules and packages (cpack).
#
# Linux: a .deb with the program in /usr/bin, the desktop entry, the hicolor
# icons and the AppStream metainfo (scripts/package builds it and checks it).
# Windows: an NSIS installer that installs for the current player only, under
# %LOCALAPPDATA%\Programs, without administrator rights, with a Start-menu
# entry and an uninstaller (cmake/nsis/NSIS.template.in), and a portable .zip
# that holds just the single veyra-launcher.exe.

include(GNUInstallDirs)

set(VYO_APP_ID "org.veyra_online.Launcher")

set(CPACK_PACKAGE_NAME "veyra-online-launcher")
set(CPACK_PACKAGE_VENDOR "Veyra Online Team")
set(CPACK_PACKAGE_CONTACT "Veyra Online Team <team@veyra-online.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://veyra-online.org")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Installs, updates and starts the Veyra modification of Rome: Total War")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Veyra Online Launcher")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")

if(WIN32)
  install(TARGETS veyra-launcher RUNTIME DESTINATION .)
  include(${CMAKE_CURRENT_LIST_DIR}/PackagingWindows.cmake)
else()
  install(TARGETS veyra-launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES resources/linux/${VYO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(DIRECTORY resources/linux/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
  # The release date follows SOURCE_DATE_EPOCH when set (reproducible builds).
  string(TIMESTAMP VYO_RELEASE_DATE "%Y-%m-%d" UTC)
  configure_file(resources/linux/${VYO_APP_ID}.metainfo.xml
    ${CMAKE_BINARY_DIR}/linux/${VYO_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/linux/${VYO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  set(CPACK_GENERATOR "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION "games")
  # cpack puts the summary first and indents these lines itself.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Finds Rome: Total War in the player's Steam library, downloads and installs
the Veyra modification, REX, the EDU sets and DXVK, keeps them up to date and
starts the game through Wine or Steam's Proton.")
  # The libraries the program links, found by dpkg-shlibdeps (libproxy
  # among them, which reads the desktop's proxy settings).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # libcurl verifies every server against the system's CA certificates;
  # without them no connection can be made. (libsodium is linked
  # statically.)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates")
  # The game itself runs under Wine, or under Proton through Steam.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine64 | wine")
  # libproxy reads GNOME's and KDE's proxy settings through these plugins.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libproxy1-plugin-gsettings, libproxy1-plugin-kconfig")
endif()

include(CPack)
