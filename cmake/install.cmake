# What `make install` and the packages put in place, in two components:
#  - klv: the program, its bash, zsh and fish completion files, klv(1) and its
#    documents (README.md, copyright, changelog.gz);
#  - sandbox: klv-sandbox, its bash, zsh and fish completion files,
#    klv-sandbox(1) and its copyright and changelog.
# The manual pages and the changelog are written at build time: klv(1) by
# klv-manual from the command tree, klv-sandbox(1) by klv-sandbox-manual from
# the sandbox's option and route tables, both dated and versioned by the
# stamped release settings. Every installed path
# is also listed for `make uninstall` (build/install_files.txt).
include(GNUInstallDirs)

set(KLV_INSTALLED_FILES "")
# klv_install_files(COMPONENT DESTINATION FILE...) installs each FILE under
# DESTINATION (relative to the prefix) and lists it for uninstalling.
macro(klv_install_files component destination)
  install(FILES ${ARGN} DESTINATION ${destination} COMPONENT ${component})
  foreach(klv_file ${ARGN})
    get_filename_component(klv_name ${klv_file} NAME)
    list(APPEND KLV_INSTALLED_FILES ${destination}/${klv_name})
  endforeach()
endmacro()

# --- manual pages ----------------------------------------------------------
set(KLV_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(KLV_MANUAL_TEMPLATE ${PROJECT_SOURCE_DIR}/cmd/klv/manual/klv.1.in)
add_custom_command(
  OUTPUT ${KLV_MAN_DIR}/klv.1 ${KLV_MAN_DIR}/klv.1.gz
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:klv-manual> -DTEMPLATE=${KLV_MANUAL_TEMPLATE}
          -DRELEASE_FILE=${KLV_RELEASE_FILE} -DOUTPUT=${KLV_MAN_DIR}/klv.1
          -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
  DEPENDS klv-manual ${KLV_MANUAL_TEMPLATE} ${KLV_RELEASE_FILE}
          ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
  COMMENT "Writing klv(1) from the command tree"
  VERBATIM)
set(KLV_SANDBOX_MANUAL_TEMPLATE ${PROJECT_SOURCE_DIR}/sandbox/manual/klv-sandbox.1.in)
add_custom_command(
  OUTPUT ${KLV_MAN_DIR}/klv-sandbox.1 ${KLV_MAN_DIR}/klv-sandbox.1.gz
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:klv-sandbox-manual>
          -DTEMPLATE=${KLV_SANDBOX_MANUAL_TEMPLATE} -DRELEASE_FILE=${KLV_RELEASE_FILE}
          -DOUTPUT=${KLV_MAN_DIR}/klv-sandbox.1 -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
  DEPENDS klv-sandbox-manual ${KLV_SANDBOX_MANUAL_TEMPLATE} ${KLV_RELEASE_FILE}
          ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
  COMMENT "Writing klv-sandbox(1) from its option and route tables"
  VERBATIM)
add_custom_target(klv_man_pages ALL
  DEPENDS ${KLV_MAN_DIR}/klv.1.gz ${KLV_MAN_DIR}/klv-sandbox.1.gz)

# --- documents: copyright and changelog ------------------------------------
set(KLV_DOC_DIR ${CMAKE_BINARY_DIR}/doc)
set(KLV_MAINTAINER "klv developers <klv@${KLV_WEB_HOST}>")

# The copyright file in Debian's machine-readable format, with the licence
# text of LICENSE as its body.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE klv_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" klv_holder "${klv_license}")
set(klv_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" klv_license "${klv_license}")
string(REGEX REPLACE "\n+$" "" klv_license "${klv_license}")
string(REPLACE "\n\n" "\n.\n" klv_license "${klv_license}")
string(REPLACE "\n" "\n " klv_license "${klv_license}")
file(CONFIGURE OUTPUT ${KLV_DOC_DIR}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: klv
Upstream-Contact: ${KLV_MAINTAINER}
Comment: klv is linked with the GNU C++ library and libgcc statically; their
 GCC Runtime Library Exception allows the combined program to be distributed
 under the terms of klv's own licence.

Files: *
Copyright: ${klv_holder}
License: Expat
 ${klv_license}
" @ONLY)

# The changelog: one entry for the stamped version, dated by its commit.
add_custom_command(
  OUTPUT ${KLV_DOC_DIR}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DRELEASE_FILE=${KLV_RELEASE_FILE} -DOUTPUT=${KLV_DOC_DIR}/changelog
          "-DMAINTAINER=${KLV_MAINTAINER}" -P ${PROJECT_SOURCE_DIR}/cmake/changelog.cmake
  COMMAND gzip -9nf ${KLV_DOC_DIR}/changelog
  DEPENDS ${KLV_RELEASE_FILE} ${PROJECT_SOURCE_DIR}/cmake/changelog.cmake
  COMMENT "Writing the changelog"
  VERBATIM)
add_custom_target(klv_changelog ALL DEPENDS ${KLV_DOC_DIR}/changelog.gz)

# --- install rules ---------------------------------------------------------
install(TARGETS klv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT klv)
install(TARGETS klv-sandbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sandbox)
list(APPEND KLV_INSTALLED_FILES ${CMAKE_INSTALL_BINDIR}/klv ${CMAKE_INSTALL_BINDIR}/klv-sandbox)
# A stripped install (the packages, `make install`) also drops the sections
# Debian's packaging strips: the compiler's .comment and .note.
foreach(program klv klv-sandbox)
  set(component klv)
  if(program STREQUAL "klv-sandbox")
    set(component sandbox)
  endif()
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")
    endif()
  " COMPONENT ${component})
endforeach()

klv_install_files(klv ${CMAKE_INSTALL_MANDIR}/man1 ${KLV_MAN_DIR}/klv.1.gz)
klv_install_files(sandbox ${CMAKE_INSTALL_MANDIR}/man1 ${KLV_MAN_DIR}/klv-sandbox.1.gz)
klv_install_files(klv ${CMAKE_INSTALL_DATADIR}/doc/klv
                  ${PROJECT_SOURCE_DIR}/README.md ${KLV_DOC_DIR}/copyright ${KLV_DOC_DIR}/changelog.gz)
klv_install_files(sandbox ${CMAKE_INSTALL_DATADIR}/doc/klv-sandbox
                  ${KLV_DOC_DIR}/copyright ${KLV_DOC_DIR}/changelog.gz)

set(KLV_COMPLETION_FILES ${CMAKE_BINARY_DIR}/completions)
# Each program's completion files go with its own package: NAME's bash file
# is NAME, its fish file NAME.fish and its zsh function _NAME.
foreach(program klv klv-sandbox)
  set(component klv)
  if(program STREQUAL "klv-sandbox")
    set(component sandbox)
  endif()
  klv_install_files(${component} ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
                    ${KLV_COMPLETION_FILES}/${program})
  klv_install_files(${component} ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d
                    ${KLV_COMPLETION_FILES}/${program}.fish)
  # Debian's zsh reads vendor-completions for packages under /usr and
  # site-functions for local installs; the prefix is only known at install time.
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(klv_zsh_dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions\")
    else()
      set(klv_zsh_dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/site-functions\")
    endif()
    file(INSTALL DESTINATION \"\${klv_zsh_dir}\" TYPE FILE FILES \"${KLV_COMPLETION_FILES}/_${program}\")
  " COMPONENT ${component})
  list(APPEND KLV_INSTALLED_FILES ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions/_${program}
       ${CMAKE_INSTALL_DATADIR}/zsh/site-functions/_${program})
endforeach()

# `make uninstall PREFIX=...` removes these paths under PREFIX (and DESTDIR),
# then the two document folders when they are left empty.
list(JOIN KLV_INSTALLED_FILES "\n" klv_list)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/install_files.txt CONTENT "${klv_list}\ndir:${CMAKE_INSTALL_DATADIR}/doc/klv\ndir:${CMAKE_INSTALL_DATADIR}/doc/klv-sandbox\n")
