/*
 * Turns the open windows into a project profile, and a project file back into a plan. Both writers
 * start from an empty profile, fill the summary section, give write_spectrum and write_common one
 * numbered section per window, and save as the last step. LoadProject walks the same numbering
 * from 1 up to the counts in the summary, so counts, section names and key names must stay in step
 * between writers and reader. It opens no window: its one side effect is a log line for a spectrum
 * file it can't find.
 */
#include "specbench/shell/project_files.hpp"

#include <algorithm>
#include <fstream>

#include "common/number_text.hpp"
#include "platform/files.hpp"
#include "platform/profile.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::specbench {

namespace {

constexpr const char* kSummary = "100_files_Project";

std::string short_date(const std::tm& t) {
  char text[32];
  std::strftime(text, sizeof text, "%x", &t);
  return text;
}

std::string hours_minutes(const std::tm& t) {
  char text[16];
  std::strftime(text, sizeof text, "%H:%M", &t);
  return text;
}

std::string double_text(double v) { return text::general_text(v, text::FloatWidth::Double); }

void write_placement(platform::Profile& p, const std::string& section, const WindowPlacement& w) {
  p.set(section, "WinState", std::to_string(w.WinState));
  p.set(section, "WinLeft", std::to_string(w.WinLeft));
  p.set(section, "WinTop", std::to_string(w.WinTop));
  p.set(section, "WinWidth", std::to_string(w.WinWidth));
  p.set(section, "WinHeight", std::to_string(w.WinHeight));
}

WindowPlacement placement_of(const SpectrumRecord& r) {
  return {r.WinState, r.WinLeft, r.WinTop, r.WinWidth, r.WinHeight};
}

// `velocities` is true only for the polarimetry project. Without these keys LoadProject leaves
// ShiftWave and HelioCorrection unset, which keeps "nothing stored" apart from a stored value of
// 0.
void write_spectrum(platform::Profile& p, const std::string& section, const SpectrumRecord& r, bool velocities) {
  p.set(section, "Object", r.ObjectName);
  p.set(section, "File", r.FilePath);
  p.set(section, "FDS", r.FdsPath);
  p.set(section, "FF", r.DivisorPath);
  p.set(section, "LinFile", r.LineListFile);
  p.set(section, "CurrentOrder", std::to_string(r.CurrentOrder));
  if (velocities) {
    p.set(section, "ShiftWave(RVscale)", double_text(r.StoredRvShift));
    p.set(section, "HelioCorrection", double_text(r.HelioCorrection));
    p.set(section, "LSRCorrection", double_text(r.LsrCorrection));
  }
  write_placement(p, section, placement_of(r));
}

// The number is raised before use, so the first section is CommonWin1 and the returned n is both
// the last number and the count of sections.
int write_common(platform::Profile& p, const std::vector<CommonWindowEntry>& common) {
  int n = 0;
  for (const CommonWindowEntry& c : common) {
    const std::string section = "CommonWin" + std::to_string(++n);
    p.set(section, "Caption", c.Caption);
    p.set(section, "File", c.InfFile);
    p.set(section, "LinFile", c.LinFile);
    write_placement(p, section, c.placement);
  }
  return n;
}

// An empty text gives a profile without keys, whatever the file at `path` holds, so Item sections
// of a longer earlier project can't survive the save.
platform::Profile fresh(const std::filesystem::path& path) {
  platform::Profile p = platform::Profile::parse("", path);
  return p;
}

// Missing, empty and non-numeric text all give `fallback`; otherwise the leading number is
// rounded, so "12.5" gives 12 and "13.5" gives 14. `present` tells only that some text is stored,
// and is set even when that text has no number in it.
int64_t number_or(const platform::Profile& p, const std::string& section, const char* key, int64_t fallback,
                  bool* present = nullptr) {
  auto v = p.find(section, key);
  if (present) *present = v && !v->empty();
  if (!v || v->empty()) return fallback;
  const text::LeadingNumber n = text::parse_leading_number(*v);
  return n.length == 0 ? fallback : text::round_half_even(n.value);
}

std::optional<double> real_or_none(const platform::Profile& p, const std::string& section, const char* key) {
  const auto v = p.find(section, key);
  if (!v || v->empty()) return std::nullopt;
  const text::LeadingNumber n = text::parse_leading_number(*v);
  if (n.length == 0) return std::nullopt;
  return n.value;
}

// A state other than 1 or 2 becomes 0, so a stored "3" opens as normal. The size counts as stored
// only when width and height both are; one alone leaves has_size false.
WindowPlacement read_placement(const platform::Profile& p, const std::string& section, bool& has_size) {
  WindowPlacement w;
  const int64_t state = number_or(p, section, "WinState", 0);
  w.WinState = static_cast<int16_t>(state == 1 || state == 2 ? state : 0);
  w.WinLeft = static_cast<int32_t>(number_or(p, section, "WinLeft", 0));
  w.WinTop = static_cast<int32_t>(number_or(p, section, "WinTop", 0));
  bool width = false, height = false;
  w.WinWidth = static_cast<int32_t>(number_or(p, section, "WinWidth", 0, &width));
  w.WinHeight = static_cast<int32_t>(number_or(p, section, "WinHeight", 0, &height));
  has_size = width && height;
  return w;
}

}  // namespace

