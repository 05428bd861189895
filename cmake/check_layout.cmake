# Checks that the includes of the whole tree point one way (run as the CTest test "layout_rooms"):
#   cmake -DTELK_SOURCE_DIR=<source folder> -P cmake/check_layout.cmake
#
# The floors, lowest first: a floor includes itself and the floors before it.
set(floors common platform numlib numerics)
# The programs above the floors: each includes itself and the floors, never another program. The two workbenches
# in particular never include each other.
set(programs consoletools utilities companions imagebench specbench)
# tools/ (test support, benchmarks, fuzz harnesses, the demo's programs) may include anything; nothing includes
# tools/ but test and benchmark code (files under a tests/ or bench/ folder).
#
# Inside each workbench the rooms, lowest first: a file of a room includes its own room and the rooms before it;
# app (the wiring of the program: the main window, the tool windows and their services, main) includes them all.
# Test code of a workbench drives it through its wiring and may include any of its rooms.
set(imagebench_rooms fitsheader image orders extraction shell averaging apertures maskedit app)
set(specbench_rooms files backend shell common_window processing window lines velocity app)
# The tool rooms of the spectrum workbench keep their windows to themselves: outside test code, a file under a
# tool room's widgets/ folder is included only by that room and by app, which joins one tool's window to another's
# (the tools reach each other through the service interfaces and hooks of their logic, never through a widget).
set(specbench_tool_rooms common_window processing window lines velocity)
# Test code of the companions checks them against the spectrum workbench's readers.
set(test_reaches companions:specbench)

cmake_policy(SET CMP0057 NEW)
if(NOT TELK_SOURCE_DIR)
  message(FATAL_ERROR "check_layout: set TELK_SOURCE_DIR")
endif()
set(folders ${floors} ${programs} tools)
string(REPLACE ";" "|" folder_pattern "${folders}")
string(REPLACE ";" " < " floor_order "${floors}")
string(REPLACE ";" " " program_list "${programs}")
file(GLOB_RECURSE sources RELATIVE ${TELK_SOURCE_DIR}
     ${TELK_SOURCE_DIR}/*.cpp ${TELK_SOURCE_DIR}/*.hpp ${TELK_SOURCE_DIR}/*.h ${TELK_SOURCE_DIR}/*.c
     ${TELK_SOURCE_DIR}/*.cc)
set(faults "")
set(count 0)
foreach(source IN LISTS sources)
  if(source MATCHES "^(build[^/]*)/" OR source MATCHES "(^|/)\\.")
    continue()
  endif()
  math(EXPR count "${count} + 1")
  string(REGEX MATCH "^[^/]+" top "${source}")
  if(NOT source MATCHES "/")
    set(top "")
  endif()
  list(FIND folders "${top}" top_index)
  if(top_index EQUAL -1)
    string(APPEND faults "  ${source}: source outside the folders of cmake/check_layout.cmake\n")
    continue()
  endif()
  if(top STREQUAL "tools")
    continue()
  endif()
  set(test_code OFF)
  if(source MATCHES "/(tests|bench)/")
    set(test_code ON)
  endif()
  # The room of a workbench file (outside test code).
  set(own -1)
  if(NOT test_code AND (top STREQUAL "imagebench" OR top STREQUAL "specbench"))
    string(REGEX MATCH "^${top}/([^/]+)/" _ "${source}")
    set(own_room "${CMAKE_MATCH_1}")
    list(FIND ${top}_rooms "${own_room}" own)
    if(own EQUAL -1)
      string(APPEND faults "  ${source}: ${top}/${own_room} is no room of ${top}'s list in cmake/check_layout.cmake\n")
      continue()
    endif()
    string(REPLACE ";" " < " room_order "${${top}_rooms}")
  endif()
  file(STRINGS ${TELK_SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"(${folder_pattern})/")
  foreach(line IN LISTS includes)
    string(REGEX MATCH "\"((${folder_pattern})/[^\"]*)\"" _ "${line}")
    set(included "${CMAKE_MATCH_1}")
    set(target "${CMAKE_MATCH_2}")
    if(target STREQUAL top)
      if(own GREATER -1)
        string(REGEX MATCH "^${top}/([^/\"]+)/" _ "${included}")
        set(included_room "${CMAKE_MATCH_1}")
        list(FIND ${top}_rooms "${included_room}" index)
        if(index GREATER own)
          string(APPEND faults "  ${source} (room ${own_room}) includes ${included}, a room above it "
                               "(${top}: ${room_order})\n")
        elseif(index EQUAL -1)
          string(APPEND faults "  ${source} includes ${included}, which is in no room of ${top}\n")
        elseif(included MATCHES "^${top}/${included_room}/widgets/" AND NOT included_room STREQUAL own_room
               AND NOT own_room STREQUAL "app" AND "${included_room}" IN_LIST ${top}_tool_rooms)
          string(APPEND faults "  ${source} (room ${own_room}) includes ${included}, a window of the tool room "
                               "${included_room}: only that room and app include a tool room's widgets\n")
        endif()
      endif()
      continue()
    endif()
    if(target STREQUAL "tools")
      if(NOT test_code)
        string(APPEND faults "  ${source} includes ${included}: only test and benchmark code includes tools/\n")
      endif()
      continue()
    endif()
    list(FIND floors "${target}" target_floor)
    list(FIND floors "${top}" top_floor)
    if(target_floor GREATER -1)
      if(top_floor GREATER -1 AND target_floor GREATER top_floor)
        string(APPEND faults "  ${source} includes ${included}, a floor above ${top} (floors: ${floor_order})\n")
      endif()
      continue()
    endif()
    # The target is a program.
    if(top_floor GREATER -1)
      string(APPEND faults "  ${source} includes ${included}: the floors (${floor_order}) include no program\n")
    elseif(NOT (test_code AND "${top}:${target}" IN_LIST test_reaches))
      string(APPEND faults "  ${source} includes ${included}: the programs (${program_list}) never include one another\n")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "Includes against the layout:\n${faults}")
endif()
message(STATUS "layout: ${count} files, includes follow the floors' and the rooms' order")
