# The files that `cmake --install` puts beside the client and the module (included by the
# top-level CMakeLists.txt, after GNUInstallDirs).
#   share/doc/tessarine/README.md, share/doc/tessarine/examples/   the README and the examples
#   share/tessarine/pam.d/tessarine   (Linux) the PAM service of the logon check, for
#                                     /etc/pam.d/tessarine, which only an install to the prefix
#                                     /usr writes (and keeps where it is already there)
set(TESSARINE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/tessarine)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${TESSARINE_INSTALL_DOCDIR} COMPONENT doc)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${TESSARINE_INSTALL_DOCDIR}/examples COMPONENT doc)

if(NOT WIN32)
  set(TESSARINE_INSTALL_PAMDIR ${CMAKE_INSTALL_DATADIR}/tessarine/pam.d)
  install(FILES ${PROJECT_SOURCE_DIR}/scripts/pam/tessarine DESTINATION ${TESSARINE_INSTALL_PAMDIR}
          COMPONENT runtime)
  # The prefix is the install's (`cmake --install --prefix` changes it), so it is looked at when
  # installing. A service file that is there already may hold the machine's own rules: kept.
  set(pam_source "${TESSARINE_INSTALL_PAMDIR}/tessarine")
  install(CODE "
    if(CMAKE_INSTALL_PREFIX MATCHES \"^/usr/?$\")
      if(EXISTS \"\$ENV{DESTDIR}/etc/pam.d/tessarine\")
        message(STATUS \"Keeping: \$ENV{DESTDIR}/etc/pam.d/tessarine\")
      else()
        file(INSTALL DESTINATION /etc/pam.d TYPE FILE
             PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
             FILES \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${pam_source}\")
      endif()
    endif()"
    COMPONENT runtime)
endif()
