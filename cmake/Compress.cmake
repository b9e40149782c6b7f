# Compresses a file when the build is configured, as Debian wants manual
# pages and changelogs: gzip -9n, without the name and time of the file, so
# that the bytes stay the same from build to build. Configured, not built,
# so that `cmake --install` finds the result whichever targets were built;
# configure_file makes a change of the source configure again.
function(purgomat_gzip source output)
  configure_file(${source} ${output}.source COPYONLY)
  execute_process(COMMAND gzip -9nc ${output}.source OUTPUT_FILE ${output}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${source}")
  endif()
endfunction()
