# SPDX-License-Identifier: MIT
# What an installation holds beside the programs: the manual pages, the
# README, the sample station database, the viewer's desktop entry and icon.
# debian/ splits the installation into the Debian packages.
include(GNUInstallDirs)
set(PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

# ---- manual pages, with the version in their footer, compressed at build time
set(MAN_PAGES qarn.1 veltrano.1 veltrano-dbbuild.1 gpssim.1)
set(MAN_OUTPUTS)
foreach(page ${MAN_PAGES})
  set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/docs/man/${page} -DOUT=${out}
            -DVERSION=${VELTRANO_QARN_VERSION} -P ${PACKAGING_DIR}/man-page.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${page} ${PACKAGING_DIR}/man-page.cmake
            ${CMAKE_SOURCE_DIR}/debian/changelog
    VERBATIM)
  list(APPEND MAN_OUTPUTS ${out})
endforeach()
add_custom_target(man-pages ALL DEPENDS ${MAN_OUTPUTS})
install(FILES ${MAN_OUTPUTS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# ---- the sample station database (owned by root where it is installed, so
# the viewer keeps a user's files elsewhere)
set(INSTALLED_DB_DIR ${CMAKE_BINARY_DIR}/installed-db)
set(DB_FILES TVFMDATA.DTA CALL.IDX FREQ.IDX STATE.IDX GEO.IDX FMCMNTS.DAT FMFXDA.DAT TVDADB.DAT nad2783.dat)
set(DB_OUTPUTS)
foreach(f ${DB_FILES})
  list(APPEND DB_OUTPUTS ${INSTALLED_DB_DIR}/${f})
endforeach()
set(SAMPLE_INPUTS)
foreach(f fm-stations.txt tv-stations.txt patterns.txt comments.txt)
  list(APPEND SAMPLE_INPUTS ${CMAKE_SOURCE_DIR}/data/sample/${f})
endforeach()
add_custom_command(OUTPUT ${DB_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -DDBBUILD=$<TARGET_FILE:veltrano-dbbuild> -DSAMPLE=${CMAKE_SOURCE_DIR}/data/sample
          -DOUT=${INSTALLED_DB_DIR} -DLOG=${CMAKE_BINARY_DIR}/installed-db.log
          -P ${PACKAGING_DIR}/build-db.cmake
  DEPENDS veltrano-dbbuild ${SAMPLE_INPUTS} ${PACKAGING_DIR}/build-db.cmake
  COMMENT "Building the sample station database to install"
  VERBATIM)
add_custom_target(installed-db ALL DEPENDS ${DB_OUTPUTS})
install(FILES ${DB_OUTPUTS} DESTINATION ${CMAKE_INSTALL_DATADIR}/veltrano/db
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# ---- the desktop entry (its Path is the installed database folder) and the icon
install(CODE "set(VELTRANO_DESKTOP_IN \"${PACKAGING_DIR}/veltrano.desktop.in\")
set(VELTRANO_DESKTOP_STAGED \"${CMAKE_BINARY_DIR}/packaging/veltrano.desktop\")
set(VELTRANO_DATADIR \"${CMAKE_INSTALL_DATADIR}\")")
install(SCRIPT ${PACKAGING_DIR}/install-desktop.cmake)
install(FILES ${PACKAGING_DIR}/veltrano.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# ---- the converter's AppStream entry: the Garmin USB receiver it serves
install(FILES ${PACKAGING_DIR}/qarn.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# ---- documentation
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/veltrano-qarn)

# ---- the release: one version everywhere, an SPDX line in every source file
if(QARN_TESTS)
  add_test(NAME release_version
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/package/versions.py
            --changelog ${CMAKE_SOURCE_DIR}/debian/changelog --man ${CMAKE_BINARY_DIR}/man
            --program $<TARGET_FILE:qarn> --program $<TARGET_FILE:veltrano>
            --program $<TARGET_FILE:veltrano-dbbuild> --program $<TARGET_FILE:gpssim>)
  add_test(NAME release_man_found
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/package/man_found.py --man ${CMAKE_BINARY_DIR}/man)
  set_tests_properties(release_man_found PROPERTIES SKIP_RETURN_CODE 77)
  add_test(NAME release_spdx_lines
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/add-spdx --check ${CMAKE_SOURCE_DIR})
endif()
