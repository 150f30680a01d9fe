# Reads editions.txt beside this file into
#   KEP_EDITIONS                 the program names, the default edition first
#   KEP_EDITION_LANGUAGE_<name>  its language folder under src/format/lang/
#   KEP_EDITION_DOS_<name>       its folder under build/dos/
#   KEP_EDITION_SUFFIX_<name>    "" for the default edition, else "_<dos>"
#                                (for per-edition test and fuzz targets)
set(KEP_EDITIONS_FILE ${CMAKE_CURRENT_LIST_DIR}/editions.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KEP_EDITIONS_FILE})
file(STRINGS ${KEP_EDITIONS_FILE} kep_edition_lines REGEX "^[^#]")
set(KEP_EDITIONS)
foreach(line IN LISTS kep_edition_lines)
  string(STRIP "${line}" line)
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(LENGTH fields count)
  if(NOT count EQUAL 3)
    message(FATAL_ERROR "${KEP_EDITIONS_FILE}: \"${line}\" is not \"program language dos-folder\"")
  endif()
  list(GET fields 0 program)
  list(GET fields 1 KEP_EDITION_LANGUAGE_${program})
  list(GET fields 2 KEP_EDITION_DOS_${program})
  if(KEP_EDITIONS)
    set(KEP_EDITION_SUFFIX_${program} _${KEP_EDITION_DOS_${program}})
  else()
    set(KEP_EDITION_SUFFIX_${program} "")
  endif()
  list(APPEND KEP_EDITIONS ${program})
endforeach()
list(GET KEP_EDITIONS 0 KEP_DEFAULT_EDITION)
