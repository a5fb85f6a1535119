# Run by zek_windows_runtime() (cmake/ZekWindowsRuntime.cmake) after a link: copies the Qt
# runtime beside the program. The lists come joined with "|".
foreach(_var DLLS PLUGINS FONTS)
  string(REPLACE "|" ";" ${_var} "${${_var}}")
endforeach()
file(COPY ${DLLS} DESTINATION ${DEST})
foreach(_plugin ${PLUGINS})
  file(RELATIVE_PATH _rel ${PLUGINS_DIR} ${_plugin})
  get_filename_component(_sub ${_rel} DIRECTORY)
  file(COPY ${_plugin} DESTINATION ${DEST}/${_sub})
endforeach()
file(COPY ${FONTS} DESTINATION ${DEST}/lib/fonts)
