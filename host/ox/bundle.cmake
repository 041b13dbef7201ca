# The zip for Ox users (scripts/package-windows): the DLL, its Ox header, a sample program and
# a README, in build/mingw/serix-ox-windows.zip.
# (The interpreter and the zip's path are global: the tests check the zip.)
if(DEFINED Python3_EXECUTABLE)
  set(serix_bundle_python ${Python3_EXECUTABLE} CACHE INTERNAL "")
else()
  set(serix_bundle_python /usr/bin/python3 CACHE INTERNAL "")
endif()
set(SERIX_OX_BUNDLE ${CMAKE_BINARY_DIR}/serix-ox-windows.zip CACHE INTERNAL "")
set(serix_bundle_files serix_batch.oxh serix_example.ox README.txt make_bundle.py)
list(TRANSFORM serix_bundle_files PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
add_custom_command(
  OUTPUT ${SERIX_OX_BUNDLE}
  COMMAND ${serix_bundle_python} ${CMAKE_CURRENT_LIST_DIR}/make_bundle.py
          $<TARGET_FILE:serix_batch> ${SERIX_OX_BUNDLE}
  DEPENDS serix_batch ${serix_bundle_files}
  COMMENT "Zip for Ox users: ${SERIX_OX_BUNDLE}"
  VERBATIM)
add_custom_target(ox_bundle ALL DEPENDS ${SERIX_OX_BUNDLE})
