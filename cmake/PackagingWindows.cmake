# The Windows packages' cpack settings (included by cmake/Packaging.cmake for
# the Windows build, and by tests/package/nsis for the check on Linux).
#
# NSIS: the project's own template (cmake/nsis/NSIS.template.in) replaces
# CPack's, which asks for administrator rights and writes to HKLM. The
# installer runs as the player (RequestExecutionLevel user), installs into
# %LOCALAPPDATA%\Programs\Veyra Online Launcher, adds a Start-menu entry and
# an uninstaller, and registers the uninstaller under HKCU.
# ZIP: the portable package, veyra-launcher.exe alone at the archive's top.

set(CPACK_GENERATOR "NSIS;ZIP")
set(CPACK_PACKAGE_FILE_NAME "veyra-online-launcher-${CPACK_PACKAGE_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)

list(PREPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}/nsis")
set(CPACK_NSIS_PACKAGE_NAME "Veyra Online Launcher")
set(CPACK_NSIS_DISPLAY_NAME "Veyra Online Launcher")
set(CPACK_NSIS_INSTALL_ROOT "$LOCALAPPDATA\\\\Programs")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "org.veyra_online.Launcher")
set(CPACK_VYO_PROGRAM_FILE "veyra-launcher.exe")
set(CPACK_NSIS_URL_INFO_ABOUT "${CPACK_PACKAGE_HOMEPAGE_URL}")
