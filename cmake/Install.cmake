# Installation under the prefix (the two programs, the shell completions in the folders each
# shell loads them from, the manual page) and the Debian package that CPack builds from it:
#
#   cmake --install build --prefix ~/.local
#   cpack --config build/CPackConfig.cmake -B build/package    # build/package/zorv_*.deb
include(GNUInstallDirs)

install(TARGETS zorv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS zorv-mcp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ZORV_MCP_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET zorv-sandbox)
  install(TARGETS zorv-sandbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${ZORV_GENERATED_DIR}/zorv.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zorv)
install(FILES ${ZORV_GENERATED_DIR}/_zorv
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${ZORV_GENERATED_DIR}/zorv.fish
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES ${ZORV_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorv)
set(CPACK_PACKAGE_VENDOR "zorv developers")
set(CPACK_PACKAGE_CONTACT "zorv developers")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "zorv developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client for the ZORV film-production service")
set(CPACK_PACKAGE_DESCRIPTION
  "zorv directs a movie held by the ZORV film-production service from the command line: find "
  "shots, change them, upload references, start batches that spend credits and watch them, "
  "export and download files, and manage projects and credits. Every command is a noun and a "
  "verb, and --json prints exactly what ZORV sent, for scripts.\n"
  "The package also holds zorv-sandbox, a local stand-in for the service to try zorv against, "
  "shell completions for bash, zsh and fish, and the manual page.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# zorv opens libcurl.so.4 and libcrypto.so.3 at run time, which no linker-based scan can see;
# the libraries it links (and zorv-sandbox's libssl) come from dpkg-shlibdeps when present.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, libssl3")
find_program(ZORV_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZORV_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
endif()
include(CPack)
