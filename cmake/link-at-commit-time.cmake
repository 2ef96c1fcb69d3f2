# Runs a link command (the arguments after "--") with SOURCE_DATE_EPOCH set, so that GNU ld
# writes that time, not the clock's, into the PE header: two builds of one commit then give the
# same bytes. Used as the shipped exe's linker launcher:
#   cmake -DSD_SOURCE_DIR=<tree> -P link-at-commit-time.cmake -- <linker> <arguments...>
# The time is SOURCE_DATE_EPOCH when the caller sets it, else the commit time of the tree's
# HEAD; outside a git checkout, without either, the linker's own clock is left to stand.
set(command "")
set(after_separator FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(after_separator)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(after_separator TRUE)
  endif()
endforeach()
list(LENGTH command words)
if(words EQUAL 0)
  message(FATAL_ERROR "link-at-commit-time.cmake: no link command after --")
endif()

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${SD_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE git_result)
  if(git_result EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
  else()
    message(STATUS "no SOURCE_DATE_EPOCH and no commit time: the PE header carries the link time")
  endif()
endif()

execute_process(COMMAND ${command} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  # The linker has said why; the launcher only passes its failure on.
  message(FATAL_ERROR "link failed (${result})")
endif()
