# Run by CPack over the staging tree before it writes the package: the man page
# compressed as Debian keeps them, the copyright and changelog files in
# /usr/share/doc/tav/, and the login shells' TAV in /etc/profile.d/.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(doc "${root}/usr/share/doc/tav")
file(MAKE_DIRECTORY "${doc}" "${root}/etc/profile.d")

# gzip -9n: the best compression and no name or time stamp in the header, so
# the same sources give the same package.
function(compress path)
  execute_process(COMMAND gzip -9nf "${path}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${path} failed")
  endif()
endfunction()

file(GLOB pages "${root}/usr/share/man/man1/*.1")
foreach(page ${pages})
  compress("${page}")
endforeach()
file(COPY "${CPACK_TAV_PACKAGE_DIR}/copyright" DESTINATION "${doc}")
# A package without an upstream source of its own keeps its one changelog, in
# Debian's format, as changelog.gz.
file(COPY "${CPACK_TAV_PACKAGE_DIR}/changelog" DESTINATION "${doc}")
compress("${doc}/changelog")
file(COPY "${CPACK_TAV_PACKAGE_DIR}/tav.sh" DESTINATION "${root}/etc/profile.d")
file(GLOB_RECURSE staged "${root}/*")
foreach(path ${staged})
  if(NOT IS_SYMLINK "${path}" AND NOT path MATCHES "/usr/bin/")
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
