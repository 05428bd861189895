# Tests cmake/check_layout.cmake on a scratch copy of the tree's sources (run as the CTest test
# "layout_check_test"):
#   cmake -DTELK_SOURCE_DIR=<source folder> -DSCRATCH=<empty folder to use> -P cmake/check_layout_test.cmake
# The copy passes; with files holding deliberate includes against the layout added, the check fails and names
# each file, its include and the order it breaks; with them removed and files holding allowed includes added, the
# copy passes again.
if(NOT TELK_SOURCE_DIR OR NOT SCRATCH)
  message(FATAL_ERROR "check_layout_test: set TELK_SOURCE_DIR and SCRATCH")
endif()
file(REMOVE_RECURSE ${SCRATCH})
foreach(folder common platform numlib numerics consoletools utilities companions imagebench specbench tools)
  file(COPY ${TELK_SOURCE_DIR}/${folder} DESTINATION ${SCRATCH}
       FILES_MATCHING PATTERN "*.cpp" PATTERN "*.hpp" PATTERN "*.h" PATTERN "*.c" PATTERN "*.cc")
endforeach()

function(run_check expect_pass label)
  execute_process(COMMAND ${CMAKE_COMMAND} -DTELK_SOURCE_DIR=${SCRATCH} -P ${TELK_SOURCE_DIR}/cmake/check_layout.cmake
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(check_output "${out}${err}" PARENT_SCOPE)
  if(expect_pass AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${label}: the check failed on a sound tree:\n${out}${err}")
  elseif(NOT expect_pass AND rc EQUAL 0)
    message(FATAL_ERROR "${label}: the check passed a tree with an include against the layout:\n${out}${err}")
  endif()
endfunction()

run_check(ON "the copy as it is")

# A case's parts: the file added, the include it holds (and, for a fault, the text the check must report).
macro(case_parts case)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 included)
endmacro()

# Each case: the file added, the include it holds, and the text the check must report (| separates the parts).
set(cases
    "specbench/files/upward.cpp|specbench/window/spectrum_window.hpp|specbench/files/upward.cpp (room files) includes specbench/window/spectrum_window.hpp, a room above it (specbench: files < backend < shell < common_window < processing < window < lines < velocity < app)"
    "specbench/lines/widgets/upward.cpp|specbench/app/telk_fits_app.hpp|specbench/lines/widgets/upward.cpp (room lines) includes specbench/app/telk_fits_app.hpp, a room above it"
    "imagebench/orders/upward.cpp|imagebench/shell/report.hpp|imagebench/orders/upward.cpp (room orders) includes imagebench/shell/report.hpp, a room above it (imagebench: fitsheader < image < orders"
    "specbench/nowhere/file.cpp|specbench/files/edition.hpp|specbench/nowhere/file.cpp: specbench/nowhere is no room of specbench's list"
    "imagebench/image/across.cpp|specbench/files/edition.hpp|imagebench/image/across.cpp includes specbench/files/edition.hpp: the programs (consoletools utilities companions imagebench specbench) never include one another"
    "specbench/backend/tests/across_test.cpp|imagebench/image/frame.hpp|specbench/backend/tests/across_test.cpp includes imagebench/image/frame.hpp: the programs"
    "common/upward.cpp|platform/files.hpp|common/upward.cpp includes platform/files.hpp, a floor above common (floors: common < platform < numlib < numerics)"
    "numerics/program.cpp|specbench/files/edition.hpp|numerics/program.cpp includes specbench/files/edition.hpp: the floors (common < platform < numlib < numerics) include no program"
    "utilities/tool.cpp|tools/testsupport/test_support.hpp|utilities/tool.cpp includes tools/testsupport/test_support.hpp: only test and benchmark code includes tools/"
    "classic/main.cpp|specbench/files/edition.hpp|classic/main.cpp: source outside the folders"
    "specbench/velocity/widgets/across.cpp|specbench/common_window/widgets/common_window_widget.hpp|specbench/velocity/widgets/across.cpp (room velocity) includes specbench/common_window/widgets/common_window_widget.hpp, a window of the tool room common_window: only that room and app include a tool room's widgets"
    "specbench/window/widgets/across.cpp|specbench/processing/widgets/dispersion_tool_windows.hpp|specbench/window/widgets/across.cpp (room window) includes specbench/processing/widgets/dispersion_tool_windows.hpp, a window of the tool room processing"
    "specbench/lines/across.cpp|specbench/window/widgets/order_export_dialogs.hpp|specbench/lines/across.cpp (room lines) includes specbench/window/widgets/order_export_dialogs.hpp, a window of the tool room window")
foreach(case IN LISTS cases)
  case_parts("${case}")
  file(WRITE ${SCRATCH}/${file} "#include <cstdint>\n\n#include \"${included}\"\n")
endforeach()
run_check(OFF "the copy with the deliberate faults")
foreach(case IN LISTS cases)
  case_parts("${case}")
  list(GET parts 2 expected)
  string(FIND "${check_output}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${file}: the check's report lacks\n  ${expected}\nit said:\n${check_output}")
  endif()
  file(REMOVE ${SCRATCH}/${file})
endforeach()

# Includes the layout allows: a room's own and lower rooms, the wiring, test code reaching the wiring and tools/,
# tools/ reaching everything, the companions' tests reaching the spectrum workbench; a tool room's widgets reached
# by its own room, by the wiring and by test code, the shell's shared widgets by any room above it.
set(allowed
    "specbench/window/down.cpp|specbench/processing/line_mask_commands.hpp"
    "specbench/app/wiring.cpp|specbench/velocity/ccf_plots.hpp"
    "specbench/files/tests/wired_test.cpp|specbench/app/telk_fits_app.hpp"
    "imagebench/image/bench/some_bench.cpp|tools/testsupport/test_support.hpp"
    "tools/bench/anything.cpp|imagebench/app/workbench_app_widget.hpp"
    "companions/Orbalin/tests/reader_test.cpp|specbench/backend/line_lists.hpp"
    "numerics/lower.cpp|numlib/include/natural_splines.h"
    "specbench/velocity/widgets/own.cpp|specbench/velocity/widgets/velocity_tool_widgets.hpp"
    "specbench/app/join.cpp|specbench/processing/widgets/dispersion_tool_windows.hpp"
    "specbench/lines/widgets/tests/join_test.cpp|specbench/common_window/widgets/common_window_widget.hpp"
    "specbench/lines/widgets/shared.cpp|specbench/shell/widgets/grid_widget_utilities.hpp")
foreach(case IN LISTS allowed)
  case_parts("${case}")
  file(WRITE ${SCRATCH}/${file} "#include \"${included}\"\n")
endforeach()
run_check(ON "the copy with the allowed includes")
file(REMOVE_RECURSE ${SCRATCH})
list(LENGTH cases faults)
message(STATUS "layout check: the sound copy passes, ${faults} deliberate faults fail with their reports")
