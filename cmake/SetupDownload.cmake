# sd_add_gtest(<name> SOURCES ... [LIBS ...])
# One GoogleTest executable registered as one CTest test; under the cross build CTest
# runs it through CMAKE_CROSSCOMPILING_EMULATOR (Wine).
function(sd_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main
                                        $<TARGET_NAME_IF_EXISTS:sd_paint_watch>)
  sd_add_wine_test(${name} COMMAND ${name} --gtest_color=no)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# sd_also_on_windows10(<test> [COMMAND ...])
# <test> once more as <test>_win10, under Wine in a copy of the prefix that reports Windows 10
# (SD_WINE_VERSION, scripts/wine-env.sh), with the same properties: for code whose path depends
# on the Windows version. COMMAND defaults to the GoogleTest executable <test>'s. Call it where
# <test> is registered. Windows itself ignores SD_WINE_VERSION, so there the copy would only run
# <test> again: it carries the label wine, which the Windows job leaves out.
function(sd_also_on_windows10 name)
  cmake_parse_arguments(ARG "" "" "COMMAND" ${ARGN})
  set(same_folder FALSE)
  if(NOT ARG_COMMAND)
    set(ARG_COMMAND ${name} --gtest_color=no)
    set(same_folder TRUE)
  endif()
  sd_add_wine_test(${name}_win10 COMMAND ${ARG_COMMAND})
  foreach(property TIMEOUT LABELS RESOURCE_LOCK COST)
    get_test_property(${name} ${property} value)
    if(value)
      set_tests_properties(${name}_win10 PROPERTIES ${property} "${value}")
    endif()
  endforeach()
  set_property(TEST ${name}_win10 APPEND PROPERTY ENVIRONMENT SD_WINE_VERSION=win10)
  set_property(TEST ${name}_win10 APPEND PROPERTY LABELS wine)
  if(same_folder)
    # The same executable in the same folder, where a test may write beside itself (a planted
    # DLL): never both at once under ctest -j.
    set_property(TEST ${name} ${name}_win10 APPEND PROPERTY RESOURCE_LOCK ${name})
  endif()
endfunction()

# sd_add_wine_test(<name> [WINE8_ONLY] COMMAND <command>...)
# A test of Windows code. Where the cross build's emulator is Wine it runs under each Windows
# stand-in: as <name> under the host's Debian 12 Wine 8 (label wine8) and, unless SD_WINE10 is
# OFF or WINE8_ONLY is given, as <name>@wine10 under Debian 13's Wine 10 (label wine10) with the
# properties <name> has once its folder's CMakeLists.txt is read. SD_WINE tells
# scripts/wine-env.sh which Wine; each holds a lane of its Wine (RESOURCE_GROUPS wine8 or wine10,
# scripts/lanes.sh). Elsewhere, as on Windows itself, it is a plain test.
function(sd_add_wine_test name)
  cmake_parse_arguments(ARG "WINE8_ONLY" "" "COMMAND" ${ARGN})
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  if(NOT SD_WIN32 OR NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return()
  endif()
  set(other_beds "")
  if(SD_WINE10 AND NOT ARG_WINE8_ONLY)
    add_test(NAME ${name}@wine10 COMMAND ${ARG_COMMAND})
    list(APPEND other_beds 10)
  endif()
  # A deferred call reads its variables when it runs: the values go in now.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL sd_place_on_wines [[${name}]] ${other_beds})")
endfunction()

# The test as its folder left it, copied for each other Wine; each copy names its Wine.
function(sd_place_on_wines name)
  foreach(bed ${ARGN})
    set(copy ${name}@wine${bed})
    foreach(property TIMEOUT LABELS RESOURCE_LOCK COST ENVIRONMENT PASS_REGULAR_EXPRESSION
                     FAIL_REGULAR_EXPRESSION SKIP_RETURN_CODE WORKING_DIRECTORY)
      get_test_property(${name} ${property} value)
      if(NOT value STREQUAL "NOTFOUND")
        set_tests_properties(${copy} PROPERTIES ${property} "${value}")
      endif()
    endforeach()
    set_property(TEST ${copy} APPEND PROPERTY LABELS wine${bed})
    set_property(TEST ${copy} APPEND PROPERTY ENVIRONMENT SD_WINE=${bed})
    set_tests_properties(${copy} PROPERTIES RESOURCE_GROUPS wine${bed}:1)
  endforeach()
  set_property(TEST ${name} APPEND PROPERTY LABELS wine8)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT SD_WINE=8)
  set_tests_properties(${name} PROPERTIES RESOURCE_GROUPS wine8:1)
endfunction()

# sd_add_layer(<target> [DEPS ...] [WIN32_LIBS ...] [SMALL [FAST <file>...]])
# A static library of every .cpp in the calling folder: portable files, plus *_win.cpp in the
# cross build or *_posix.cpp in the native one. A layer keeps its platform code behind that
# suffix so windows.h never reaches the portable files.
# SMALL: code whose speed the transfer never waits on; see sd_optimize_for_size. FAST names the
# files of such a layer that do run once per receive, each a file of the folder.
function(sd_add_layer target)
  cmake_parse_arguments(ARG "SMALL" "" "DEPS;WIN32_LIBS;POSIX_LIBS;FAST" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(sources "")
  foreach(f ${all})
    get_filename_component(stem ${f} NAME_WE)
    if(stem MATCHES "_win$")
      if(SD_WIN32)
        list(APPEND sources ${f})
      endif()
    elseif(stem MATCHES "_posix$")
      if(NOT SD_WIN32)
        list(APPEND sources ${f})
      endif()
    else()
      list(APPEND sources ${f})
    endif()
  endforeach()
  if(NOT sources)
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  if(ARG_SMALL)
    set(small ${sources})
    foreach(name ${ARG_FAST})
      set(fast ${CMAKE_CURRENT_SOURCE_DIR}/${name})
      if(NOT fast IN_LIST all)
        message(FATAL_ERROR "sd_add_layer(${target}): FAST names ${name}, which is no .cpp file of this folder")
      endif()
      list(REMOVE_ITEM small ${fast})
    endforeach()
    sd_optimize_for_size(${small})
  endif()
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  if(SD_WIN32)
    target_link_libraries(${target} PUBLIC ${ARG_WIN32_LIBS})
  else()
    target_link_libraries(${target} PUBLIC ${ARG_POSIX_LIBS})
  endif()
endfunction()

# sd_optimize_for_size(<source>...)
# The release build's -O3 pays for the digest, the receive loop and what runs once per receive
# (a layer's FAST files); everywhere else (the window, start-up, the actions' bookkeeping) the
# exe's size counts more than the time.
function(sd_optimize_for_size)
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS $<$<CONFIG:Release>:-Os>)
endfunction()
