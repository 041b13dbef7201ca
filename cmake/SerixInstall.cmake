# What `cmake --install <build> --prefix P` puts under P, and nothing outside it:
#
#   P/include/serix/          the public headers (C: serix.h; C++: serix_plan.hpp), with the
#                             generated serix_version.h
#   P/lib/libserix.a          the engine
#   P/lib/libserix.so*        the same as a shared library (not on Windows)
#   P/lib/cmake/serix/        the CMake package: find_package(serix) gives serix::engine (static)
#                             and serix::shared
#   P/lib/pkgconfig/serix.pc  the same for pkg-config (static: the C++ runtime is listed)
#   P/bin/serix               the command line (with SERIX_BUILD_TOOLS)
#   P/lib/python3.X/site-packages/serix/      the Python package (with SERIX_BUILD_PYTHON)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(SERIX_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/serix" CACHE STRING
    "Where the CMake package of serix is installed (relative: under the prefix)")

install(DIRECTORY ${PROJECT_SOURCE_DIR}/engine/include/serix
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/include/serix/serix_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/serix COMPONENT development)
set(serix_installed_libraries serix_engine)
if(TARGET serix_shared)
  list(APPEND serix_installed_libraries serix_shared)
endif()
install(TARGETS ${serix_installed_libraries} EXPORT serixTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                NAMELINK_COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(EXPORT serixTargets NAMESPACE serix:: FILE serixTargets.cmake
        DESTINATION ${SERIX_INSTALL_CMAKEDIR} COMPONENT development)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/serixConfig.cmake.in
  ${PROJECT_BINARY_DIR}/serixConfig.cmake INSTALL_DESTINATION ${SERIX_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/serixConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/serixConfig.cmake ${PROJECT_BINARY_DIR}/serixConfigVersion.cmake
        DESTINATION ${SERIX_INSTALL_CMAKEDIR} COMPONENT development)

# pkg-config: the paths relative to the .pc file, so that the installed tree can be moved.
file(RELATIVE_PATH serix_pc_to_prefix "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" serix_pc_to_prefix "${serix_pc_to_prefix}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/serix.pc.in ${PROJECT_BINARY_DIR}/serix.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/serix.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
