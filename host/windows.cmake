# Windows: the host services come from oxwin.dll through an import library made from our own
# oxwin.def, as the module would be linked against the real host library. Linking against the
# stand-in oxwin built here would hide a service that the module needs but the .def does not
# declare.
set(SERIX_OXWIN_IMPLIB ${CMAKE_CURRENT_BINARY_DIR}/oxwin-services/liboxwin.dll.a)
add_custom_command(
  OUTPUT ${SERIX_OXWIN_IMPLIB}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/oxwin-services
  COMMAND ${SERIX_DLLTOOL} --input-def ${CMAKE_CURRENT_SOURCE_DIR}/oxwin.def
          --dllname oxwin.dll --output-lib ${SERIX_OXWIN_IMPLIB}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/oxwin.def
  COMMENT "Import library of the host services (oxwin.def)"
  VERBATIM)
add_custom_target(oxwin_services_implib DEPENDS ${SERIX_OXWIN_IMPLIB})

add_library(oxwin_services INTERFACE)
target_include_directories(oxwin_services INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/oxwin)
target_link_libraries(oxwin_services INTERFACE ${SERIX_OXWIN_IMPLIB})
add_dependencies(oxwin_services oxwin_services_implib)
