# Runs at install time: writes purgomat-clean.service for the prefix being
# installed to and installs it into PURGOMAT_UNIT_DIR below the prefix.
set(clean "${CMAKE_INSTALL_PREFIX}/bin/purgomat-clean")

# systemd refuses a program path that holds a quote, a backslash or a
# control character, and would leave the unit unusable: say so now instead
# of installing a unit that never runs.
string(ASCII 1 first_control)
string(ASCII 31 last_control)
string(ASCII 127 delete)
if(clean MATCHES "[\"'\\\\${first_control}-${last_control}${delete}]")
  message(FATAL_ERROR "The install prefix '${CMAKE_INSTALL_PREFIX}' holds a character "
                      "that systemd does not accept in a program path; "
                      "purgomat-clean.service cannot name purgomat-clean there.")
endif()
# Blanks are kept by quoting; '%' starts a unit specifier and is doubled.
string(REPLACE "%" "%%" clean "${clean}")
set(PURGOMAT_CLEAN_EXEC "\"${clean}\"")

# Each install writes its own copy, so two installs at once share no file.
string(MD5 tag "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(scratch "${PURGOMAT_SERVICE_SCRATCH}/${tag}")
configure_file("${PURGOMAT_SERVICE_TEMPLATE}" "${scratch}/purgomat-clean.service" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${PURGOMAT_UNIT_DIR}"
     TYPE FILE FILES "${scratch}/purgomat-clean.service")
file(REMOVE_RECURSE "${scratch}")
