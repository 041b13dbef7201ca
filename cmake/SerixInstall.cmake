# What `cmake --install <build> --prefix P` puts under P, and nothing outside it:
#
#   P/include/serix/          the public headers (C: serix.h; C++: serix_plan.hpp)
#   P/lib/libserix.a          the engine
#   P/lib/cmake/serix/        the CMake package: find_package(serix) gives serix::engine
#   P/lib/pkgconfig/serix.pc  the same for pkg-config (static: the C++ runtime is listed)
#   P/bin/serix               the command line (with SERIX_BUILD_TOOLS)
#   P/lib/python3.X/site-packages/serix*.so   the Python module (with SERIX_BUILD_PYTHON)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(SERIX_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/serix" CACHE STRING
    "Where the CMake package of serix is installed (relative: under the prefix)")

install(DIRECTORY ${PROJECT_SOURCE_DIR}/engine/include/serix
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(TARGETS serix_engine EXPORT serixTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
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
