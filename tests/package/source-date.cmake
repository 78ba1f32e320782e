# cmake -DSOURCE=<sources> -DWORK=<folder> -P source-date.cmake
# The package's date: SOURCE_DATE_EPOCH when set, else the last commit's date
# (here of a throwaway repository with a commit of a known date), formatted in
# UTC, and the environment left as it was. Prints each fault; fails on any.
include("${SOURCE}/cmake/SourceDate.cmake")
macro(expect what got wanted)
  if(NOT "${got}" STREQUAL "${wanted}")
    message(SEND_ERROR "${what}: '${got}', not '${wanted}'")
  endif()
endmacro()

set(ENV{SOURCE_DATE_EPOCH} 1700000000)
veltrin_source_date(epoch "${WORK}")
expect("SOURCE_DATE_EPOCH" "${epoch}" 1700000000)
veltrin_format_date(date "${epoch}" "%a, %d %b %Y %H:%M:%S +0000")
expect("its date" "${date}" "Tue, 14 Nov 2023 22:13:20 +0000")
veltrin_format_date(year "${epoch}" "%Y")
expect("its year" "${year}" 2023)
expect("SOURCE_DATE_EPOCH afterwards" "$ENV{SOURCE_DATE_EPOCH}" 1700000000)

unset(ENV{SOURCE_DATE_EPOCH})
find_package(Git REQUIRED)
# A folder of this run's own below WORK: copies of the test may run at once.
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND mktemp -d "${WORK}/run.XXXXXX" OUTPUT_VARIABLE WORK OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
file(WRITE "${WORK}/file" "sources\n")
set(ENV{GIT_AUTHOR_NAME} test)
set(ENV{GIT_AUTHOR_EMAIL} test@example.invalid)
set(ENV{GIT_COMMITTER_NAME} test)
set(ENV{GIT_COMMITTER_EMAIL} test@example.invalid)
set(ENV{GIT_AUTHOR_DATE} "@1500000000 +0000")
set(ENV{GIT_COMMITTER_DATE} "@1600000000 +0200")
foreach(step "init -q" "add file" "commit -q -m sources")
  separate_arguments(arguments UNIX_COMMAND "${step}")
  execute_process(COMMAND "${GIT_EXECUTABLE}" ${arguments} WORKING_DIRECTORY "${WORK}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
veltrin_source_date(epoch "${WORK}")
expect("the last commit's date" "${epoch}" 1600000000)
veltrin_format_date(date "${epoch}" "%a, %d %b %Y %H:%M:%S +0000")
expect("its date" "${date}" "Sun, 13 Sep 2020 12:26:40 +0000")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  message(SEND_ERROR "SOURCE_DATE_EPOCH is set afterwards: '$ENV{SOURCE_DATE_EPOCH}'")
endif()

file(REMOVE_RECURSE "${WORK}/.git")
# No repository above it counts either (the build folder may lie in the sources' checkout).
get_filename_component(above "${WORK}" DIRECTORY)
set(ENV{GIT_CEILING_DIRECTORIES} "${above}")
veltrin_source_date(epoch "${WORK}")
expect("sources outside git" "${epoch}" "")
file(REMOVE_RECURSE "${WORK}")
