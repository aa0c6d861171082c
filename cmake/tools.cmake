# The command-line tools morvane-diff and morvane-view are Tcl scripts. Each is written twice:
# into the build folder, loading the package from there, so that `build/morvane-diff a b` works
# without installing; and into tools/ of the build folder for installing, loading the package
# from MORVANE_TCL_PKGDIR (taken from the install prefix, the folder above bin, when relative).
# The copies keep the scripts' executable mode.
set(MORVANE_TOOLS morvane-diff morvane-view)
foreach(tool ${MORVANE_TOOLS})
  set(MORVANE_TOOL_PKGDIR ${PROJECT_BINARY_DIR})
  configure_file(${PROJECT_SOURCE_DIR}/tools/${tool} ${PROJECT_BINARY_DIR}/${tool} @ONLY)
  set(MORVANE_TOOL_PKGDIR ${MORVANE_TCL_PKGDIR})
  configure_file(${PROJECT_SOURCE_DIR}/tools/${tool} ${PROJECT_BINARY_DIR}/tools/${tool} @ONLY)
  install(PROGRAMS ${PROJECT_BINARY_DIR}/tools/${tool} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
