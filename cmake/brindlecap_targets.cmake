# Flags set on each target rather than on a directory, so that a target added anywhere gets the
# same treatment by one call and nothing leaks to code we do not own.

option(BRINDLECAP_WERROR "Treat compiler warnings as errors (CI turns this on)" OFF)
option(BRINDLECAP_SANITIZE
  "Build with AddressSanitizer and UndefinedBehaviorSanitizer (GCC or clang; a Debug build)" OFF)

# The fuzzer's flags: the calendar reader it drives is compiled with these for coverage and the
# sanitizers' checks; only the fuzz executable links with -fsanitize=fuzzer.
set(BRINDLECAP_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

set(BRINDLECAP_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)

if(BRINDLECAP_SANITIZE AND MSVC)
  message(FATAL_ERROR "BRINDLECAP_SANITIZE needs GCC or clang")
endif()

# brindlecap_flags(target): the warning level of the house, -Werror when BRINDLECAP_WERROR is on,
# and the sanitizers when BRINDLECAP_SANITIZE is on. Every target we build calls it.
function(brindlecap_flags target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${BRINDLECAP_WERROR}>:/WX>)
  else()
    # Only for the compilers: the resource compiler of a Windows executable takes none of them.
    target_compile_options(${target} PRIVATE
                           $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra -Wshadow
                           -Wnon-virtual-dtor -Woverloaded-virtual
                           $<$<BOOL:${BRINDLECAP_WERROR}>:-Werror>>)
  endif()
  if(BRINDLECAP_SANITIZE)
    # Every object of the program is instrumented alike; executables link the runtimes.
    target_compile_options(${target} PRIVATE ${BRINDLECAP_SANITIZE_FLAGS})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
  endif()
endfunction()

# brindlecap_library(NAME [INTERFACE] SOURCES files... [PUBLIC targets...] [PRIVATE targets...])
# The one way a library of the house is made: brindlecap_NAME with the alias Brindlecap::NAME,
# includes from the top of the tree (`#include "calendar/duration.h"`), C++20, the house's
# flags, and on Windows the defines that keep <windows.h> from defining min, max and the rest.
function(brindlecap_library name)
  cmake_parse_arguments(L "INTERFACE" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  set(target brindlecap_${name})
  if(L_INTERFACE)
    add_library(${target} INTERFACE ${L_SOURCES})
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_compile_features(${target} INTERFACE cxx_std_20)
    target_link_libraries(${target} INTERFACE ${L_PUBLIC})
  else()
    add_library(${target} STATIC ${L_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_features(${target} PUBLIC cxx_std_20)
    target_link_libraries(${target} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
    if(WIN32)
      target_compile_definitions(${target} PRIVATE NOMINMAX WIN32_LEAN_AND_MEAN)
    endif()
    brindlecap_flags(${target})
  endif()
  add_library(Brindlecap::${name} ALIAS ${target})
endfunction()
