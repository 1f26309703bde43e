# A cross build finds no GoogleTest for its target: it builds Debian's GoogleTest sources (the
# googletest package) with the cross compiler, so that their C++ library matches ours. The
# targets have the names find_package(GTest) gives: GTest::gtest, GTest::gmock.
set(BRINDLECAP_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to build")
if(NOT EXISTS ${BRINDLECAP_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${BRINDLECAP_GOOGLETEST_SOURCE_DIR}: install the "
                      "googletest package or set BRINDLECAP_GOOGLETEST_SOURCE_DIR")
endif()
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${BRINDLECAP_GOOGLETEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL)
