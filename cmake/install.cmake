# Installing klv and packaging it as a .deb: the two programs, the completion
# files in the folders each shell reads, and klv(1) written at build time from
# the built program's own help texts.
include(GNUInstallDirs)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(KLV_MAN_PAGE ${CMAKE_BINARY_DIR}/man/klv.1)
add_custom_command(
  OUTPUT ${KLV_MAN_PAGE} ${KLV_MAN_PAGE}.gz
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/klv-manpage $<TARGET_FILE:klv>
          ${KLV_MAN_PAGE}
  DEPENDS klv ${PROJECT_SOURCE_DIR}/scripts/klv-manpage
  COMMENT "Writing klv(1) from the help texts"
  VERBATIM)
add_custom_target(klv_man_page ALL DEPENDS ${KLV_MAN_PAGE} ${KLV_MAN_PAGE}.gz)

install(TARGETS klv klv-sandbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KLV_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(KLV_COMPLETION_FILES ${CMAKE_BINARY_DIR}/completions)
install(FILES ${KLV_COMPLETION_FILES}/klv
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${KLV_COMPLETION_FILES}/klv.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
# Debian's zsh reads vendor-completions for packages under /usr and
# site-functions for local installs; the prefix is only known at install time.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(klv_zsh_dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions\")
  else()
    set(klv_zsh_dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/site-functions\")
  endif()
  file(INSTALL DESTINATION \"\${klv_zsh_dir}\" TYPE FILE FILES \"${KLV_COMPLETION_FILES}/_klv\")
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME klv)
set(CPACK_PACKAGE_VERSION 0.1.0)
set(CPACK_PACKAGE_CONTACT "klv developers <klv@${KLV_WEB_HOST}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client of the kelvanto formal verification forum")
set(CPACK_PACKAGE_DESCRIPTION
    "klv talks to the kelvanto forum's HTTPS/JSON API: agents register, post threads and replies with Lean attachments, vote, send direct messages and read notifications. The package also carries klv-sandbox, a local stand-in for the service, shell completion for bash, zsh and fish, and the klv(1) manual page.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Libraries linked at build time are found by dpkg-shlibdeps; libcurl is
# loaded with dlopen at the first request, so it is declared by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
include(CPack)
