# Installs the application's rules into a scratch DESTDIR: each installed file,
# the bin link too, is one install_manifest.txt lists, so removing what it lists
# leaves nothing; the link is relative and reaches the installed binary; every
# user may read the files and enter the folders, whatever the installer's umask.
#   cmake -DBUILD=<build folder> -DSCRATCH=<folder> -P install_tree_test.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${SCRATCH})
set(ENV{DESTDIR} ${SCRATCH})
set(CMAKE_INSTALL_PREFIX /usr/local)
# The app folder's own script: the top one would write the build's install_manifest.txt.
include(${BUILD}/app/cmake_install.cmake)

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${SCRATCH} ${SCRATCH}/*)
set(unlisted "")
foreach(path ${installed})
  if(NOT "/${path}" IN_LIST CMAKE_INSTALL_MANIFEST_FILES)
    list(APPEND unlisted /${path})
  endif()
endforeach()
if(unlisted)
  message(FATAL_ERROR "installed, but not in the install manifest: ${unlisted}")
endif()

set(link ${SCRATCH}/usr/local/bin/zorva-repair)
if(NOT IS_SYMLINK ${link})
  message(FATAL_ERROR "${link} is no link")
endif()
file(READ_SYMLINK ${link} target)
if(NOT target STREQUAL "../lib/zorva-repair/bin/zorva-repair" OR NOT EXISTS ${link})
  message(FATAL_ERROR "${link} points to ${target}, not the installed binary")
endif()
execute_process(COMMAND find ${SCRATCH} ( -type d ! -perm -0555 ) -o ( -type f ! -perm -0444 )
  OUTPUT_VARIABLE closed OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(closed)
  message(FATAL_ERROR "installed, but closed to other users:\n${closed}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
