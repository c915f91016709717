# Install rules and packages (cpack).
#
# Linux: a .deb with the program in /usr/games (Debian's policy for a package
# of the section games), the desktop entry, the hicolor
# icons, the AppStream metainfo, the font the program uses in
# /usr/share/veyra-online-launcher, and the machine-readable copyright file
# and Debian changelog in /usr/share/doc/veyra-online-launcher
# (scripts/package builds it and checks it, lintian included).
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
  install(TARGETS veyra-launcher RUNTIME DESTINATION games)
  install(FILES resources/linux/${VYO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(DIRECTORY resources/linux/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
  # The release date follows SOURCE_DATE_EPOCH when set (reproducible builds).
  string(TIMESTAMP VYO_RELEASE_DATE "%Y-%m-%d" UTC)
  configure_file(resources/linux/${VYO_APP_ID}.metainfo.xml
    ${CMAKE_BINARY_DIR}/linux/${VYO_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/linux/${VYO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # The font, used where it is: the installed launcher writes nothing at run
  # time (app/EmbeddedFiles.cpp; 7-Zip's library comes from p7zip-full).
  install(FILES resources/fonts/JosefinSans.ttf DESTINATION ${CMAKE_INSTALL_DATADIR}/veyra-online-launcher)

  # Debian's policy: every package has a copyright file (here in the
  # machine-readable format) and a changelog, compressed with gzip -9n (no
  # name or time stamp in it). The version is upstream's with a Debian
  # revision, so the changelog is changelog.Debian.gz.
  set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}")
  set(CPACK_DEBIAN_PACKAGE_RELEASE "1")
  set(vyo_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(vyo_epoch "$ENV{SOURCE_DATE_EPOCH}")
  else()
    string(TIMESTAMP vyo_epoch "%s" UTC)
  endif()
  execute_process(COMMAND date -u -R -d "@${vyo_epoch}" OUTPUT_VARIABLE VYO_CHANGELOG_DATE
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  configure_file(resources/linux/changelog.in ${CMAKE_BINARY_DIR}/linux/changelog @ONLY)
  find_program(VYO_GZIP gzip REQUIRED)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/linux/changelog.Debian.gz
    COMMAND ${VYO_GZIP} -9 -n -c ${CMAKE_BINARY_DIR}/linux/changelog > ${CMAKE_BINARY_DIR}/linux/changelog.Debian.gz
    DEPENDS ${CMAKE_BINARY_DIR}/linux/changelog
    COMMENT "Compressing the Debian changelog")
  # The manual page (section 6, games), compressed the same way.
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/linux/veyra-launcher.6.gz
    COMMAND ${VYO_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/resources/linux/veyra-launcher.6
      > ${CMAKE_BINARY_DIR}/linux/veyra-launcher.6.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/linux/veyra-launcher.6
    COMMENT "Compressing the manual page")
  add_custom_target(vyo_debian_changelog ALL
    DEPENDS ${CMAKE_BINARY_DIR}/linux/changelog.Debian.gz ${CMAKE_BINARY_DIR}/linux/veyra-launcher.6.gz)
  add_dependencies(veyra-launcher vyo_debian_changelog)
  install(FILES resources/linux/copyright ${CMAKE_BINARY_DIR}/linux/changelog.Debian.gz DESTINATION ${vyo_doc_dir})
  install(FILES ${CMAKE_BINARY_DIR}/linux/veyra-launcher.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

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
  # p7zip-full: 7-Zip's library, /usr/lib/p7zip/7z.so, unpacks the archives.
  # libcurl4: loaded by the first request rather than linked
  # (download/CurlLibrary.h), so dpkg-shlibdeps cannot see it.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates, p7zip-full, libcurl4 (>= 7.80)")
  # The game itself runs under Wine, or under Proton through Steam: players
  # of Proton install with --no-install-recommends (README).
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine64 | wine")
  # libproxy reads GNOME's and KDE's proxy settings through these plugins.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libproxy1-plugin-gsettings, libproxy1-plugin-kconfig")
endif()

include(CPack)
