# Installation: the card as a desktop program (component "program") and the
# engine as a library for other programs (component "development").
#
#   cmake --install build [--prefix DIR] [--component program|development]
include(CMakePackageConfigHelpers)

set(TINSELBY_APP_ID org.tinselby.Tinselby)
# The project's home page, named in the AppStream metainfo (its screenshot is
# published there as screenshots/card.png, a copy of docs/card.png).
set(TINSELBY_HOMEPAGE "https://tinselby.org/" CACHE STRING "The project's home page, ending in a slash")
set(TINSELBY_ICON_SIZES 16 32 48 128 256)
set(TINSELBY_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tinselby)

# ---- the programs ------------------------------------------------------------
install(TARGETS tinselby RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
if(TARGET tinselby-record)
  install(TARGETS tinselby-record RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
endif()

install(FILES data/${TINSELBY_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT program)
configure_file(data/${TINSELBY_APP_ID}.metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/data/${TINSELBY_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/data/${TINSELBY_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT program)

foreach(size ${TINSELBY_ICON_SIZES})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/assets/icon-${size}.png)
    install(FILES assets/icon-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${TINSELBY_APP_ID}.png COMPONENT program)
  endif()
endforeach()

# The licence, the third-party notices and the change log.
install(FILES LICENSE THIRD_PARTY_NOTICES.md CHANGELOG.md README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)

# Man pages: tinselby's is written by hand; tinselby-record's is made from its
# --help, by help2man when it is installed.
set(TINSELBY_MAN_DIR ${CMAKE_CURRENT_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${TINSELBY_MAN_DIR})
configure_file(data/tinselby.1.in ${TINSELBY_MAN_DIR}/tinselby.1 @ONLY)
set(TINSELBY_MAN_PAGES ${TINSELBY_MAN_DIR}/tinselby.1)
if(TARGET tinselby-record)
  set(record_summary "record the Tinselby greeting card to pictures, video and sound")
  find_program(HELP2MAN help2man)
  if(HELP2MAN)
    set(make_record_man ${HELP2MAN} --no-info --section=1 --name=${record_summary}
        --output=${TINSELBY_MAN_DIR}/tinselby-record.1 $<TARGET_FILE:tinselby-record>)
  else()
    set(make_record_man ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:tinselby-record> -DNAME=tinselby-record
        -DSUMMARY=${record_summary} -DVERSION=${PROJECT_VERSION} -DOUT=${TINSELBY_MAN_DIR}/tinselby-record.1
        -P ${CMAKE_CURRENT_LIST_DIR}/ManFromHelp.cmake)
  endif()
  # Made whenever the recorder is linked, so that every build that has the
  # recorder (make run's too, which builds only the two programs) has its
  # man page for cmake --install.
  add_custom_command(TARGET tinselby-record POST_BUILD
                     COMMAND ${make_record_man}
                     COMMAND ${CMAKE_COMMAND} -DPAGE=${TINSELBY_MAN_DIR}/tinselby-record.1
                             -DPROGRAM=$<TARGET_FILE:tinselby-record> -P ${CMAKE_CURRENT_LIST_DIR}/ManExamples.cmake
                     BYPRODUCTS ${TINSELBY_MAN_DIR}/tinselby-record.1
                     COMMENT "Making the tinselby-record man page" VERBATIM)
  list(APPEND TINSELBY_MAN_PAGES ${TINSELBY_MAN_DIR}/tinselby-record.1)
endif()
install(FILES ${TINSELBY_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)

# ---- the engine library -----------------------------------------------------------
set_target_properties(tinselby_engine PROPERTIES EXPORT_NAME engine)
install(TARGETS tinselby_engine EXPORT tinselbyTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
if(BUILD_SHARED_LIBS)
  # The programs need the shared engine to start: the program component
  # carries the library itself (libtinselby-engine.so.1 and its versioned
  # file), the development component adds the libtinselby-engine.so link.
  install(TARGETS tinselby_engine LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT program NAMELINK_SKIP)
endif()
# Every header of the four engine parts but those the engine's own sources
# share among themselves.
set(TINSELBY_INTERNAL_HEADERS blit_rows.h kernels_simd.h kernels_cells.h kernels_lanes_*.h file_read.h)
set(internal_patterns "")
foreach(header ${TINSELBY_INTERNAL_HEADERS})
  list(APPEND internal_patterns PATTERN ${header} EXCLUDE)
endforeach()
foreach(part gfx image text fixmath)
  install(DIRECTORY src/tinselby/${part} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tinselby COMPONENT development
          FILES_MATCHING PATTERN "*.h" ${internal_patterns})
endforeach()

install(EXPORT tinselbyTargets NAMESPACE tinselby:: DESTINATION ${TINSELBY_CMAKE_DIR} COMPONENT development)
configure_package_config_file(data/tinselbyConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/data/tinselbyConfig.cmake
                              INSTALL_DESTINATION ${TINSELBY_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/data/tinselbyConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/data/tinselbyConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/data/tinselbyConfigVersion.cmake
        DESTINATION ${TINSELBY_CMAKE_DIR} COMPONENT development)

# The pkg-config file finds the prefix from its own place, so the installed
# tree can be moved (or installed with --prefix).
file(RELATIVE_PATH TINSELBY_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TINSELBY_PC_TO_PREFIX "${TINSELBY_PC_TO_PREFIX}")
# A static engine brings its use of libpng to the programs that link it.
# It is the only engine installed then, so libpng is a plain requirement:
# Requires.private would reach only those who ask pkg-config for --static,
# and `pkg-config --libs tinselby-engine` would leave loadPng unresolved.
if(BUILD_SHARED_LIBS)
  set(TINSELBY_PC_REQUIRES "")
else()
  set(TINSELBY_PC_REQUIRES "Requires: libpng")
endif()
configure_file(data/tinselby-engine.pc.in ${CMAKE_CURRENT_BINARY_DIR}/data/tinselby-engine.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/data/tinselby-engine.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# ---- checks of the installed files -------------------------------------------
if(TINSELBY_TESTS)
  # Sanitised libraries need the sanitiser runtime in the program that links them.
  set(consumer_flags "")
  if(TINSELBY_SANITIZE)
    set(consumer_flags "-fsanitize=address,undefined")
  endif()
  add_test(NAME install.packaging
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tools/check-install.sh ${CMAKE_CURRENT_BINARY_DIR}
                   ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/install-check "${consumer_flags}")
  set_tests_properties(install.packaging PROPERTIES RUN_SERIAL TRUE)
  # The Debian packages, built from a copy of the tree with Debian's own flags
  # whatever this build's are, unpacked and built against. A sanitised build
  # would repeat exactly the same work, so it is left to the plain one.
  if(NOT TINSELBY_SANITIZE)
    add_test(NAME install.deb COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tools/check-deb.sh
             ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/deb-check)
    set_tests_properties(install.deb PROPERTIES PROCESSORS 4 ENVIRONMENT "JOBS=4" TIMEOUT 600)
  endif()
endif()
