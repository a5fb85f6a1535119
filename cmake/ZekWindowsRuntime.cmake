# What a Qt program of the Windows cross tree needs beside it to start: the Qt DLLs, the
# plugins Qt loads from the program's folder (platforms, styles, image formats, TLS), the
# MinGW runtime DLLs the Qt DLLs link (libstdc++, libgcc, winpthread) and, for the offscreen
# platform the tests run on, fonts in lib/fonts. qtbase 6.4 has no windeployqt; this is its
# share for this program. The same list is installed into the packages (cmake/ZekPackaging.cmake).
#
# zek_windows_runtime(<target>) copies it beside the target after each link; files already
# there with the same time stamp are left alone, so a re-link costs nothing.

if(NOT WIN32 OR NOT ZEK_BUILD_QT)
  function(zek_windows_runtime target)
  endfunction()
  return()
endif()

find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network Test)

set(ZEK_QT_DLLS)
foreach(_module Core Gui Widgets Network)
  list(APPEND ZEK_QT_DLLS $<TARGET_FILE:Qt6::${_module}>)
endforeach()
set(ZEK_QT_TEST_DLL $<TARGET_FILE:Qt6::Test>)

get_filename_component(ZEK_QT_PREFIX "${Qt6_DIR}/../../.." ABSOLUTE)
set(ZEK_QT_PLUGINS_DIR ${ZEK_QT_PREFIX}/plugins)
# qdirect2d (a second Windows platform) and the touch input plugin are not used.
set(ZEK_QT_PLUGINS
  platforms/qwindows.dll platforms/qoffscreen.dll platforms/qminimal.dll
  styles/qwindowsvistastyle.dll
  imageformats/qico.dll imageformats/qgif.dll
  tls/qschannelbackend.dll tls/qcertonlybackend.dll)

set(ZEK_MINGW_RUNTIME)
foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
                  OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(_path "${_path}" ABSOLUTE)
  if(NOT EXISTS "${_path}")
    message(FATAL_ERROR "the MinGW runtime ${_dll} is missing (${_path})")
  endif()
  list(APPEND ZEK_MINGW_RUNTIME ${_path})
endforeach()

file(GLOB ZEK_OFFSCREEN_FONTS /usr/share/fonts/truetype/dejavu/DejaVuSans*.ttf)
if(NOT ZEK_OFFSCREEN_FONTS)
  message(FATAL_ERROR "DejaVu fonts are missing (fonts-dejavu-core, scripts/install-deps.sh --windows)")
endif()



function(zek_windows_runtime target)
  set(_plugins)
  foreach(_p ${ZEK_QT_PLUGINS})
    list(APPEND _plugins ${ZEK_QT_PLUGINS_DIR}/${_p})
  endforeach()
  string(REPLACE ";" "|" _dlls "${ZEK_QT_DLLS};${ZEK_QT_TEST_DLL};${ZEK_MINGW_RUNTIME}")
  string(REPLACE ";" "|" _plugins "${_plugins}")
  string(REPLACE ";" "|" _fonts "${ZEK_OFFSCREEN_FONTS}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DDEST=$<TARGET_FILE_DIR:${target}> "-DDLLS=${_dlls}"
            "-DPLUGINS=${_plugins}" -DPLUGINS_DIR=${ZEK_QT_PLUGINS_DIR} "-DFONTS=${_fonts}"
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/zek_windows_runtime_copy.cmake
    VERBATIM)
endfunction()
