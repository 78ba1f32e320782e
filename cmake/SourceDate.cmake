# The date the sources are from, so that two builds of one commit write the
# same bytes wherever a date goes into a file (the package's changelog and
# copyright).

# The date in seconds since 1970: SOURCE_DATE_EPOCH when the environment sets
# it, else the date of the last commit of the git checkout at `source`; empty
# when neither is known (sources outside git, or no git).
function(veltrin_source_date out source)
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    if(NOT epoch MATCHES "^[0-9]+$")
      message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${epoch}', not a number of seconds since 1970")
    endif()
  else()
    set(epoch "")
    find_package(Git QUIET)
    if(GIT_EXECUTABLE)
      execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
        WORKING_DIRECTORY "${source}" RESULT_VARIABLE status OUTPUT_VARIABLE commit
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(status EQUAL 0 AND commit MATCHES "^[0-9]+$")
        set(epoch "${commit}")
      endif()
    endif()
  endif()
  set(${out} "${epoch}" PARENT_SCOPE)
endfunction()

# `epoch` (seconds since 1970; now when empty) in the `format` of
# string(TIMESTAMP), in UTC. The environment is left as it was.
function(veltrin_format_date out epoch format)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(saved "$ENV{SOURCE_DATE_EPOCH}")
  endif()
  if(epoch STREQUAL "")
    unset(ENV{SOURCE_DATE_EPOCH})
  else()
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  endif()
  string(TIMESTAMP value "${format}" UTC)
  if(DEFINED saved)
    set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
