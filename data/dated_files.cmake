# Run at every build (cmake -P): writes the manual page and the Debian changelog with the date of
# the release instead of the build's, so that two builds of one commit give the same files.
# The date is SOURCE_DATE_EPOCH when set, else the time of the last commit, else the time the
# manual's source was last changed (a tree without git).
#   cmake -DSOURCE_DIR=... -DOUTPUT_DIR=... -DIFPULSE_VERSION=... -P dated_files.cmake
cmake_minimum_required(VERSION 3.25)

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT epoch MATCHES "^[0-9]+$")
  execute_process(COMMAND git -C "${SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_status ERROR_QUIET)
  if(NOT git_status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    file(TIMESTAMP "${SOURCE_DIR}/data/ifpulse.1.in" epoch "%s" UTC)
  endif()
endif()

# string(TIMESTAMP) formats SOURCE_DATE_EPOCH when it is set: the one way CMake formats a given time.
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
string(TIMESTAMP IFPULSE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP IFPULSE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

# configure_file leaves a file whose contents are unchanged alone, so nothing rebuilds needlessly.
configure_file("${SOURCE_DIR}/data/ifpulse.1.in" "${OUTPUT_DIR}/ifpulse.1" @ONLY)
configure_file("${SOURCE_DIR}/data/changelog.in" "${OUTPUT_DIR}/changelog" @ONLY)
