# Debian packages: `cpack -G DEB` in the build folder makes
#   quorvel_VERSION_ARCH.deb          the program, its advanced search, the sample catalog, desktop files
#   quorvel-service_VERSION_ARCH.deb  quorvel-service, quorvel-catalog, the systemd unit and its defaults
# and a -dbgsym .ddeb beside each with the debug symbols split off the
# stripped binaries. docs/packaging.md says what lintian is left to say.
include(GNUInstallDirs)
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)

# The package's version is the project's plus the Debian revision of the
# changelog's latest entry; a changelog left behind a version bump stops
# the configure instead of shipping a package that contradicts it.
file(STRINGS ${packaging_dir}/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^quorvel \\(([^)-]+)-([^)]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: the first line is not 'quorvel (VERSION-REVISION) ...'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog's latest entry is version ${CMAKE_MATCH_1}, "
                      "the project is ${PROJECT_VERSION}: add an entry for it")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})

# Each package's documentation folder: the machine-readable copyright and
# the changelog, gzipped as Debian ships it.
set(changelog_gz ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND gzip -9 -n -c ${packaging_dir}/changelog > ${changelog_gz}
  DEPENDS ${packaging_dir}/changelog
  COMMENT "Compressing the package changelog")
add_custom_target(package_changelog ALL DEPENDS ${changelog_gz})
foreach(pair program:quorvel service:quorvel-service)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${packaging_dir}/copyright ${changelog_gz}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  # The lintian tags the package keeps, each with its reason (docs/packaging.md).
  install(FILES ${packaging_dir}/lintian/${package}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component})
endforeach()

# A manual page for every executable on the path, from its own --help and
# --version, so that the two never drift apart.
find_program(HELP2MAN help2man REQUIRED)
function(quorvel_manual_page target component name_line)
  set(page ${PROJECT_BINARY_DIR}/packaging/man/${target}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${HELP2MAN} -DPROGRAM=$<TARGET_FILE:${target}>
            -DNAME_LINE=${name_line} -DINCLUDE=${packaging_dir}/man/${target}.h2m -DOUTPUT=${page}
            -P ${PROJECT_SOURCE_DIR}/cmake/ManualPage.cmake
    DEPENDS ${target} ${packaging_dir}/man/${target}.h2m ${PROJECT_SOURCE_DIR}/cmake/ManualPage.cmake
    COMMENT "Writing the manual page of ${target}"
    VERBATIM)
  add_custom_target(${target}_manual_page ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()
quorvel_manual_page(quorvel program "quick search of marketplace goods")
quorvel_manual_page(quorvel-service service "results service of Quorvel: the results page and search API over a catalog")
quorvel_manual_page(quorvel-catalog service "build Quorvel catalogs from product feeds")

set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR Quorvel)
set(CPACK_PACKAGE_CONTACT "Quorvel maintainers <maintainers@quorvel.invalid>")
# Left empty: CPack would put a project-wide summary in front of each
# package's own description, and both packages would share one synopsis.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program service)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE quorvel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Stripped as Debian strips, the debug symbols in a -dbgsym package each
# (CPACK_STRIP_FILES would strip them before they can be split off).
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageStrip.cmake)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME quorvel)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION net)
# The whole interface is Chinese: without a CJK font every caption is boxes.
# Links open in the desktop's browser through xdg-open.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "fonts-noto-cjk | fonts-wqy-microhei")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "xdg-utils, quorvel-service")  # quorvel-catalog imports the user's own catalog
# A description's lines are given bare: CPack indents them and marks the
# empty line between paragraphs.
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "quick search of marketplace goods on the desktop
A compact search form (keyword, category, price range, location, sort
order, seller credit and service filters) whose results show in closable
tabs of an embedded browser, one tab per search.

The program runs its own results service on 127.0.0.1 over the bundled
sample catalog, or over a catalog imported with quorvel-catalog from the
quorvel-service package.")
set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME quorvel-service)
set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION web)
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA
    ${packaging_dir}/quorvel-service/conffiles ${packaging_dir}/quorvel-service/postinst
    ${packaging_dir}/quorvel-service/prerm ${packaging_dir}/quorvel-service/postrm)
set(CPACK_DEBIAN_SERVICE_DESCRIPTION "results service and catalog tool for Quorvel
quorvel-service serves the Quorvel results page and its search API over
HTTP from a catalog of goods, for the program's users to share on one
server; quorvel-catalog builds such a catalog from product feeds (JSON
Lines, tab- or comma-separated, RSS or Atom).

A systemd unit, not enabled on install, runs the service as an
unprivileged user on the catalog in /var/lib/quorvel/catalog; its address
is set in /etc/default/quorvel-service.")
include(CPack)
