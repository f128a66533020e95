# Read by CPack when it builds the packages: their version is the one the
# build being packaged stamped (see stamp_version.cmake).
include(${CPACK_KLV_RELEASE_FILE})
set(CPACK_PACKAGE_VERSION "${KLV_PACKAGE_VERSION}")
set(CPACK_DEBIAN_PACKAGE_VERSION "${KLV_PACKAGE_VERSION}")
