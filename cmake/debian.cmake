# The Linux packages: a .deb and a .tar.gz that install into the POSIX folder
# the program looks in for its configuration. Included from the top
# CMakeLists.txt after the settings every package shares, before
# include(CPack); QS_INSTALL_DIR is the program's folder there.
#
# Fails the configuration when gzip cannot compress the manual page. A static
# libcrypto that no Debian package knows is reported, and the .deb then has
# no Built-Using field.

# What only the .deb carries, in the component "deb" that the archive leaves
# out: the configuration as a conffile (dpkg keeps an edited one on upgrade
# and removal; an archive unpacked over an installation must never replace
# it), a logrotate file and the manual page quire-stamp(8). The copy of the
# example sets nothing, since every setting in it is commented out; it is
# 0600 because the secret goes into it.
# A static libcrypto is declared in Built-Using, with the Debian source
# package and version it came from.
function(qs_debian_package_files)
  set(cfg /${QS_INSTALL_DIR}/quire-stamp.cfg)
  set(log /${QS_INSTALL_DIR}/quire-stamp.log)
  install(FILES quire-stamp.cfg.example DESTINATION ${QS_INSTALL_DIR} RENAME quire-stamp.cfg
          PERMISSIONS OWNER_READ OWNER_WRITE COMPONENT deb)
  # Every run opens the log afresh, so renaming it is a safe rotation; the
  # last rotated file stays uncompressed for a run that still writes to it.
  file(WRITE ${CMAKE_BINARY_DIR}/debian/quire-stamp.logrotate
       "# Rotation of quire-stamp's log. Every run of the program opens the log\n"
       "# afresh, so renaming it is enough: the next run creates a new one.\n"
       "# Edit the path when quire-stamp.cfg sets another log_dir.\n"
       "${log} {\n\tweekly\n\trotate 8\n\tcompress\n\tdelaycompress\n"
       "\tmissingok\n\tnotifempty\n}\n")
  install(FILES ${CMAKE_BINARY_DIR}/debian/quire-stamp.logrotate DESTINATION etc/logrotate.d
          RENAME quire-stamp COMPONENT deb)
  # The manual page, compressed as Debian wants it: gzip -9n keeps no name
  # or time, so the same page gives the same bytes. It is made when CMake
  # configures, since cpack builds nothing but what it is told to; an edit of
  # the page configures again.
  set(page ${PROJECT_SOURCE_DIR}/man/quire-stamp.8)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page})
  execute_process(COMMAND gzip -9n -c ${page} OUTPUT_FILE ${CMAKE_BINARY_DIR}/debian/quire-stamp.8.gz
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${page}")
  endif()
  install(FILES ${CMAKE_BINARY_DIR}/debian/quire-stamp.8.gz DESTINATION usr/share/man/man8
          COMPONENT deb)
  file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "/etc/logrotate.d/quire-stamp\n${cfg}\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles PARENT_SCOPE)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON PARENT_SCOPE)
  # The archive holds the other component only (a component install,
  # gathered into one archive as before).
  file(WRITE ${CMAKE_BINARY_DIR}/debian/cpack-per-generator.cmake
       "if(CPACK_GENERATOR STREQUAL \"TGZ\")\n"
       "  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)\n"
       "  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)\n"
       "  set(CPACK_COMPONENTS_ALL Unspecified)\n"
       "endif()\n")
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/debian/cpack-per-generator.cmake PARENT_SCOPE)

  if(NOT QS_STATIC)
    # A program linked to the shared libcrypto depends on its package.
    find_program(QS_DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(QS_DPKG_SHLIBDEPS)
      set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON PARENT_SCOPE)
    endif()
    return()
  endif()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF PARENT_SCOPE)  # nothing is linked at run time
  set(source_of_libcrypto "")
  set(source_format [=[${source:Package} (= ${source:Version})]=])
  find_program(QS_DPKG_QUERY dpkg-query)
  if(QS_DPKG_QUERY)
    # The package that holds the libcrypto.a we link (libssl-dev when the
    # system's library path is spelt in a way dpkg does not know), then its
    # source package.
    execute_process(COMMAND ${QS_DPKG_QUERY} -S ${OPENSSL_CRYPTO_LIBRARY}
                    OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE failed)
    string(REGEX REPLACE "^([^ ,]+): .*" "\\1" owner "${owner}")
    if((failed OR owner STREQUAL "") AND OPENSSL_CRYPTO_LIBRARY MATCHES "^(/usr)?/lib/")
      set(owner libssl-dev)
    endif()
    if(NOT owner STREQUAL "")
      execute_process(COMMAND ${QS_DPKG_QUERY} -W "-f=${source_format}" ${owner}
                      OUTPUT_VARIABLE source_of_libcrypto ERROR_QUIET RESULT_VARIABLE failed)
      if(failed)
        set(source_of_libcrypto "")
      endif()
    endif()
  endif()
  if(source_of_libcrypto MATCHES "^[a-z0-9][a-z0-9.+-]+ [(]= [^ )]+[)]$")
    # CPack has no variable for this field, and writes each field as
    # "Name: value" and a line end: the field goes on the line after Suggests.
    set(CPACK_DEBIAN_PACKAGE_SUGGESTS
        "${CPACK_DEBIAN_PACKAGE_SUGGESTS}\nBuilt-Using: ${source_of_libcrypto}" PARENT_SCOPE)
  else()
    message(STATUS "libcrypto (${OPENSSL_CRYPTO_LIBRARY}) comes from no Debian package "
                   "that dpkg-query knows: the .deb gets no Built-Using field")
  endif()
endfunction()

set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_PACKAGE_FILE_NAME quire-stamp-${PROJECT_VERSION}-linux-x86_64)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "logrotate, python3")
# Both packages carry the program without its symbol table (0.8 MB of the
# 5.8 MB it has in the build tree); scripts/package keeps the unstripped one
# in dist/ beside them, to read a backtrace or a core file with.
set(CPACK_STRIP_FILES ON)
qs_debian_package_files()
