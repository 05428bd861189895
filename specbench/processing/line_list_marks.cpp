/*
 * Runs the window that makes dispersion marks from list lines or re-centres existing ones, and the
 * picker that chooses the list. The window keeps its inputs as text in Boxes; a button turns them
 * into limited numbers, works on the record's mark arrays for the current order or for all orders
 * in turn, then saves the settings and sets Closed. The all-orders loops set CurrentOrder first,
 * because tuning and centring act on that order, and put it back at the end. The picker goes from
 * load through a click to ok, which hands the path to the record.
 */
#include "specbench/processing/line_list_marks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/file_names.hpp"
#include "common/number_text.hpp"
#include "platform/files.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/backend/list_lookups.hpp"
#include "specbench/files/order_utilities.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/marks_reading.hpp"
#include "specbench/processing/record_flags.hpp"

namespace telk::specbench {

namespace {

constexpr const char* kMarksLoadSection = "DispersMarksLoad";

std::string flag_text(bool b) { return b ? "1" : "0"; }

// The number in its plain decimal form.
std::string plain_number(double v) { return text::general_text_leading_zero(v); }

// Replaces the record's marks with those the marks file holds for this order; marks present only
// in memory are lost, so anything to be kept must be stored first.
void read_marks(SpectrumRecord& r, const std::string& dcm, int16_t order) {
  const MarksList m = ReadOrderMarks(dcm, r.OrderCount, order);
  r.MarkCount = m.count;
  r.MarkX = m.x;
  r.MarkY = m.y;
}

void sort_loaded_marks(SpectrumRecord& r) {
  if (r.MarkCount > 1) QuickSortPairsSingle(r.MarkCount, r.MarkX, r.MarkY);
}

// Pads on the left to line up the log columns: "7" at width 2 becomes " 7", while "123" comes back
// uncut.
std::string right(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// Where the suite's pickers go when a folder cannot be used.
std::string home_folder() {
  // An unset and an empty HOME are treated alike: both give the root folder.
  const char* h = std::getenv("HOME");
  return h && *h ? std::string(h) : std::string("/");
}

}  // namespace

// With a limit of 2, "1.5" and "" both give 2, while "3.5" stays 3.5.
double AtLeast(const std::string& box, double limit) {
  const double v = text::has_leading_number(box) ? text::leading_number(box) : 0.0;
  return std::max(v, limit);
}

double ClampAdjustDepth(const std::string& box) {
  const double v = text::has_leading_number(box) ? text::leading_number(box) : 0.0;
  return std::clamp(v, 0.5, 0.9);
}

// Reads the stored settings, with the defaults of LoadLinMarksSettings for missing keys. Only the
// adjust depth and the method are brought into range here; the other numbers stay as text and are
// raised to their limits when a button uses or saves them.
LoadLinMarksSettings ReadLoadLinMarksSettings(const std::filesystem::path& ini) {
  LoadLinMarksSettings s;
  auto get = [&](const char* key, const std::string& fallback) {
    return platform::read_profile_string(ini, kMarksLoadSection, key, fallback);
  };
  auto on = [&](const char* key, bool fallback) { return text::leading_number(get(key, flag_text(fallback))) != 0.0; };
  s.separation = get("peak_Min_Separation", s.separation);
  s.radius = get("peak_Finding_Rad", s.radius);
  s.minEmission = get("peak_Min_Intesity", s.minEmission);
  s.minAbsorption = get("peak_Min_IntesityAbs", s.minAbsorption);
  s.adjustDepth = plain_number(ClampAdjustDepth(get("AdjustDepth", s.adjustDepth)));
  const double method = text::leading_number(get("fitMethod", "2"));
  // A stored value other than 1 or 3 falls back to 2, the gravity centre, so the later cast to
  // CentreMethod gets a defined value.
  s.fitMethod = method == 1.0 ? 1 : method == 3.0 ? 3 : 2;
  s.emission = on("Spectrum_Is_EmissionType", true);
  s.keepExisting = on("Do_not_move_existing_marks", true);
  s.allOrders = on("Process_All_Orders", false);
  s.skipOrders = on("Skip_Orders", false);
  return s;
}

LoadLinMarksWindow::LoadLinMarksWindow(SpectrumSlots& records, int16_t slot, std::filesystem::path ini,
                                       std::string dcmPath, platform::Dialogs& dialogs, int lineWidth,
                                       TuneCandidatesFn tune, LineCentreFn locate)
    : records_(records), slot_(slot), ini_(std::move(ini)), dcmPath_(std::move(dcmPath)), dialogs_(dialogs),
      lineWidth_(lineWidth), tune_(std::move(tune)), locate_(std::move(locate)) {}

void LoadLinMarksWindow::load() { Boxes = ReadLoadLinMarksSettings(ini_); }

// Writes the limited values rather than the raw box texts, so a separation box holding "1" is
// stored as 2. The Adjust button stores its depth and leaves the stored absorption threshold
// alone; the Load button does the reverse.
void LoadLinMarksWindow::save(bool adjust) {
  auto put = [&](const char* key, const std::string& v) {
    platform::write_profile_string(ini_, kMarksLoadSection, key, v);
  };
  put("peak_Min_Separation", plain_number(AtLeast(Boxes.separation, 2)));
  put("peak_Finding_Rad", plain_number(AtLeast(Boxes.radius, 1)));
  put("peak_Min_Intesity", plain_number(AtLeast(Boxes.minEmission, 1)));
  if (adjust) put("AdjustDepth", plain_number(ClampAdjustDepth(Boxes.adjustDepth)));
  else put("peak_Min_IntesityAbs", plain_number(AtLeast(Boxes.minAbsorption, 0.01)));
  put("Spectrum_Is_EmissionType", flag_text(Boxes.emission));
  put("Do_not_move_existing_marks", flag_text(Boxes.keepExisting));
  put("Process_All_Orders", flag_text(Boxes.allOrders));
  put("Skip_Orders", flag_text(Boxes.skipOrders));
  put("fitMethod", std::to_string(Boxes.fitMethod == 1 || Boxes.fitMethod == 3 ? Boxes.fitMethod : 2));
}

// Sorts the marks by X before writing them. Index 0 of the arrays is unused, so the spans start at
// element 1 and the arrays must hold at least that unused element. A failed write is shown to the
// user and does not stop the caller's loop over the orders.
void LoadLinMarksWindow::store(SpectrumRecord& r, int16_t order) {
  sort_loaded_marks(r);
  const auto written = WriteOrderMarksFile(dcmPath_, records_, slot_, order, r.MarkCount,
                                           std::span<const float>(r.MarkX).subspan(1),
                                           std::span<const float>(r.MarkY).subspan(1));
  if (!written) dialogs_.message(written.message());
}

// Makes candidate marks from the list lines and tunes them. For all orders the results go to the
// marks file order by order; for a single order they stay in the record and nothing is written to
// the marks file here.
void LoadLinMarksWindow::loadButton(platform::Progress* progress) {
  SpectrumRecord& r = records_.record(slot_);
  CandidateTuning t;
  t.separation = AtLeast(Boxes.separation, 2);
  t.radius = AtLeast(Boxes.radius, 1);
  t.emission = Boxes.emission;
  t.threshold = t.emission ? AtLeast(Boxes.minEmission, 1) : AtLeast(Boxes.minAbsorption, 0.01);
  t.keepExisting = Boxes.keepExisting;
  t.method = Boxes.fitMethod == 1 || Boxes.fitMethod == 3 ? Boxes.fitMethod : 2;
  bool drawing = false;
  auto candidates = [&] {
    // Makes sure the unused element 0 exists and that MarkY is at least as long as MarkX before
    // marks are added.
    if (r.MarkX.empty()) r.MarkX.assign(1, 0.0f);
    if (r.MarkY.size() < r.MarkX.size()) r.MarkY.resize(r.MarkX.size(), 0.0f);
    PlotLineIdentifications(r, nullptr, r.ViewFirstPixel, r.ViewLastPixel, r.PlotYMin, r.PlotYMax, true, drawing);
    // The count in t.existing was taken before the list lines were added, so the tuner can tell
    // old marks from candidates: with 4 marks before and 9 after, marks 5 to 9 are candidates.
    if (tune_) tune_(r, t);
  };
  if (Boxes.allOrders) {
    if (progress) progress->begin("");
    const int16_t remembered = r.CurrentOrder;
    for (int16_t k = 1; k <= r.OrderCount; ++k) {
      r.CurrentOrder = k;
      // The view and the Y range are set to the whole of this order because the identification
      // step takes them as its limits, and the emission centre uses PlotYMin as its base line.
      // Values left from another order would shift the cut level.
      r.ViewFirstPixel = 1;
      r.ViewLastPixel = r.PixelCount;
      double hi = -2e9, lo = 2e9;
      for (int32_t p = 1; p <= r.PixelCount; ++p) {
        hi = std::max<double>(hi, r.Flux(static_cast<std::size_t>(p), static_cast<std::size_t>(k)));
        lo = std::min<double>(lo, r.Flux(static_cast<std::size_t>(p), static_cast<std::size_t>(k)));
      }
      r.PlotYMax = hi;
      r.PlotYMin = lo;
      read_marks(r, dcmPath_, k);
      t.existing = r.MarkCount;
      // With Skip_Orders on, an order that already has marks is neither tuned nor rewritten.
      if (!(Boxes.skipOrders && t.existing > 0)) {
        candidates();
        store(r, k);
      }
      if (progress) progress->report(static_cast<int>(100.0 * k / r.OrderCount));
    }
    r.CurrentOrder = remembered;
    if (progress) progress->end();
  } else {
    t.existing = r.MarkCount;
    candidates();
  }
  save(false);
  Closed = true;
}

// Rounds the mark to a whole pixel before building the window; a half goes to the even pixel in
// the default rounding mode, so 100.5 gives 100. An order divided by its continuum is searched for
// an absorption core, others for an emission core. The locate function must not be empty, which
// recentre checks.
double AdjustedMarkX(const SpectrumRecord& r, double x, int lineWidth, double level, const LineCentreFn& locate) {
  const auto [a, b] = LineCentringWindow(std::nearbyint(x), r.PixelCount, lineWidth);
  return locate(r, r.CurrentOrder, a, b, level, current_order_divided(r));
}

// Moves marks 1 to MarkCount in place, changing X only; the Y values stay with their marks. The
// order of the marks can change, so store sorts them afterwards. Without a locate function the
// marks stay where they are.
void LoadLinMarksWindow::recentre(SpectrumRecord& r, double level) {
  if (!locate_) return;
  for (int16_t i = 1; i <= r.MarkCount; ++i) {
    float& x = r.MarkX[static_cast<std::size_t>(i)];
    x = static_cast<float>(AdjustedMarkX(r, x, lineWidth_, level, locate_));
  }
}

void LoadLinMarksWindow::adjustButton(platform::Progress* progress) {
  SpectrumRecord& r = records_.record(slot_);
  // The lines are cut at the "AdjustDepth" level, not at a fixed 0.7.
  const double level = ClampAdjustDepth(Boxes.adjustDepth);
  AdjustLog = "Adjust lines (by Gravity Center)\r\n";
  if (Boxes.allOrders) {
    if (progress) progress->begin("");
    const int16_t remembered = r.CurrentOrder;
    for (int16_t k = 1; k <= r.OrderCount; ++k) {
      r.CurrentOrder = k;
      AdjustLog += " order=" + right(std::to_string(k), 2);
      read_marks(r, dcmPath_, k);
      recentre(r, level);
      AdjustLog += " knots " + right(std::to_string(r.MarkCount), 3) + "\r\n";
      store(r, k);
      if (progress) progress->report(static_cast<int>(100.0 * k / r.OrderCount));
    }
    r.CurrentOrder = remembered;
    // The loop leaves the last order's marks in the record, so the remembered order's marks are
    // read back, now in their adjusted form.
    read_marks(r, dcmPath_, remembered);
    if (progress) progress->end();
  } else {
    recentre(r, level);
  }
  save(true);
  Closed = true;
}

// Closes without saving the boxes; the caller is told through the value set here.
void LoadLinMarksWindow::cancelButton(int32_t& handOverValue) {
  handOverValue = 123456789;
  Closed = true;
}

// ---------------------------------------------------------------------------------------------------------------

LoadLinPicker::LoadLinPicker(SpectrumRecord& record, std::filesystem::path ini)
    : record_(record), ini_(std::move(ini)) {}

// Chooses folder, pattern and caption by the wanted list kind and fills the file list. A folder
// that is not set or does not exist is replaced by the home folder; the error code keeps the
// directory test from throwing.
void LoadLinPicker::load() {
  Chosen.clear();
  auto folder = [&](const char* key) {
    std::string f = platform::read_profile_string(ini_, "Path", key, "");
    std::error_code ec;
    if (f.empty() || !std::filesystem::is_directory(f, ec)) f = home_folder();
    return f;
  };
  if (record_.ListKindWanted == 3) {
    Folder = folder("DefaultVALDDir");
    Caption = "Select a VALD file to load";
    Pattern = "*.vld";
  } else if (record_.ListKindWanted == 4) {
    Folder = folder("DefaultTakedaDir");
    Caption = "Select a TKI file to load";
    Pattern = "*.tki";
  } else {
    Folder = folder("DefaultLINDir");
    Pattern = "*.lin";
    Caption = " Load *.LIN (the lines identification list)";
    if (!record_.LineListFile.empty()) Caption = "LinFile: " + record_.LineListFile;
    Recent.clear();
    for (int i = 1; i <= 10; ++i) {
      const std::string v = platform::read_profile_string(ini_, "LastLIN", "Item" + std::to_string(i), "");
      if (!v.empty()) Recent.push_back(v);
    }
  }
  refresh();
}

void LoadLinPicker::refresh() { Files = platform::list_files(Folder, Pattern); }

void LoadLinPicker::clickFile(const std::string& name) { Chosen = join_path(Folder, name); }

void LoadLinPicker::clickRecent(const std::string& path) { Chosen = path; }

// Hands the choice to the record and adds it to the recent files. A path already in the list keeps
// its place, and no settings are written for it.
bool LoadLinPicker::ok() {
  if (Chosen.empty()) return false;
  // Paths are compared exactly: two files whose names differ in case are two files here.
  if (std::find(Recent.begin(), Recent.end(), Chosen) == Recent.end()) {
    // A full list drops its oldest entry, so the remaining nine move down one place and Item1 to
    // Item9 are rewritten; the new path then goes to Item10. With 4 entries only Item5 is written.
    if (Recent.size() >= 10) {
      Recent.erase(Recent.begin());
      for (std::size_t i = 0; i < 9; ++i)
        platform::write_profile_string(ini_, "LastLIN", "Item" + std::to_string(i + 1), Recent[i]);
    }
    Recent.push_back(Chosen);
    platform::write_profile_string(ini_, "LastLIN", "Item" + std::to_string(Recent.size()), Chosen);
  }
  record_.LineListFile = Chosen;
  Closed = true;
  return true;
}

}  // namespace telk::specbench