Result SaveProject(const std::filesystem::path& path, const SpectrumSlots& spectrum_slots,
                   const std::vector<CommonWindowEntry>& common, const std::string& polarMask, const std::tm& now) {
  platform::Profile p = fresh(path);
  p.set(kSummary, "Items", std::to_string(spectrum_slots.open_count()));
  p.set(kSummary, "Common_Windows", std::to_string(common.size()));
  p.set(kSummary, "Date", short_date(now));
  p.set(kSummary, "Time", hours_minutes(now));
  p.set(kSummary, "Polar_Mask_in_Project", polarMask);
  int n = 0;
  // Sections are numbered by n, not by slot: with slots 1 and 3 in use, slot 3 becomes Item2. The
  // loop can stop once n reaches the open count.
  for (int16_t slot = 1; slot <= spectrum_slots.slot_count() && n < spectrum_slots.open_count(); ++slot) {
    if (!spectrum_slots.in_use(slot)) continue;
    write_spectrum(p, "Item" + std::to_string(++n), spectrum_slots.record(slot), false);
  }
  p.set(kSummary, "Common_Windows", std::to_string(write_common(p, common)));
  return p.save();
}

Result SavePolarimetryProject(const std::filesystem::path& path, const SpectrumSlots& spectrum_slots,
                              std::span<const int16_t> chosen, const std::vector<CommonWindowEntry>& common,
                              const std::tm& now) {
  platform::Profile p = fresh(path);
  const bool any = spectrum_slots.open_count() > 0;
  // The reader looks for as many sections as Items says: the ones written, not the windows open.
  p.set(kSummary, "Items", any ? std::to_string(chosen.size()) : "0");
  p.set(kSummary, "Common_Windows", std::to_string(common.size()));
  p.set(kSummary, "Date", short_date(now));
  p.set(kSummary, "Time", hours_minutes(now));
  if (any) {
    for (size_t n = 1; n <= chosen.size(); ++n) {
      const int16_t slot = chosen[n - 1];
      // A chosen slot that isn't in use leaves a gap in the numbering instead of moving the later
      // ones up, so section n still belongs to chosen[n-1]; LoadProject passes over an item
      // without File.
      if (!spectrum_slots.in_use(slot)) continue;
      write_spectrum(p, "Item" + std::to_string(n), spectrum_slots.record(slot), true);
    }
  }
  write_common(p, common);
  return p.save();
}

ProjectPlan LoadProject(const std::filesystem::path& path, const std::tm& now) {
  ProjectPlan plan;
  if (!platform::file_exists(path)) {
    plan.message = "Project file " + path.string() + " not found...";
    return plan;
  }
  plan.found = true;
  const platform::Profile p = platform::Profile::load(path);
  const int64_t items = number_or(p, kSummary, "Items", 0);
  const int64_t windows = number_or(p, kSummary, "Common_Windows", 0);
  plan.PolarMaskInProject = p.get(kSummary, "Polar_Mask_in_Project");
  for (int64_t n = 1; n <= items && n <= 32767; ++n) {
    const std::string section = "Item" + std::to_string(n);
    const std::string file = p.get(section, "File");
    if (file.empty()) continue;
    // A project names its files: the name is tested as it stands ("a*fits" is no pattern here).
    std::error_code ec;
    // The error_code overload returns false on a bad path instead of throwing, so the item is
    // logged and the remaining ones are still read. A folder of that name also counts as not
    // found.
    if (!std::filesystem::is_regular_file(file, ec)) {
      char date[32], time[32];
      std::strftime(date, sizeof date, "%x", &now);
      std::strftime(time, sizeof time, "%X", &now);
      // Append mode keeps earlier entries, and binary mode stops Windows from writing a second
      // carriage return at the line end.
      std::ofstream log(path.string() + ".log", std::ios::binary | std::ios::app);
      log << "File not found: " << file << ' ' << date << ' ' << time << "\r\n";
      continue;
    }
    ProjectSpectrum s;
    s.File = file;
    s.FDS = p.get(section, "FDS");
    s.ShiftWave = real_or_none(p, section, "ShiftWave(RVscale)");
    s.HelioCorrection = real_or_none(p, section, "HelioCorrection");
    s.FF = p.get(section, "FF");
    s.LinFile = p.get(section, "LinFile");
    // Limited before the narrowing cast, so "0" gives 1 and "40000" gives 32767 rather than a
    // wrapped negative number.
    s.CurrentOrder = static_cast<int16_t>(std::clamp<int64_t>(number_or(p, section, "CurrentOrder", 1), 1, 32767));
    s.placement = read_placement(p, section, s.has_size);
    plan.spectra.push_back(s);
  }
  // Common windows enter the plan without a file test, so even a section with an empty File gives
  // an entry.
  for (int64_t n = 1; n <= windows && n <= 32767; ++n) {
    const std::string section = "CommonWin" + std::to_string(n);
    ProjectCommonWindow c;
    c.InfFile = p.get(section, "File");
    c.LinFile = p.get(section, "LinFile");
    c.placement = read_placement(p, section, c.has_size);
    plan.common.push_back(c);
  }
  return plan;
}

}  // namespace telk::specbench
