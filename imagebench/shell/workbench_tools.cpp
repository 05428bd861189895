/*
 * Decides whether a menu command can run with the tool slots currently filled. Two constant tables
 * pair command names with small tests on a WorkbenchTools, and one lookup serves both public
 * methods: one reports whether a test exists, the other runs it. Nothing is cached, so a slot
 * filled or emptied later changes the next answer. A command that gains or loses a tool needs its
 * table entry changed here.
 */
#include "imagebench/shell/workbench_tools.hpp"

#include <array>
#include <utility>

namespace telk::imagebench {

namespace {

using Check = bool (*)(const WorkbenchTools&);

// Each command that needs tools of the registry, with the test that all of them are attached. Group commands
// need the picker as well as their tool.
const std::array<std::pair<std::string_view, Check>, 27> kCommandNeeds{{
    {"menuMaskCreate", [](const WorkbenchTools& t) { return t.mask_tool != nullptr; }},
    {"menuExtractProfile", [](const WorkbenchTools& t) { return t.mask_tool != nullptr; }},
    {"menuExtractProfile9", [](const WorkbenchTools& t) { return t.profile9_tool != nullptr; }},
    {"menuMaskEdit", [](const WorkbenchTools& t) { return t.mask_editor != nullptr; }},
    {"menuMaskTiltMap", [](const WorkbenchTools& t) { return t.tilt_tool != nullptr; }},
    {"menuMaskSolveTiltSurface", [](const WorkbenchTools& t) { return static_cast<bool>(t.tilt.global_fit); }},
    {"menuApNormalize", [](const WorkbenchTools& t) { return static_cast<bool>(t.apnormalize); }},
    {"menuExtractUsingMask", [](const WorkbenchTools& t) { return static_cast<bool>(t.extraction_options); }},
    {"menuToolsImageClean", [](const WorkbenchTools& t) { return static_cast<bool>(t.clean_cosmic_ray_hits); }},
    {"menuBINTABLE2FITS", [](const WorkbenchTools& t) { return t.pick_files && t.bintable_to_fits; }},
    {"menuESPADONS", [](const WorkbenchTools& t) { return t.pick_files && t.espadons_to_fits; }},
    {"menuKeckTBL", [](const WorkbenchTools& t) { return t.pick_files && t.keck_tbl_to_fits; }},
    {"menuToolsStatInImageGroup", [](const WorkbenchTools& t) { return t.pick_files && t.group_statistics; }},
    {"menuToolsAverageVectors", [](const WorkbenchTools& t) { return t.pick_files && t.average_vectors; }},
    {"menuToolsAverageVectors2022", [](const WorkbenchTools& t) { return t.pick_files && t.average_vectors_2022; }},
    {"menuToolsCreateList", [](const WorkbenchTools& t) { return static_cast<bool>(t.make_average_list); }},
    {"menuToolsAverageByList", [](const WorkbenchTools& t) { return static_cast<bool>(t.average_vectors); }},
    {"menuToolsFITSedit", [](const WorkbenchTools& t) { return static_cast<bool>(t.header_editor); }},
    {"menuEditArith", [](const WorkbenchTools& t) { return static_cast<bool>(t.arithmetic); }},
    {"menuEditMoveSection", [](const WorkbenchTools& t) { return static_cast<bool>(t.move_section); }},
    {"menuEditEraseRectangle", [](const WorkbenchTools& t) { return static_cast<bool>(t.erase_box); }},
    {"menuEditCreateTable", [](const WorkbenchTools& t) { return static_cast<bool>(t.export_table); }},
    {"menuEditStat", [](const WorkbenchTools& t) { return static_cast<bool>(t.statistics); }},
    {"menuToolsFindGain", [](const WorkbenchTools& t) { return t.gain_form != nullptr; }},
    {"menu3D", [](const WorkbenchTools& t) { return static_cast<bool>(t.surface_plot); }},
    {"menuShowScatter", [](const WorkbenchTools& t) { return static_cast<bool>(t.scattered_light); }},
    {"menuMaskAperturesWorkShop",
     [](const WorkbenchTools& t) { return t.pick_files && t.prepare_workshop_data && t.workshop; }},
}};

// Same form as kCommandNeeds, but searched after it, so a name entered in both tables would take
// its test from the first. The array size is written out by hand and must be raised with each new
// entry, or the initialiser no longer fits.
const std::array<std::pair<std::string_view, Check>, 2> kViewNeeds{{
    {"menuWindowSetStep", [](const WorkbenchTools& t) { return static_cast<bool>(t.set_step); }},
    {"menuFabit", [](const WorkbenchTools& t) { return t.magnifier != nullptr; }},
}};

// Linear search by exact, case-sensitive name. A null result means that no table lists the
// command, which the callers read as "needs no tool".
Check find_check(std::string_view command) {
  for (const auto& [name, check] : kCommandNeeds)
    if (name == command) return check;
  for (const auto& [name, check] : kViewNeeds)
    if (name == command) return check;
  return nullptr;
}

}  // namespace

bool WorkbenchTools::needs_tool(std::string_view command) { return find_check(command) != nullptr; }

bool WorkbenchTools::provides(std::string_view command) const {
  const Check check = find_check(command);
  // The null test has to come first, because calling a null function pointer is undefined. An
  // unlisted command therefore counts as provided, and so does a misspelt one. A listed command
  // needs its whole test to hold: with bintable_to_fits set but pick_files empty,
  // "menuBINTABLE2FITS" gives false, while "menuToolsAverageByList" needs average_vectors alone
  // and ignores the picker.
  return check == nullptr || check(*this);
}

}  // namespace telk::imagebench
