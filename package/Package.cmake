# The Debian package, made by `cpack -G DEB` in the build directory (or the
# target `package`, which builds first): the files `cmake --install` puts
# under /usr, and what a Debian package holds beside them, laid into the
# staging tree by deb-layout.cmake before the package is written.

if(CMAKE_VERSION VERSION_LESS 3.19)
  message(STATUS "No Debian package: CPack runs scripts over its staging tree from CMake 3.19 on")
  return()
endif()

# The version is the project's; the changelog's latest entry must be of it.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog TAV_CHANGELOG_TOP LIMIT_COUNT 1)
string(REPLACE "." "\\." TAV_VERSION_PATTERN "${PROJECT_VERSION}")
if(NOT TAV_CHANGELOG_TOP MATCHES "^tav \\(${TAV_VERSION_PATTERN}\\) ")
  message(FATAL_ERROR "package/changelog begins with \"${TAV_CHANGELOG_TOP}\", "
                      "not an entry for tav ${PROJECT_VERSION}")
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tav)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "tav maintainers <maintainers@users.noreply.c-seed-d16ef0c5.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one screen of facts about a file or directory")
set(CPACK_PACKAGE_DESCRIPTION "tav shows one 80 x 25 colour text screen about one file or directory: its
path, size, attributes and time stamp; for a file, its share of the directory
tree that holds it and a one-line description of its extension; the totals of
that tree; and the drive's capacity, free space, share in use, cluster
geometry and volume label. It changes nothing on disk.
.
The extension definitions are written from the shared MIME database;
tav-mime-extfile writes them again.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from the binary (dpkg-shlibdeps, of dpkg-dev); the
# generator is a Python 3 script that reads shared-mime-info's database.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/conffiles)
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)
set(CPACK_TAV_PACKAGE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-layout.cmake)
include(CPack)
