/*
 * Carries out the overlay commands of a spectrum window. They work on the record in the context's
 * slot: answers from the dialogs go into it, a loader reads the file it names, and the result is
 * drawn or a repaint is asked for. OverlayState keeps what is needed to draw a synthetic spectrum
 * again, and chosen folders go to the [Path] section of the settings file. SetAsRefspec copies the
 * shown pixels into a RefspecRecord with wavelengths in A, and RefspecInView maps such points back
 * to pixels of the order now current.
 */
#include "specbench/window/spectrum_overlays.hpp"

#include <algorithm>
#include <cctype>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/backend/line_lists.hpp"
#include "specbench/backend/list_lookups.hpp"
#include "specbench/backend/record_chores.hpp"
#include "specbench/backend/rv_support.hpp"
#include "specbench/backend/synth_spectrum.hpp"
#include "specbench/backend/view_helpers.hpp"
#include "specbench/files/fits_header_access.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/shell/spectrum_settings.hpp"

namespace telk::specbench {
namespace {

using text::general_text;

platform::Rgb light_green() { return *platform::standard_colour(10); }

// Without a settings file path nothing is stored; folders kept in memory are set by the callers.
void store_folder(const OverlayContext& c, const char* key, const std::string& folder) {
  if (!c.ini.empty()) platform::write_profile_string(c.ini, "Path", key, folder);
}

// Keeps record and file in step: AutoReplotLin is -1 for on and 0 for off, with the keyword TRUE
// or FALSE to match.
void write_autoreplot(const OverlayContext& c, bool on) {
  SpectrumRecord& r = c.records->record(c.slot);
  r.AutoReplotLin = on ? -1 : 0;
  uint8_t status = 1;
  // A setting of the window, set on the file as it stands.
  SetRecordFitsKeyword(status, *c.records, c.slot, "TELK-AUTOREPLOT-LIN", on ? "TRUE" : "FALSE", 1,
                       message_sink_for(*c.dialogs));
}

void repaint(const OverlayContext& c) {
  if (c.repaint) c.repaint();
}

// Halves go to the even pixel: 2.5 gives 2 and 3.5 gives 4. View ends can be fractional, since
// DoZoom centres them on the cursor.
int64_t round_pixel(double x) { return text::round_half_even(x); }

}  // namespace

ListFolder ListFolderOf(const std::string& path) {
  // A path of three characters or fewer is taken whole. "lines.Tki" ends as "TKI" and so counts as
  // Takeda.
  std::string tail = path.size() > 3 ? path.substr(path.size() - 3) : path;
  // The cast matters for names with non-ASCII bytes: toupper has undefined behaviour for a
  // negative char.
  for (char& ch : tail) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (tail == "VLD") return ListFolder::Vald;
  if (tail == "TKI") return ListFolder::Takeda;
  return ListFolder::Lin;
}

bool LoadIdentificationList(const OverlayContext& c, bool from_popup, bool autoreplot) {
  SpectrumRecord& r = c.records->record(c.slot);
  if (from_popup) r.ListKindWanted = 2;
  if (c.choose_line_list) {
    // The flag is up just while the chooser is open and comes down whether a list was chosen or
    // not.
    if (c.state) c.state->ModalBusyFlag = true;
    c.choose_line_list(r, c.slot);
    if (c.state) c.state->ModalBusyFlag = false;
  }
  // Cancel leaves the record as it was, so a list named earlier is loaded again; with none named,
  // the caller's check comes back unchanged.
  if (r.LineListFile.empty()) return autoreplot;
  const std::string path = r.LineListFile;
  const std::string folder = folder_part_with_slash(path);
  switch (ListFolderOf(path)) {
    case ListFolder::Vald:
      if (c.overlay) c.overlay->vald_list = path;
      if (c.settings) c.settings->DefaultVALDDir = folder;
      store_folder(c, "DefaultVALDDir", folder);
      break;
    case ListFolder::Takeda:
      if (c.overlay) c.overlay->takeda_list = path;
      store_folder(c, "DefaultTakedaDir", folder);
      break;
    case ListFolder::Lin:
      if (c.settings) c.settings->DefaultLINDir = folder;
      store_folder(c, "DefaultLINDir", folder);
      break;
  }
  r.ListSearchStart = -1;
  LoadLineList(r, *c.dialogs);
  // Set before the repaint below, so that the redraw finds AutoReplotLin already on.
  write_autoreplot(c, true);
  const std::string trimmed(text::trim_blanks(path));
  if (c.state) c.state->DefaultLinFile = trimmed;
  if (!c.ini.empty()) platform::write_profile_string(c.ini, "Path", "DefaultLinFile", trimmed);
  repaint(c);
  return true;
}

bool ToggleAutoReplot(const OverlayContext& c, bool autoreplot) {
  const bool now = !autoreplot;
  write_autoreplot(c, now);
  repaint(c);
  return now;
}

std::string FilterCaption(const std::string& filter) { return "Filter Identification list (" + filter + ")"; }

std::string AskListFilter(const OverlayContext& c) {
  SpectrumRecord& r = c.records->record(c.slot);
  const platform::InputAnswer a =
      c.dialogs->input(platform::InputRequest{"Enter Filtering text", "Telk30: Identification list", r.ListFilter});
  r.ListFilter = a.cancelled ? std::string() : std::string(text::trim_blanks(a.text));
  repaint(c);
  return FilterCaption(r.ListFilter);
}

bool LoadLineMarks(const OverlayContext& c) {
  SpectrumRecord& r = c.records->record(c.slot);
  platform::FileRequest ask;
  ask.title = "Select an Identification list to load";
  ask.filter = "All Files (*.*)|*.*|TXT Files (*.txt)|*.txt";
  ask.filter_index = 2;
  if (!c.ini.empty()) ask.folder = platform::read_profile_string(c.ini, "Path", "DefaultLINEMARKSfileDIR");
  ask.must_exist = true;
  ask.default_name = r.LineMarksPath;
  const platform::FileAnswer answer = c.dialogs->open_file(ask);
  if (answer.cancelled()) {
    r.LineMarksPath.clear();
    repaint(c);
    return false;
  }
  const std::string path = answer.path.string();
  store_folder(c, "DefaultLINEMARKSfileDIR", folder_part_with_slash(path));
  // The loader is given no path, so the record must hold the new one before the call. The index is
  // reset because it pointed into the former marks.
  r.LineMarkIndex = -1;
  r.LineMarksPath = path;
  LoadLineMarksFile(*c.records, c.slot, message_sink_for(*c.dialogs));
  if (r.LineMarksPath.empty() || r.LineMarks.empty()) return false;
  // LineMarkIndex counts from 1, the vector from 0. An index of -1 or 0 picks the first mark, and
  // 7 with five marks picks the last. The check above rules out an empty vector, for which size()
  // - 1 would wrap round.
  const std::size_t at = static_cast<std::size_t>(std::max<int32_t>(1, r.LineMarkIndex)) - 1;
  const double mark = r.LineMarks[std::min(at, r.LineMarks.size() - 1)];
  if (c.set_panel)
    c.set_panel(2, text::format_pattern(mark, "#####0.000", text::FloatWidth::Single) + " : " +
                       std::to_string(r.LineMarkIndex) + "(" + std::to_string(r.LineMarks.size()) + ")");
  if (c.go_to_wavelength) c.go_to_wavelength(mark);
  repaint(c);
  return true;
}

bool LoadSyntheticSpectrum(const OverlayContext& c, double y_shift) {
  SpectrumRecord& r = c.records->record(c.slot);
  platform::FileRequest ask;
  ask.title = "Select a SYN/GAU/ROT file to apply";
  ask.filter = std::string("All Files (*.*)|*.*|SYN Files") + "(*.syn;*.gau ;*.rot)|*.syn;*.gau;*.rot";
  ask.filter_index = 2;
  if (c.settings) ask.folder = c.settings->DefaultSYNDir;
  ask.must_exist = true;
  const platform::FileAnswer answer = c.dialogs->open_file(ask);
  if (answer.cancelled()) return false;
  const std::string path = answer.path.string();
  r.SynthSpectrumFile = path;
  const std::string folder = folder_part_with_slash(path);
  if (c.settings) c.settings->DefaultSYNDir = folder;
  store_folder(c, "DefaultSYNDir", folder);
  // The identification file: the name up to its last "." (of the file name, never of a folder) and "idn".
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  // "/a.b/star" has its last dot in the folder, so the name is kept whole and becomes
  // "/a.b/star.idn"; "/a.b/star.syn" gives the same result.
  const bool has_dot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  std::string idn = (has_dot ? path.substr(0, dot) : path) + ".idn";
  int16_t loaded = 0;
  // idn and loaded carry results back. idn ends in ".idn" before the call, so an empty one
  // afterwards comes from the loader and means failure.
  LoadSynthSpectrumFile(path, idn, r, c.canvas, r.ViewFirstPixel, r.ViewLastPixel, r.PlotYMax, loaded, y_shift, true,
                        *c.dialogs);
  if (c.overlay) {
    c.overlay->synth_loaded = loaded;
    c.overlay->synth_idn = idn;
  }
  if (idn.empty()) {
    r.SynthSpectrumFile.clear();
    return false;
  }
  return true;
}

bool ReplotSyntheticSpectrum(const OverlayContext& c, double y_shift) {
  if (!c.overlay || c.overlay->synth_loaded != -1 || !c.canvas || !c.dialogs) return false;
  SpectrumRecord& r = c.records->record(c.slot);
  if (r.SynthSpectrumFile.empty()) return false;
  // The loader may empty this string, so it gets a copy and the name in the overlay stays.
  std::string idn = c.overlay->synth_idn;
  LoadSynthSpectrumFile(r.SynthSpectrumFile, idn, r, c.canvas, r.ViewFirstPixel, r.ViewLastPixel, r.PlotYMax,
                        c.overlay->synth_loaded, y_shift, true, *c.dialogs);
  if (idn.empty()) {
    // The identification file went away since: the synthetic spectrum is forgotten, as when loading it.
    r.SynthSpectrumFile.clear();
    // With 0 here the next call stops at the first check, until a load sets the value to -1 again.
    c.overlay->synth_loaded = 0;
    return false;
  }
  return true;
}

void SetAsRefspec(const SpectrumRecord& r, int16_t slot, RefspecRecord& ref, platform::Progress* progress) {
  const int64_t first = round_pixel(r.ViewFirstPixel), last = round_pixel(r.ViewLastPixel);
  const int16_t o = r.CurrentOrder;
  // Order and pixel ends are checked against both arrays, since both are indexed below. If the
  // check fails, count is 0 and the loop does not run.
  const bool usable = o >= 1 && static_cast<std::size_t>(o) <= r.Flux.size2() &&
                      static_cast<std::size_t>(o) <= r.Wavelength.size2() && first >= 1 &&
                      last <= static_cast<int64_t>(std::min(r.Flux.size1(), r.Wavelength.size1()));
  const int64_t count = usable && last >= first ? last - first + 1 : 0;
  if (progress) progress->begin("");
  // Element 0 stays 0, so that point k sits at index k. A view of 101..150 has count 50: 51
  // elements, point 1 from pixel 101 and point 50 from pixel 150.
  ref.Wavelengths.assign(static_cast<std::size_t>(count) + 1, 0.0);
  ref.Flux.assign(static_cast<std::size_t>(count) + 1, 0.0);
  for (int64_t k = 1; k <= count; ++k) {
    const auto p = static_cast<std::size_t>(first + k - 1);
    ref.Wavelengths[static_cast<std::size_t>(k)] = r.Wavelength(p, static_cast<std::size_t>(o)) / 10000.0;
    ref.Flux[static_cast<std::size_t>(k)] = r.Flux(p, static_cast<std::size_t>(o));
    if (progress && (k % 10 == 0 || k == count)) progress->report(static_cast<int>(100 * k / count));
  }
  ref.PointCount = static_cast<int32_t>(count);
  ref.SetFlag = -1;
  // usable is tested first, so OrderHasWavelengthScale is not asked about an order outside the
  // arrays.
  ref.PixelNumbers = usable && !OrderHasWavelengthScale(r, o);
  ref.SourceWindow = slot;
  ref.Description = r.FilePath + " : " + std::to_string(o) + "(" + general_text(r.ViewFirstPixel) + ":" +
                    general_text(r.ViewLastPixel) + ")";
  if (progress) progress->end();
}

RefspecPolyline RefspecInView(const SpectrumRecord& r, const RefspecRecord& ref) {
  RefspecPolyline out;
  const int16_t o = r.CurrentOrder;
  if (!ref.is_set() || o < 1 || static_cast<std::size_t>(o) > r.Wavelength.size2() || r.PixelCount < 2) return out;
  const auto W = [&](int64_t p) { return r.Wavelength(static_cast<std::size_t>(p), static_cast<std::size_t>(o)); };
  if (W(1) == 1) return out;
  const int64_t first = std::clamp<int64_t>(round_pixel(r.ViewFirstPixel), 1, r.PixelCount);
  const int64_t last = std::clamp<int64_t>(round_pixel(r.ViewLastPixel), 1, r.PixelCount);
  const int32_t i1 = FindIndexOfWavelength(W(first), ref.Wavelengths);
  const int32_t i2 = FindIndexOfWavelength(W(last), ref.Wavelengths);
  if (i1 < 1 || i2 < 1 || last == first) return out;
  // Mean step in A per pixel: 5000 A at pixel 1 and 5010 A at pixel 101 give 0.1. Equal ends are
  // refused above and a zero step below, because both would end up as divisors.
  const double step_A = (W(last) - W(first)) / 10000.0 / static_cast<double>(last - first);
  if (step_A == 0.0) return out;
  for (int32_t k = i1; k <= i2; ++k) {
    const double lambda = ref.Wavelengths[static_cast<std::size_t>(k)];
    // A linear estimate as the starting value for WavelengthToPixel: with a step of 0.1 from 5000
    // A at pixel 1, 5002 A gives 1 + 2 / 0.1 = 21.
    double x = static_cast<double>(first) + (lambda - W(first) / 10000.0) / step_A;
    WavelengthToPixel(r, o, lambda, x);
    // Stopping at the first point beyond the view relies on reference wavelengths that rise with
    // k.
    if (x > r.ViewLastPixel) break;
    out.x.push_back(x);
    out.y.push_back(ref.Flux[static_cast<std::size_t>(k)]);
  }
  return out;
}

RefspecPolyline ShowRefspec(const SpectrumRecord& r, const RefspecRecord& ref, platform::Canvas& canvas) {
  RefspecPolyline line = RefspecInView(r, ref);
  // n points give one dot and n - 1 segments, so a single point still shows and an empty polyline
  // draws nothing.
  for (std::size_t k = 0; k < line.x.size(); ++k) {
    if (k == 0)
      canvas.point(line.x[0], line.y[0], light_green());
    else
      canvas.line(line.x[k - 1], line.y[k - 1], line.x[k], line.y[k], light_green());
  }
  return line;
}

bool ShowBand(const OverlayContext& c, std::vector<float>& curve1) {
  SpectrumRecord& r = c.records->record(c.slot);
  const std::string planes = std::to_string(r.Naxis3);
  const platform::InputAnswer a =
      c.dialogs->input(platform::InputRequest{"Enter Band to plot", "Select band from 2 to " + planes, "2"});
  // Cancel reads as 0 and meets the same refusal as a wrong number. With fewer than two planes
  // every answer is refused.
  const int64_t band = a.cancelled ? 0 : text::round_half_even(text::leading_number(a.text));
  if (band < 2 || band > r.Naxis3) {
    c.dialogs->message("Wrong band number entered\r\nSelect band from 2 to " + planes);
    return false;
  }
  std::vector<float> values(static_cast<std::size_t>(std::max<int32_t>(1, r.PixelCount)), 0.0f);
  const Result drawn = PlotBandFromFile(r, c.canvas, static_cast<int>(band), values);
  if (!drawn) {
    c.dialogs->message(drawn.message());
    return false;
  }
  // Replaced once the drawing has succeeded, so a failure keeps the former curve. The extra
  // leading zero moves values[0] to element 1, the place of pixel 1: 2048 pixels give 2049
  // elements.
  curve1.assign(1, 0.0f);
  curve1.insert(curve1.end(), values.begin(), values.end());
  return true;
}

}  // namespace telk::specbench
