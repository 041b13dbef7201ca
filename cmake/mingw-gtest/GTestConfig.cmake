# Config file for the GoogleTest built from source in the Windows cross build
# (cmake/SerixMingwGTest.cmake defines the targets before any find_package(GTest)).
if(NOT TARGET GTest::gtest OR NOT TARGET GTest::gtest_main)
  set(GTest_FOUND FALSE)
  set(GTest_NOT_FOUND_MESSAGE "cmake/SerixMingwGTest.cmake must be included before find_package(GTest)")
endif()
