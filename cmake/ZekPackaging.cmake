# Installation layout and the packages: the Debian package (cpack -G DEB) on Linux, a .zip of
# zek-cli.exe and the README (cpack -G ZIP) from the Windows cross-build.
#
# The programs go to bin/, the images the window loads to share/zek/ (the program finds them
# there relative to its own folder, so an unpacked package works from any root), and the desktop
# entry, icon, AppStream data and README where a Debian desktop looks for them.
include(GNUInstallDirs)

if(WIN32)
  # Unpacked anywhere and run from there: the program and the README side by side, under one
  # folder named like the archive.
  install(TARGETS zek-cli RUNTIME DESTINATION . COMPONENT zek)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . COMPONENT zek)
  set(CPACK_PACKAGE_NAME zek-cli)
  set(CPACK_PACKAGE_VENDOR "Brellow")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME zek-cli-${PROJECT_VERSION}-win64)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_GENERATOR ZIP)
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
