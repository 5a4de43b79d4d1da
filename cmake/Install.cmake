# Installation under the prefix (the programs with their manual pages, the shell completions in
# the folders each shell loads them from) and the Debian package that CPack builds from it:
#
#   cmake --install build --prefix ~/.local
#   cpack --config build/CPackConfig.cmake -B build/package    # build/package/zorv_*.deb
#   cpack --config build/CPackSourceConfig.cmake -B build/package   # build/package/zorv-*.tar.gz
include(GNUInstallDirs)

# zorv_install_program(NAME): installs the program NAME into bin/ and its manual page NAME.1
# into man1/. zorv-gen writes the page (the list of pages in tools/CMakeLists.txt); a program
# without one stops the configuration. A program this build does not make is left out.
function(zorv_install_program name)
  if(NOT TARGET ${name})
    return()
  endif()
  set(page ${ZORV_MAN_PAGES})
  list(FILTER page INCLUDE REGEX "/${name}\\.1(\\.gz)?$")
  if(NOT page)
    message(FATAL_ERROR "${name} has no manual page: add it to the pages in tools/CMakeLists.txt")
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# One line a program.
zorv_install_program(zorv)
zorv_install_program(zorv-sandbox)
zorv_install_program(zorv-mcp)

# The completions. bash-completion reads share/bash-completion/completions under /usr,
# /usr/local and ~/.local alike. zsh's own fpath holds /usr/share/zsh/vendor-completions, where
# Debian's packages put theirs, and /usr/local/share/zsh/site-functions, the folder for
# everything else. fish reads share/fish/vendor_completions.d under /usr and ~/.local, and under
# any other prefix whose share/ is on XDG_DATA_DIRS.
# The prefix is known only when installing (`cmake --install --prefix`, CPack), so the zsh
# folder is chosen then.
install(FILES ${ZORV_GENERATED_DIR}/zorv.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zorv)
install(CODE "
  set(zsh_dir site-functions)
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(zsh_dir vendor-completions)
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/\${zsh_dir}\"
    TYPE FILE FILES \"${ZORV_GENERATED_DIR}/_zorv\")")
install(FILES ${ZORV_GENERATED_DIR}/zorv.fish
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

# The licence and the history, where Debian keeps them: the copyright file as it is, the
# changelog compressed.
set(changelog ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog)
if(ZORV_GZIP)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
    COMMAND ${ZORV_GZIP} -9 -n -c ${changelog} > ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
    DEPENDS ${changelog})
  add_custom_target(zorv-changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
endif()
install(FILES packaging/copyright ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorv)
set(CPACK_PACKAGE_VENDOR "zorv developers")
set(CPACK_PACKAGE_CONTACT "zorv developers <packages@zorv.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://zorv.example/")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client for the ZORV film-production service")
# Below the summary, lines of at most 79 characters, as the package's description shows them.
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "zorv directs a movie held by the ZORV film-production service from the"
  "command line: find shots, change them, upload references, start batches"
  "that spend credits and watch them, export and download files, and manage"
  "projects and credits. Every command is a noun and a verb, and --json prints"
  "exactly what ZORV sent, for scripts."
  ""
  "The package also holds zorv-mcp, which gives AI agents the same commands as"
  "typed tools over the Model Context Protocol, zorv-sandbox, a local stand-in"
  "for the service to try zorv against, shell completions for bash, zsh and"
  "fish, and manual pages.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# zorv opens libcurl.so.4 and libcrypto.so.3 at run time, which no linker-based scan can see, so
# they are named here, each once. libcurl must be 7.85.0 or later: zorv restricts protocols
# with CURLOPT_PROTOCOLS_STR (7.85.0), and the newest entry points it loads are
# curl_url_strerror (7.80.0) and curl_multi_poll (7.66.0). libcrypto 3.0 has all it uses.
set(ZORV_CURL_DEPENDS "libcurl4 (>= 7.85.0)")
set(ZORV_SSL_DEPENDS "libssl3 (>= 3.0.0)")
find_program(ZORV_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZORV_DPKG_SHLIBDEPS)
  # dpkg-shlibdeps names what the binaries link: libc, and for zorv-sandbox libstdc++, libgcc
  # and libssl3, which must then not be named twice.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${ZORV_CURL_DEPENDS}")
  if(NOT TARGET zorv-sandbox)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${ZORV_SSL_DEPENDS}")
  endif()
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6, libstdc++6, libgcc-s1, ${ZORV_CURL_DEPENDS}, ${ZORV_SSL_DEPENDS}")
endif()

# The source archive: what the repository tracks, without build folders, fuzzing findings,
# npm installs or editor files.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "zorv-${PROJECT_VERSION}")
# The patterns are written into CPackSourceConfig.cmake as they are, so they avoid backslashes.
string(REGEX REPLACE "([.+*?()|$])" "[\\1]" top "${CMAKE_CURRENT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES
  "^${top}/[.]git$" "^${top}/[.]git/" "^${top}/build[^/]*/" "^${top}/[.]cache/"
  "^${top}/fuzz/corpus-" "^${top}/bench/results/" "/node_modules/"
  "/(crash|leak|timeout|oom|slow-unit)-[0-9a-f]+$" "/compile_commands[.]json$" "[.]swp$" "~$")
include(CPack)
