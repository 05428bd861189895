/*
 * Manages the divisor records that belong to a spectrum and the divisions built on them.
 * PlanQuickTelluric makes sure the record file is there, reads the current order's record and
 * turns it into a plan: tune with a divisor, or remove telluric lines when none is set.
 * TelluricSession holds such a plan until an empty word starts the tuning, and passes later words
 * on as commands. InitializeQuickTelluric blanks one record in place, while DivideWholeByRefspec
 * works from a reference spectrum and needs no record file.
 */
#include "specbench/processing/telluric_commands.hpp"

#include <cmath>
#include <fstream>

#include "common/atomic_file.hpp"
#include "common/number_text.hpp"
#include "platform/files.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/refspec_record.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::specbench {
namespace {

// Records have a fixed size, so that of order o starts at byte 272 * (o - 1). It holds 16 bytes
// for ratio and shift and 256 for the name.
constexpr std::streamoff kRecordBytes = 272;
// The comparison in PlanQuickTelluric counts its 11 characters, so a change of this text must be
// made there too.
constexpr const char* kMarker = "initialized";

// The slash is kept, so a file name can be appended directly; a path without one gives an empty
// string.
std::string folder_of_file(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The existence loop of a recorded divisor: the path itself, else a ".200" name's "fits" sibling.
std::optional<std::string> existing_divisor(std::string path) {
  for (;;) {
    if (platform::file_exists(path)) return path;
    if (!ends_with(path, "200")) return std::nullopt;
    // Only the three digits are replaced, the dot stays: "a/star.200" becomes "a/star.fits".
    const std::string sibling = path.substr(0, path.size() - 3) + "fits";
    if (!platform::file_exists(sibling)) return std::nullopt;
    path = sibling;
  }
}

}  // namespace

// Fills a missing or zero-length record file with blank records, so that the read that follows
// finds one for the order.
Result PrepareDivisorFile(const SpectrumRecord& r, platform::Progress* progress) {
  const std::filesystem::path div = DivisorRecordPath(r.FilePath);
  std::error_code ec;
  const bool empty = !std::filesystem::exists(div, ec) || std::filesystem::file_size(div, ec) == 0;
  if (!empty) return Result::success();
  return WriteDivisorRecord(div, r.OrderCount, 1, DivisorRecord{}, progress);
}

// A return before kind is set hands back the plan as constructed, after a message or a refusal by
// the user. On the way r.DivisorPath is set to the divisor that was opened.
QuickTelluricPlan PlanQuickTelluric(SpectrumRecord& r, platform::Dialogs& dialogs, platform::Progress* progress) {
  QuickTelluricPlan plan;
  if (const Result ready = PrepareDivisorFile(r, progress); !ready) {
    dialogs.message(ready.message());
    return plan;
  }
  std::optional<DivisorRecord> stored = ReadDivisorRecord(DivisorRecordPath(r.FilePath), r.CurrentOrder);
  if (!stored) {
    dialogs.message("Cannot read order " + std::to_string(r.CurrentOrder) + " of " +
                    DivisorRecordPath(r.FilePath).string());
    return plan;
  }
  if (stored->divisor.compare(0, 11, kMarker) == 0) {
    if (dialogs.message("Divisor was set as NULL. Continue anyway?", "Telk30", platform::MessageButtons::YesNo) !=
        platform::Answer::Yes) {
      return plan;
    }
    // What follows the marker is what an older name left behind: the record counts as blank.
    *stored = DivisorRecord{};
  }
  double ratio = stored->ratio, shift = stored->shift_px;
  if (!stored->divisor.empty()) {
    std::string path = stored->divisor;
    // A bare name is looked for beside the spectrum: "b.fits" for "/d/a.fits" becomes "/d/b.fits".
    if (path.find('/') == std::string::npos) path = folder_of_file(r.FilePath) + path;
    if (!path.empty() && path.front() == '/') {
      for (;;) {
        const std::optional<std::string> found = existing_divisor(path);
        if (!found) {
          dialogs.message("File " + path + " not found");
          return plan;
        }
        // Set before the call because OpenDivisor takes only the record. A path typed after a
        // failure goes through the existence check again.
        r.DivisorPath = *found;
        if (OpenDivisor(r)) break;
        if (dialogs.message("Wrong path " + r.DivisorPath + "\r\nDo you want enter another path ?", "Telk20T",
                            platform::MessageButtons::YesNo) != platform::Answer::Yes) {
          return plan;
        }
        const platform::InputAnswer typed = dialogs.input("Enter path for divisor file", "Telk20T", r.DivisorPath);
        if (typed.cancelled || typed.text.empty()) return plan;
        path = typed.text;
      }
    } else {
      // A path that does not start at the root is not opened, and its ratio and shift are dropped
      // with it.
      ratio = 0.0;
      shift = 0.0;
    }
  }
  if (r.DivisorPath.empty()) {
    plan.kind = QuickTelluricPlan::Kind::RemoveTelluricLines;
    return plan;
  }
  plan.kind = QuickTelluricPlan::Kind::Tune;
  plan.divisor_path = r.DivisorPath;
  // The sign of the stored ratio carries the unit of the shift: -1.2 means angstroms with ratio
  // 1.2, while 0 or more means pixels.
  plan.start.pixel_mode = !(ratio < 0);
  plan.start.preset_ratio = std::fabs(ratio);
  plan.start.preset_shift = shift;
  return plan;
}

Result InitializeQuickTelluric(SpectrumRecord& r, platform::Dialogs& dialogs, platform::Progress* progress) {
  const std::filesystem::path div = DivisorRecordPath(r.FilePath);
  // Only the ".div" file itself is changed in place, never a spectrum or an FDS file of that name: such a name is
  // refused before anything is asked (the answer could change nothing), and judged again after the answer.
  const std::string refused = pair_file_refusal(div);
  Result done = refused.empty() ? PrepareDivisorFile(r, progress) : Result::failure(refused);
  if (done && dialogs.message("Set Divisor name, Ratio and Shift as NULL?", "WARNING: Unrecoverable procedure!",
                              platform::MessageButtons::OKCancel) == platform::Answer::OK) {
    const std::string refusal = pair_file_refusal(div);
    std::fstream f;
    // Opening for both input and output keeps the existing contents and does not create a file, so
    // the other orders' records survive.
    if (refusal.empty()) f.open(div, std::ios::binary | std::ios::in | std::ios::out);
    // R and S are 0 and the name field begins with the marker; its other 245 characters stay.
    std::string bytes(16, '\0');
    bytes += kMarker;
    // Order 3 starts at byte 544; from there 27 bytes are overwritten.
    if (f && r.CurrentOrder >= 1) f.seekp(kRecordBytes * (r.CurrentOrder - 1));
    if (!refusal.empty()) {
      done = Result::failure(refusal);
    } else if (!f || r.CurrentOrder < 1 || !f.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) ||
               !f.flush()) {
      done = Result::failure("Cannot write " + div.string());
    }
  }
  if (!done) dialogs.message(done.message());
  return done;
}

