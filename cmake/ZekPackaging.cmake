# Installation layout and the packages: the Debian package (cpack -G DEB) on Linux; from the
# Windows cross-build the .zip of zek-cli.exe, the .zip of the window and its installer.
#
# The programs go to bin/, the images the window loads to share/zek/ (the program finds them
# there relative to its own folder, so an unpacked package works from any root), and the desktop
# entry, icon, AppStream data and README where a Debian desktop looks for them.
include(GNUInstallDirs)

if(WIN32)
  # Three packages from the cross tree, each unpacked or installed anywhere and run from there
  # (the programs, the README and the Qt runtime side by side, in one folder):
  #   zek-cli-<version>-win64.zip   zek-cli.exe and the README (component cli; no DLLs)
  #   zek-<version>-win64.zip       zek.exe as well, with its images, the Qt DLLs and plugins
  #                                 and the MinGW runtime (component window)
  #   zek-<version>-setup.exe       the same as an installer (NSIS): Start-menu entry, icon,
  #                                 uninstaller
  # scripts/package-windows.sh makes all three; `cpack -D ZEK_PACKAGE=cli` the first alone.
  install(TARGETS zek-cli RUNTIME DESTINATION . COMPONENT cli)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . COMPONENT cli)
  if(ZEK_BUILD_QT)
    include(ZekWindowsRuntime)
    install(TARGETS zek RUNTIME DESTINATION . COMPONENT window)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/Images DESTINATION . COMPONENT window)
    install(FILES ${ZEK_QT_DLLS} ${ZEK_MINGW_RUNTIME} DESTINATION . COMPONENT window)
    foreach(_plugin ${ZEK_QT_PLUGINS})
      get_filename_component(_sub ${_plugin} DIRECTORY)
      install(FILES ${ZEK_QT_PLUGINS_DIR}/${_plugin} DESTINATION ${_sub} COMPONENT window)
    endforeach()
  endif()
  set(CPACK_PACKAGE_NAME zek)
  set(CPACK_PACKAGE_VENDOR "Brellow")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "Downloads the sessions of AiM MyChron dashes and UNIGO ONE lap timers over Wi-Fi")
  set(CPACK_PACKAGE_FILE_NAME zek-${PROJECT_VERSION}-win64)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_GENERATOR ZIP)
  # The installer: into "Program Files\Trakfetch", a Start-menu entry for the window, the
  # program's icon on the installer, its uninstaller and Apps & Features.
  # A 64-bit installer for 64-bit programs (Debian's NSIS has the amd64 stubs): it runs where a
  # 32-bit one cannot (a Wine without its 32-bit half) and installs into the 64-bit folder.
  # makensis takes the target from packaging/windows/nsisconf.nsh, which
  # scripts/package-windows.sh names with NSISCONFDIR (CPack cannot pass makensis an argument
  # with a space in it).
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  set(CPACK_PACKAGE_INSTALL_DIRECTORY "Trakfetch")
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Trakfetch")
  set(CPACK_NSIS_PACKAGE_NAME "Trakfetch")
  set(CPACK_NSIS_DISPLAY_NAME "Trakfetch ${PROJECT_VERSION}")
  set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/resources/Images/app_icon.ico)
  set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/resources/Images/app_icon.ico)
  set(CPACK_NSIS_INSTALLED_ICON_NAME zek.exe)
  set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
  set(CPACK_PACKAGE_EXECUTABLES zek "Trakfetch")
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
  # The installer's first page shows this file; the product has no licence text of its own.
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/README.md)
  # Read by cpack for each package it makes: the installer's name, and the zek-cli .zip.
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/ZekCPackPackages.cmake)
  file(WRITE ${PROJECT_BINARY_DIR}/ZekCPackPackages.cmake "
if(CPACK_GENERATOR STREQUAL \"NSIS\")
  set(CPACK_PACKAGE_FILE_NAME zek-${PROJECT_VERSION}-setup)
endif()
if(ZEK_PACKAGE STREQUAL \"cli\")
  set(CPACK_PACKAGE_NAME zek-cli)
  set(CPACK_PACKAGE_FILE_NAME zek-cli-${PROJECT_VERSION}-win64)
  set(CPACK_INSTALL_CMAKE_PROJECTS \"${PROJECT_BINARY_DIR};zek;cli;/\")
endif()
")
  # The cross tree builds only what the Windows stage names (not every target compiles for
  # Windows): packaging must not build "all" first.
  set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
  include(CPack)
  return()
endif()

install(TARGETS zek-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT zek)
if(ZEK_BUILD_QT)
  install(TARGETS zek RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT zek)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/Images
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zek COMPONENT zek)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/com.brellow.zek.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT zek)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/com.brellow.zek.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT zek)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/Images/app_icon.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
          RENAME com.brellow.zek.png COMPONENT zek)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT zek)

set(CPACK_PACKAGE_NAME zek)
set(CPACK_PACKAGE_VENDOR "Brellow")
set(CPACK_PACKAGE_CONTACT "Brellow <support@brellow.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Downloads the sessions of AiM MyChron dashes and UNIGO ONE lap timers over Wi-Fi")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://brellow.com/zek/")
# gzip keeps the package step quick; the size difference to xz is small next to Qt's own.
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_GENERATOR DEB)
include(CPack)
