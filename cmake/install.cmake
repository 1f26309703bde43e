# Installing the Linux way, for `cmake --install` and for the Debian package that CPack makes
# from the same rules: both programs in bin, the menu entry, the bell in the hicolor icon
# theme, the AppStream metainfo, the manual pages, and the package's copyright and changelog.
# Included from the top-level CMakeLists.txt after every target exists; CPack is included
# right after it.
if(NOT UNIX OR APPLE)
  return()
endif()

include(GNUInstallDirs)

# The manual pages carry the project's version; Debian wants them (and the package's
# changelog) compressed with gzip -9n, so that the same source gives the same bytes.
find_program(BRINDLECAP_GZIP gzip REQUIRED)
set(brindlecap_doc_out ${PROJECT_BINARY_DIR}/install-docs)
set(brindlecap_man_pages brindlecap-alarms.1)
if(TARGET brindlecap)
  list(APPEND brindlecap_man_pages brindlecap.1)
endif()
set(brindlecap_gz_outputs)
foreach(page IN LISTS brindlecap_man_pages)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.in ${brindlecap_doc_out}/${page} @ONLY)
  list(APPEND brindlecap_gz_pairs "${brindlecap_doc_out}/${page}|${brindlecap_doc_out}/${page}.gz")
endforeach()
list(APPEND brindlecap_gz_pairs
  "${PROJECT_SOURCE_DIR}/resources/debian/changelog|${brindlecap_doc_out}/changelog.Debian.gz")
foreach(pair IN LISTS brindlecap_gz_pairs)
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${BRINDLECAP_GZIP} -9n -c ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${output}"
    VERBATIM)
  list(APPEND brindlecap_gz_outputs ${output})
endforeach()
add_custom_target(brindlecap_install_docs ALL DEPENDS ${brindlecap_gz_outputs})

install(TARGETS brindlecap-alarms RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${brindlecap_doc_out}/brindlecap-alarms.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright
              ${brindlecap_doc_out}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME brindlecap)

if(TARGET brindlecap)
  install(TARGETS brindlecap RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${brindlecap_doc_out}/brindlecap.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/io.github.brindlecap.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/io.github.brindlecap.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # The PNGs are rendered from the SVG by resources/make_hicolor_icons.sh and kept in the
  # source, so that building needs no SVG renderer.
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/brindlecap-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME brindlecap.png)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/resources/brindlecap.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# ---- the Debian package: cpack -G DEB in the build folder ----------------------------------
set(BRINDLECAP_MAINTAINER
    "Brindlecap maintainers <maintainers@users.noreply.c-seed-b66a3f47.example>"
    CACHE STRING "The Debian package's Maintainer field")

set(CPACK_GENERATOR DEB)
# The package installs where the build was configured to: the program knows it is an installed
# copy by running from that prefix's bin folder (ProgramPaths::locate). Build packages with
# -DCMAKE_INSTALL_PREFIX=/usr.
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PACKAGE_NAME brindlecap)
set(CPACK_PACKAGE_VENDOR "The Brindlecap developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Kept in step with the top entry of resources/debian/changelog.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BRINDLECAP_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "calendar alarms as on-screen alerts and e-mail
Brindlecap lives in the notification area and turns the alarms of your
personal calendar's iCalendar (.ics) file into alert windows and into alert
mail sent through your SMTP server. It checks the alarms once a minute and
reads the calendar again every five minutes.
.
The helper brindlecap-alarms lists the alarms the program will fire from a
calendar file, and explains why an event gives none.")
# A build against the static libical of scripts/build-linux-libical.sh carries libical in the
# programs: the package then needs no libical3, and says why.
if(BRINDLECAP_LIBICAL_STATIC)
  string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION "
.
It carries its own copy of libical, built without ICU so that repeating
events are read fast, and so does not depend on libical3; repeating rules
in other calendar scales than the Gregorian (RSCALE) are reported as not
understood.")
endif()
# The libraries the programs link come from dpkg-shlibdeps. What Qt loads at run time is
# named here: the xcb platform plugin (libqt6gui6) and the OpenSSL TLS backend
# (libqt6network6) come with the libraries shlibdeps already finds, the other platform
# plugins with qt6-qpa-plugins; libsecret-1-0 is for the keyring access (QtKeychain loads
# it at run time).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libsecret-1-0")
