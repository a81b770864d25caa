# The Debian package, built by CPack from what `cmake --install` puts in place
# (scripts/package runs it).

# The maintainer can be given as for Debian's own tools (DEBFULLNAME, DEBEMAIL).
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
    set(maintainer_default "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
    set(maintainer_default "Kestrine developers <kestrine@kestrine.org>")
endif()
set(KESTRINE_MAINTAINER "${maintainer_default}" CACHE STRING
    "Name and e-mail address for the package's Maintainer field")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrine)
set(CPACK_PACKAGE_VENDOR "The Kestrine authors")
set(CPACK_PACKAGE_CONTACT "${KESTRINE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor for FAT12 floppy disk images")
# Lines of the long description stay under 80 characters.
set(CPACK_PACKAGE_DESCRIPTION [[
Kestrine opens raw images of FAT12 floppy disks (1.44 MB, 720 KB,
1.2 MB, 360 KB, 2.88 MB and other layouts), shows their folders and
files, adds and extracts files and folders, creates, renames and deletes
entries, and edits the volume label and the boot sector's fields,
without a floppy drive or root rights.

The command kestrine-cli drives the same engine from a shell, for
scripts and build pipelines.]])
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KESTRINE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTRINE_MAINTAINER}")
# dpkg-shlibdeps finds the libraries the programs link (Qt among them).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
