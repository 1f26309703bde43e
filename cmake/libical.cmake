# The libical the calendar reader links, as the target Brindlecap::libical.
#
# On Linux, the static libical that scripts/build-linux-libical.sh makes from Debian's own
# source without ICU (scripts/install-deps.sh runs it; it is cached under ~/.cache/brindlecap):
# with Debian's shared libical, ICU's calendar code does the date arithmetic of every step of a
# repeating event, about half the time of reading a calendar with series. Without it (a plain
# build of a fresh clone) the system's shared libical, said in a message. The Windows build
# finds its static libical through pkg-config in the Windows Qt's folder.
find_package(PkgConfig REQUIRED)

set(BRINDLECAP_LIBICAL_PREFIX "" CACHE PATH
    "A folder of a static libical to link (empty: the one scripts/build-linux-libical.sh makes)")
option(BRINDLECAP_SYSTEM_LIBICAL "Link the system's shared libical on Linux" OFF)

set(_libical_prefix "${BRINDLECAP_LIBICAL_PREFIX}")
if(NOT CMAKE_CROSSCOMPILING AND NOT BRINDLECAP_SYSTEM_LIBICAL AND NOT _libical_prefix)
  # The folder the script would build into, for the installed libical-dev; never built here.
  execute_process(
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/build-linux-libical.sh" --path
    OUTPUT_VARIABLE _libical_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET RESULT_VARIABLE _libical_status)
  if(NOT _libical_status EQUAL 0 OR NOT EXISTS "${_libical_prefix}/.complete")
    set(_libical_prefix "")
  endif()
endif()

if(_libical_prefix AND EXISTS "${_libical_prefix}/lib/libical.a")
  message(STATUS "libical: static, without ICU, from ${_libical_prefix}")
  add_library(Brindlecap::libical INTERFACE IMPORTED GLOBAL)
  target_include_directories(Brindlecap::libical INTERFACE "${_libical_prefix}/include")
  target_link_libraries(Brindlecap::libical INTERFACE "${_libical_prefix}/lib/libical.a")
  target_compile_definitions(Brindlecap::libical INTERFACE LIBICAL_ICAL_STATIC_DEFINE)
  # For the package's description (cmake/install.cmake), read at the top level.
  set(BRINDLECAP_LIBICAL_STATIC ON CACHE INTERNAL "")
else()
  if(NOT CMAKE_CROSSCOMPILING AND NOT BRINDLECAP_SYSTEM_LIBICAL)
    message(STATUS "libical: the system's shared libical (built with ICU: repeating events "
                   "read slower); scripts/build-linux-libical.sh makes the static one")
  endif()
  pkg_check_modules(LIBICAL REQUIRED IMPORTED_TARGET GLOBAL libical)
  add_library(Brindlecap::libical ALIAS PkgConfig::LIBICAL)
  set(BRINDLECAP_LIBICAL_STATIC OFF CACHE INTERNAL "")
endif()
