# brindlecap_windows_resources(target DESCRIPTION): the bell icon and a version resource
# (FileVersion, ProductVersion, ProductName, CompanyName, FileDescription) in a Windows
# executable, from resources/brindlecap.rc.in, compiled by the RC language (windres with
# mingw-w64). Does nothing elsewhere.
set(BRINDLECAP_COMPANY "The Brindlecap developers")

function(brindlecap_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(BRINDLECAP_RC_NAME ${target})
  set(BRINDLECAP_RC_DESCRIPTION "${description}")
  set(BRINDLECAP_RC_COMPANY "${BRINDLECAP_COMPANY}")
  set(BRINDLECAP_RC_ICON "${PROJECT_SOURCE_DIR}/resources/brindlecap.ico")
  # Four numbers, the missing ones 0: 1.1 is 1,1,0,0.
  set(numbers ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH}
      ${PROJECT_VERSION_TWEAK})
  set(commas "")
  foreach(n IN LISTS numbers)
    if(n STREQUAL "")
      set(n 0)
    endif()
    list(APPEND commas ${n})
  endforeach()
  list(JOIN commas "," BRINDLECAP_RC_VERSION_COMMAS)
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc")
  configure_file("${PROJECT_SOURCE_DIR}/resources/brindlecap.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
  # windres does not see the icon as a dependency of the .rc file.
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${BRINDLECAP_RC_ICON}")
endfunction()
