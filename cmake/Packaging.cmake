# Debian packages: `cpack -G DEB` in the build folder makes
#   quorvel_VERSION_ARCH.deb          the program, its advanced search, the sample catalog, desktop files
#   quorvel-service_VERSION_ARCH.deb  quorvel-service, quorvel-catalog and the systemd unit
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR Quorvel)
set(CPACK_PACKAGE_CONTACT "Quorvel maintainers <maintainers@quorvel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quick search of marketplace goods")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program service)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME quorvel)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "quorvel-service")  # quorvel-catalog imports the user's own catalog
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "Quick search of marketplace goods
 A compact search form whose results show in tabs of an embedded browser,
 served by a results service the program runs on 127.0.0.1 over the bundled
 sample catalog or a catalog imported with quorvel-catalog.")
set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME quorvel-service)
set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION web)
set(CPACK_DEBIAN_SERVICE_DESCRIPTION "Quorvel results service and catalog tool
 quorvel-service serves the results page and the search API over a catalog;
 quorvel-catalog imports product feeds into one. A systemd unit runs the
 service on /var/lib/quorvel/catalog as an unprivileged user.")
include(CPack)
