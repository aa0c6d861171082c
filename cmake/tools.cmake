# The command-line tools morvane-diff and morvane-view are Tcl scripts. Each is written twice:
# into the build folder, loading the package from there, so that `build/morvane-diff a b` works
# without installing; and into tools/ of the build folder for installing, loading the package
# from MORVANE_TCL_PKGDIR (taken from the install prefix, the folder above bin, when relative).
# The copies keep the scripts' executable mode. The viewer's parts (tools/view) are read from
# the source folder by the build folder's copy, and installed into share/morvane/view for the
# installed one.
set(MORVANE_TOOLS morvane-diff morvane-view)
set(MORVANE_VIEW_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/morvane/view)
foreach(tool ${MORVANE_TOOLS})
  set(MORVANE_TOOL_PKGDIR ${PROJECT_BINARY_DIR})
  set(MORVANE_TOOL_VIEWDIR ${PROJECT_SOURCE_DIR}/tools/view)
  configure_file(${PROJECT_SOURCE_DIR}/tools/${tool} ${PROJECT_BINARY_DIR}/${tool} @ONLY)
  set(MORVANE_TOOL_PKGDIR ${MORVANE_TCL_PKGDIR})
  set(MORVANE_TOOL_VIEWDIR ${MORVANE_VIEW_INSTALL_DIR})
  configure_file(${PROJECT_SOURCE_DIR}/tools/${tool} ${PROJECT_BINARY_DIR}/tools/${tool} @ONLY)
  install(PROGRAMS ${PROJECT_BINARY_DIR}/tools/${tool} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
file(GLOB MORVANE_VIEW_PARTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/view/*.tcl)
install(FILES ${MORVANE_VIEW_PARTS} DESTINATION ${MORVANE_VIEW_INSTALL_DIR})