// Returns the number of orders divided, which is 0 when no reference spectrum is set.
int32_t DivideWholeByRefspec(SpectrumRecord& r, const RefspecRecord& refspec, platform::Dialogs& dialogs,
                             platform::Progress* progress) {
  if (!refspec.is_set()) {
    dialogs.message("REFSPEC is not created");
    return 0;
  }
  if (progress) progress->begin("Linearization and dividing by REFSPEC ...");
  int32_t divided = 0;
  for (int16_t o = 1; o <= r.OrderCount; ++o) {
    const auto k = static_cast<size_t>(o);
    // An order whose flag is already set is skipped, so a second call does not divide it again.
    if (k < r.LinearizedFlags.size() && r.LinearizedFlags[k] != 0) continue;
    int16_t ok = 0;
    DivideOrderByRefspec(r, o, refspec.Wavelengths, refspec.Flux, ok);
    // ok starts at 0 and becomes -1 on success; an order that fails keeps its flags and is not
    // counted.
    if (ok == -1) {
      if (k < r.LinearizedFlags.size()) r.LinearizedFlags[k] = -1;
      if (k < r.SavedFlags.size()) r.SavedFlags[k] = 0;
      ++divided;
    }
    if (progress) progress->report(static_cast<int>(static_cast<int64_t>(o) * 100 / std::max<int16_t>(r.OrderCount, 1)));
  }
  if (progress) progress->end();
  return divided;
}

std::string DivisorInfoRefusal(const SpectrumRecord& r) {
  const std::filesystem::path div = DivisorRecordPath(r.FilePath);
  if (!platform::file_exists(div)) return "File " + div.string() + " not found";
  return "The table of the divisor records is not available in this build";
}

// The plan waits here for the next empty poll. A plan of another kind also cancels a quick start
// still pending.
void TelluricSession::set_quick_start(const QuickTelluricPlan& plan) {
  plan_ = plan;
  quick_ = plan.kind == QuickTelluricPlan::Kind::Tune;
}

// Also serves as the normal end of a whole-spectrum division: an empty message ends the mode
// without a dialog.
void TelluricSession::fail(const std::string& message) {
  if (!message.empty() && dialogs) dialogs->message(message);
  if (end_mode) end_mode();
}

void TelluricSession::poll(SpectrumRecord& r, const std::string& word) {
  if (word.empty()) {
    const bool quick = quick_, whole = whole_;
    // Both requests are cleared before anything can fail, so they apply to a single start.
    quick_ = whole_ = false;
    TelluricStart start;
    if (quick) {
      r.DivisorPath = plan_.divisor_path;
      start = plan_.start;
      // The window's unit switch must follow the unit in which the preset shift was stored.
      if (set_angstroms) set_angstroms(!start.pixel_mode);
    } else {
      const std::string path = choose_divisor ? choose_divisor() : std::string();
      if (path.empty()) return fail({});
      r.DivisorPath = path;
      r.PreviousMode.clear();
      // Without an angstroms callback the shift is in pixels.
      start.pixel_mode = !(angstroms && angstroms());
    }
    if (whole) {
      const Result divided = DivideWholeSpectrum(r, normalization, false);
      if (divided) {
        // Orders count from 1, so element 0 is skipped.
        for (size_t k = 1; k < r.SavedFlags.size(); ++k) r.SavedFlags[k] = 0;
      }
      return fail(divided ? std::string() : divided.message());
    }
    if (const Result begun = tuning_.begin(r, start); !begun) return fail(begun.message());
    return;
  }
  if (!tuning_.running() || !dialogs) return;
  const Result done = tuning_.command(r, word, *dialogs, progress);
  // EXIT marks the order unsaved without comparing the flux.
  if (word == "EXIT") {
    const auto o = static_cast<size_t>(r.CurrentOrder);
    if (o >= 1 && o < r.SavedFlags.size()) r.SavedFlags[o] = 0;
  }
  if (!done) dialogs->message(done.message());
}

}  // namespace telk::specbench
