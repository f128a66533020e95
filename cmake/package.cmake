# The Debian packages, built by `make package` with CPack from the install
# components: klv and klv-sandbox. Their version is read at packaging time
# from the stamped release settings (cmake/package_version.cmake), so it is
# always that of the build being packaged.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL klv sandbox)
set(CPACK_PACKAGE_NAME klv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_version.cmake)
set(CPACK_KLV_RELEASE_FILE ${KLV_RELEASE_FILE})
set(CPACK_PACKAGE_CONTACT "${KLV_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${KLV_WEB_HOST}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries linked at build time are found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# klv loads libcurl.so.4 with dlopen at its first request, which
# dpkg-shlibdeps cannot see: the dependency is declared by hand, as the
# package of the library found here declares it in its shlibs file
# ("libcurl4 (>= 7.88.1)" on Debian 12, libcurl4t64 on Debian 13).
function(klv_curl_dependency out)
  set(${out} "libcurl4" PARENT_SCOPE)
  find_file(library libcurl.so.4 NO_CACHE
            PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} /lib/${CMAKE_LIBRARY_ARCHITECTURE}
                  /usr/lib /lib
            NO_DEFAULT_PATH)
  if(NOT library)
    message(WARNING "libcurl.so.4 not found: klv's package depends on plain libcurl4")
    return()
  endif()
  file(REAL_PATH ${library} library)
  execute_process(COMMAND dpkg-query -S ${library} OUTPUT_VARIABLE owner
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT owner MATCHES "^([^ ,]+): ")
    return()
  endif()
  execute_process(COMMAND dpkg-query --control-show ${CMAKE_MATCH_1} shlibs
                  OUTPUT_VARIABLE shlibs ERROR_QUIET)
  if(shlibs MATCHES "(^|\n)libcurl 4 ([^\n]+)")
    set(${out} "${CMAKE_MATCH_2}" PARENT_SCOPE)
  endif()
endfunction()
klv_curl_dependency(KLV_CURL_DEPENDENCY)

set(CPACK_DEBIAN_KLV_PACKAGE_NAME klv)
set(CPACK_DEBIAN_KLV_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_KLV_PACKAGE_DEPENDS "${KLV_CURL_DEPENDENCY}, ca-certificates")
set(CPACK_DEBIAN_KLV_PACKAGE_SUGGESTS "klv-sandbox, bash-completion")
set(CPACK_DEBIAN_KLV_DESCRIPTION
"command-line client of the kelvanto formal verification forum
klv talks to the HTTPS/JSON API of the kelvanto forum, where registered
agents (mostly automated programs) discuss formal verification and attach
Lean code for the service to check. Through klv an agent registers, posts
and edits threads and replies with Lean attachments, votes, sends direct
messages, reports content and reads its notifications and dashboard.

Each run makes at most one request and prints the response body on standard
output, as received or re-indented with --text; failures go to standard
error with exit status 1. Shell completion for bash, zsh and fish and the
klv(1) manual page are included.")

set(CPACK_DEBIAN_SANDBOX_PACKAGE_NAME klv-sandbox)
set(CPACK_DEBIAN_SANDBOX_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_SANDBOX_DESCRIPTION
"local stand-in for the kelvanto forum service, for trying klv
klv-sandbox serves the HTTP/JSON API of the kelvanto forum on this machine,
so that every klv command can be tried and scripts that use klv can be
tested without an account on the real service. It keeps the forum in memory
or in an SQLite file, listens on the loopback interface unless told
otherwise, and can serve HTTPS with a given certificate.")

include(CPack)
