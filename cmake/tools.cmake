# The command-line tools morvane-diff, morvane-view and morvane-merge are Tcl scripts that share the library
# tools/lib/morvane-tools.tcl; the viewer's own parts are in tools/view. Each tool is written
# twice: into the build folder, loading the package from there and the library and parts from
# the source folder, so that `build/morvane-diff a b` works without installing; and into tools/
# of the build folder for installing, loading the package from MORVANE_TCL_PKGDIR, the library
# from MORVANE_TOOL_LIBDIR and the viewer's parts from its view/ folder (all taken from the
# install prefix, the folder above bin, when relative). The copies keep the scripts'
# executable mode.
# The first line of each names the Tcl that runs it: tclsh from the PATH for a Tcl 8.6 build;
# for a Tcl 9 build, whose library only Tcl 9 loads, the build's own TCL_TCLSH in the build
# folder and tclsh9.0 from the PATH once installed.
set(MORVANE_TOOLS morvane-diff morvane-view morvane-merge)
if(MORVANE_TCL_MAJOR EQUAL 9)
  set(MORVANE_TOOL_INTERPRETER_BUILD "${TCL_TCLSH}")
  set(MORVANE_TOOL_INTERPRETER_INSTALL "/usr/bin/env tclsh${MORVANE_TCLSH_VERSION}")
else()
  set(MORVANE_TOOL_INTERPRETER_BUILD "/usr/bin/env tclsh")
  set(MORVANE_TOOL_INTERPRETER_INSTALL "/usr/bin/env tclsh")
endif()
set(MORVANE_TOOL_LIBDIR_INSTALL "${CMAKE_INSTALL_DATADIR}/morvane"
    CACHE STRING "Folder of the tools' shared Tcl library, relative to the prefix unless absolute")
foreach(tool ${MORVANE_TOOLS})
  set(MORVANE_TOOL_PKGDIR ${PROJECT_BINARY_DIR})
  set(MORVANE_TOOL_LIBDIR ${PROJECT_SOURCE_DIR}/tools/lib)
  set(MORVANE_TOOL_VIEWDIR ${PROJECT_SOURCE_DIR}/tools/view)
  set(MORVANE_TOOL_INTERPRETER ${MORVANE_TOOL_INTERPRETER_BUILD})
  configure_file(${PROJECT_SOURCE_DIR}/tools/${tool} ${PROJECT_BINARY_DIR}/${tool} @ONLY)
  set(MORVANE_TOOL_PKGDIR ${MORVANE_TCL_PKGDIR})
  set(MORVANE_TOOL_LIBDIR ${MORVANE_TOOL_LIBDIR_INSTALL})
  set(MORVANE_TOOL_VIEWDIR ${MORVANE_TOOL_LIBDIR_INSTALL}/view)
  set(MORVANE_TOOL_INTERPRETER ${MORVANE_TOOL_INTERPRETER_INSTALL})
  configure_file(${PROJECT_SOURCE_DIR}/tools/${tool} ${PROJECT_BINARY_DIR}/tools/${tool} @ONLY)
  install(PROGRAMS ${PROJECT_BINARY_DIR}/tools/${tool} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
file(GLOB MORVANE_TOOL_LIBRARY CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/lib/*.tcl)
install(FILES ${MORVANE_TOOL_LIBRARY} DESTINATION ${MORVANE_TOOL_LIBDIR_INSTALL})
file(GLOB MORVANE_VIEW_PARTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/view/*.tcl)
install(FILES ${MORVANE_VIEW_PARTS} DESTINATION ${MORVANE_TOOL_LIBDIR_INSTALL}/view)
# The bash completion of each tool, made from its option table by tools/completion.tcl and
# installed where bash-completion looks for it under the prefix.
set(MORVANE_COMPLETIONS)
foreach(tool ${MORVANE_TOOLS})
  list(APPEND MORVANE_COMPLETIONS ${PROJECT_BINARY_DIR}/completions/${tool})
endforeach()
file(GLOB MORVANE_VIEW_PARTS_BUILD CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/view/*.tcl)
add_custom_command(OUTPUT ${MORVANE_COMPLETIONS}
    COMMAND ${TCL_TCLSH} ${PROJECT_SOURCE_DIR}/tools/completion.tcl
            ${PROJECT_BINARY_DIR}/completions ${MORVANE_TOOLS}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/completion.tcl ${MORVANE_TOOL_LIBRARY}
            ${MORVANE_VIEW_PARTS_BUILD} ${PROJECT_BINARY_DIR}/morvane-diff
            ${PROJECT_BINARY_DIR}/morvane-merge ${PROJECT_BINARY_DIR}/morvane-view
    COMMENT "Making the bash completion of the tools")
add_custom_target(morvane_completions ALL DEPENDS ${MORVANE_COMPLETIONS})
install(FILES ${MORVANE_COMPLETIONS}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
