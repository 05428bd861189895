#include "specbench/window/order_saving.hpp"

#include <algorithm>
#include <optional>
#include <cctype>
#include <cmath>
#include <fstream>
#include <system_error>

#include "common/atomic_file.hpp"
#include "common/fits_header.hpp"
#include "common/fits_keyword_writer.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/order_merging.hpp"
#include "specbench/backend/record_chores.hpp"
#include "specbench/files/byte_order.hpp"
#include "specbench/files/file200.hpp"
#include "specbench/files/fits_header_access.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/wavelength_writer.hpp"
#include "specbench/shell/activity_log.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/shell/spectrum_settings.hpp"

namespace telk::specbench {
namespace {

using platform::Answer;
using platform::MessageButtons;
using text::format_pattern;

std::string trimmed(double v, const char* pattern) {
  return std::string(text::trim_blanks(format_pattern(v, pattern)));
}

struct ShownSpan {
  int32_t first = 1, last = 0;
};
ShownSpan shown_span(const SpectrumRecord& r) {
  if (!current_order_present(r)) return {};
  return {static_cast<int32_t>(std::max<int64_t>(1, text::round_half_even(r.ViewFirstPixel))),
          static_cast<int32_t>(std::min<int64_t>(r.PixelCount, text::round_half_even(r.ViewLastPixel)))};
}

int32_t stored(const SpectrumRecord& r, int32_t p) {
  return r.Wavelength(static_cast<std::size_t>(p), static_cast<std::size_t>(r.CurrentOrder));
}

bool flag_set(const std::vector<int16_t>& flags, int16_t order) {
  return order >= 0 && static_cast<std::size_t>(order) < flags.size() && flags[static_cast<std::size_t>(order)] != 0;
}
void set_existing_order_flag(std::vector<int16_t>& flags, int16_t order, int16_t value) {
  if (order >= 0 && static_cast<std::size_t>(order) < flags.size()) flags[static_cast<std::size_t>(order)] = value;
}

// Every order of the window equals its file again (the file was written whole from the window).
void mark_every_order_saved(SpectrumRecord& r) {
  for (int16_t o = 1; o <= r.OrderCount; ++o) set_existing_order_flag(r.SavedFlags, o, -1);
}

bool classic(const OrderSavingContext& c) { return c.settings && c.settings->edition == Edition::Classic; }

void log_write(const OrderSavingContext& c, const std::filesystem::path& path) {
  if (c.state && !c.state->LogPath.empty()) AppendToLog(c.state->LogPath, path.string(), "WRITE");
}

// The checks shared by the two fit-program inputs; 0 when refused.
double fit_input_signal_to_noise(const SpectrumRecord& r, platform::Dialogs& dialogs) {
  if (!flag_set(r.DividedFlags, r.CurrentOrder)) {
    dialogs.message("ERROR: Spectrum is not normalised ");
    return 0.0;
  }
  if (r.SignalToNoise != 0.0f) return r.SignalToNoise;
  dialogs.message("S/N set to 100");
  return 100.0;
}

// A text output goes where the user named it, which may be an existing spectrum or its FDS file: it is put in place
// through the pair's write path, under the lock of its folder, and an FDS file that a replaced spectrum named beside
// it is kept aside rather than left beside a text file that a reader would pair with it.
bool write_text(platform::Dialogs& dialogs, const std::filesystem::path& path, const std::string& bytes) {
  const Result written = write_output(PairRewrite(path), path, bytes, ReplacedFds::kept_aside);
  if (!written) dialogs.message(written.message());
  return written.ok();
}

// The header of `path` (its first header_length bytes), or nothing.
bool read_bytes(const std::filesystem::path& path, int64_t offset, std::size_t count, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(count, '\0');
  in.seekg(offset);
  return static_cast<bool>(in.read(out.data(), static_cast<std::streamsize>(count)));
}

// The shift keywords a copy whose wavelengths hold every shift gets, so that none is applied again on loading.
constexpr struct {
  const char* keyword;
  const char* value;
  bool text;
} kShiftResets[] = {{"TELK-INS-SHIFT", "0", false}, {"TELK-RVSHIFT", "0", false}, {"TELK-REFRVSHIFT", " ", true},
                    {"TELK-RVU1", "0", false},      {"TELK-RVN1", " ", true},      {"TELK-RVU2", "0", false},
                    {"TELK-RVN2", " ", true},       {"TELK-RVU3", "0", false},     {"TELK-RVN3", " ", true},
                    {"TELK-RVU4", "0", false},      {"TELK-RVN4", " ", true},      {"TELK-RVU5", "0", false},
                    {"TELK-RVN5", " ", true}};

bool write_fits_as(const OrderSavingContext& c, const std::filesystem::path& target) {
  SpectrumSlots& records = *c.records;
  SpectrumRecord& r = records.record(c.slot);
  platform::Dialogs& dialogs = *c.dialogs;
  const bool own = IsSameFile(target, r.FilePath);
  {
    // The copy is written under its pair, held from before the window's file is read to the rename: a program that
    // holds the folder makes Save As refuse, naming the file, and none changes the file in between.
    // Over its own file it is a write-back of what the window read: only over the version it read.
    std::optional<PairRewrite> held;
    if (own)
      held.emplace(WriteBackVersion(r));
    else
      held.emplace(target);
    const Result written = WriteFitsCopy(*held, r, target);
    if (!written) {
      dialogs.message(written.message());
      return false;
    }
  }
  log_write(c, target);
  if (own) {
    // The window's file now holds every order as shown: nothing of it is left unsaved.
    r.HeaderBytes = FitsHeaderLength(target);
    mark_every_order_saved(r);
  }
  const Answer update = dialogs.message(
      "Important! Update the WAT Table using current (modified) wavelength scale? All <Shifts> will be set to 0!",
      "Telk30", MessageButtons::YesNo);
  if (update != Answer::Yes) return true;
  // The copy's new wavelengths hold every shift: none may be applied again when it is loaded. So the shifts are
  // set to 0 in the same replacement of the file that writes the scale; a kill between the two would leave a copy
  // that applies its shifts a second time.
  std::vector<fits::ScaleCard> resets;
  for (const auto& k : kShiftResets) resets.push_back({k.keyword, k.value, k.text});
  // Its own file: a write-back over the version the copy above left; another file: the copy just written.
  const bool stored_scale = own ? StoreWavelengthSolutionWithCards(WriteBackVersion(r), records, c.slot, dialogs, resets)
                                : StoreWavelengthSolutionWithCards(target, records, c.slot, dialogs, resets);
  if (stored_scale) {
    if (own) {
      r.HeaderBytes = FitsHeaderLength(target);
      r.RvShiftInUse = 0.0;
      r.StoredRvShift = 0.0;
    }
  }
  if (!own && c.open_spectrum) c.open_spectrum(target);
  return true;
}

// telk20t's Save As to a .200 file: every order rounded to 32-bit integers under the window file's header, and
// the window's wavelengths (with the shifts applied to them) as its FDS file. The header says BITPIX 32 of two
// axes, unscaled, names the new FDS file in TELK-FDS-FILE, carries no shift (the FDS file holds it already) and
// gets the HISTORY card "TELK20T: Modified copy of <the window's file>". Nothing is written when a value does not
// fit a 32-bit integer or the FDS file's name does not fit its card.
bool write_200_as(const OrderSavingContext& c, std::filesystem::path target) {
  SpectrumRecord& r = c.records->record(c.slot);
  platform::Dialogs& dialogs = *c.dialogs;
  if (!HasName200(target)) target += ".200";
  const std::filesystem::path fds = FdsNameFor(target);
  const auto pixels = static_cast<std::size_t>(std::max<int32_t>(0, r.PixelCount));
  const auto orders = static_cast<std::size_t>(std::max<int16_t>(0, r.OrderCount));
  std::string header;
  if (pixels == 0 || orders == 0 || pixels > r.Flux.size1() || orders > r.Flux.size2() ||
      pixels > r.Wavelength.size1() || orders > r.Wavelength.size2()) {
    dialogs.message("cannot write " + target.string() + ": no valid spectrum in " + r.FilePath);
    return false;
  }
  // The header of the version the window shows, not one another program wrote since.
  if (const Result shown = ShownHeader(r, header); !shown) {
    dialogs.message("cannot write " + target.string() + ": " + shown.message());
    return false;
  }
  r.HeaderBytes = static_cast<int32_t>(header.size());
  std::vector<int32_t> values(pixels * orders), wavelengths(pixels * orders);
  for (std::size_t o = 1; o <= orders; ++o)
    for (std::size_t p = 1; p <= pixels; ++p) {
      const std::size_t k = (o - 1) * pixels + (p - 1);
      wavelengths[k] = r.Wavelength(p, o);
      if (!RoundToInt32(r.Flux(p, o), values[k])) {
        dialogs.message("cannot write " + target.string() + ": the flux of order " + std::to_string(o) + ", pixel " +
                        std::to_string(p) + " is not a number a 32-bit integer holds");
        return false;
      }
    }
  const fits::HeaderCards cards = fits::parse_header(header, {.require_simple = true, .end_ignore_case = true});
  bool ok = fits::write_keyword_in_header(header, "BITPIX", "32", false).ok();
  const fits::KeywordWriteOptions existing{.add_when_missing = false};
  if (ok && cards.find("NAXIS3") != 0) ok = fits::write_keyword_in_header(header, "NAXIS", "2", false).ok();
  if (ok) ok = fits::write_keyword_in_header(header, "BSCALE", "1.0", false, existing).ok();
  if (ok) ok = fits::write_keyword_in_header(header, "BZERO", "0.0", false, existing).ok();
  for (const auto& k : kShiftResets) {
    if (ok) ok = fits::write_keyword_in_header(header, k.keyword, k.value, k.text).ok();
  }
  // The FDS file holds the window's wavelengths: the header says their medium where the window converted it.
  const std::optional<fits::Medium> medium = MediumToWrite(r);
  if (const std::string note = MixedMediumNote(r); ok && !note.empty()) dialogs.message(note);
  if (ok && medium) ok = fits::SetMediumCards(header, *medium);
  if (ok) ok = fits::write_keyword_in_header(header, "HISTORY", "TELK20T: Modified copy of " + r.FilePath, true).ok();
  const std::string fds_name = fds.filename().string();
  // The card cuts a value too long for it: the name read back must be whole.
  const auto stored_name = [&header] {
    const std::optional<std::string> v = fits::parse_header(header).quoted("TELK-FDS-FILE");
    return v ? std::string(text::trim_blanks(*v)) : std::string();
  };
  const bool named =
      ok && fits::write_keyword_in_header(header, "TELK-FDS-FILE", fds_name, true).ok() && stored_name() == fds_name;
  if (ok && !named) {
    dialogs.message("ERROR: Too long path way. FDS file can't be saved");
    return false;
  }
  if (!ok) {
    dialogs.message("cannot write " + target.string() + ": the header of " + r.FilePath + " cannot take the cards");
    return false;
  }
  const bool own = IsSameFile(target, r.FilePath);
  std::optional<PairRewrite> held;
  if (own)
    held.emplace(WriteBackVersion(r), fds);
  else
    held.emplace(target, fds);
  if (Result written = Write200WithFds(*held, target, header, values, fds, wavelengths); !written) {
    dialogs.message(written.message());
    return false;
  }
  log_write(c, target);
  if (own) {
    r.HeaderBytes = static_cast<int32_t>(header.size());
    r.FdsPath = fds.string();
    if (medium) r.FileMedium = *medium;
    mark_every_order_saved(r);
    r.RvShiftInUse = 0.0;
    r.StoredRvShift = 0.0;
  } else if (c.open_spectrum) {
    c.open_spectrum(target);
  }
  return true;
}

// The order writers put flux at its place in an existing file; a file gone meanwhile would come back as a
// headerless stub, so it is refused.
bool file_present(const SpectrumRecord& r, platform::Dialogs& dialogs) {
  std::error_code ec;
  if (std::filesystem::exists(r.FilePath, ec)) return true;
  dialogs.message("Cannot write " + r.FilePath + ": the file does not exist.");
  return false;
}

// Busy flag and progress window of the whole-spectrum commands.
class BusyRun {
 public:
  BusyRun(const OrderSavingContext& c, const std::string& caption) : c_(c) {
    if (c_.state) c_.state->ModalBusyFlag = true;
    if (c_.progress) c_.progress->begin(caption);
  }
  void step(int done, int total) {
    if (c_.progress && total > 0) c_.progress->report(100 * done / total);
  }
  ~BusyRun() {
    if (c_.progress) c_.progress->end();
    if (c_.state) c_.state->ModalBusyFlag = false;
  }

 private:
  const OrderSavingContext& c_;
};

}  // namespace

std::string VapidText(const SpectrumRecord& r, double sn) {
  std::string out;
  const ShownSpan s = shown_span(r);
  for (int32_t p = s.first; p <= s.last; ++p) {
    const double f = current_order_flux(r, p);
    out += trimmed(stored(r, p) / 100000.0, "0.00000") + " " + trimmed(f, "0.0000") + " 1 " +
           trimmed(f / sn, "0.0000E+000") + "\r\n";
  }
  return out;
}

std::string AsciiTableText(const SpectrumRecord& r) {
  std::string name = r.ObjectName;
  std::replace_if(name.begin(), name.end(), [](char ch) { return ch == ' ' || ch == '\0'; }, '_');
  const ShownSpan s = shown_span(r);
  std::string out = "WIWI " + name + "_" + std::to_string(r.CurrentOrder) + "(";
  if (s.first <= s.last)
    out += trimmed(stored(r, s.first) / 10000.0, "0.0000") + ":" + trimmed(stored(r, s.last) / 10000.0, "0.0000");
  out += ")\r\n";
  for (int32_t p = s.first; p <= s.last; ++p)
    out += trimmed(stored(r, p) / 10000.0, "0.0000") + "\t" + trimmed(current_order_flux(r, p), "0.0000") + "\r\n";
  return out;
}

SaveFormat SaveFormatOf(const std::filesystem::path& path) {
  std::string tail = path.string();
  tail = tail.size() > 4 ? tail.substr(tail.size() - 4) : tail;
  for (char& ch : tail) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (tail == "INPV") return SaveFormat::Vapid;
  if (tail == "TFIT") return SaveFormat::Telfit;
  if (tail == "FITS") return SaveFormat::Fits;
  return SaveFormat::AsciiTable;
}

bool IsSameFile(const std::filesystem::path& target, const std::filesystem::path& own) {
  std::error_code ec;
  if (!std::filesystem::exists(target, ec) || !std::filesystem::exists(own, ec)) return false;
  const bool same = std::filesystem::equivalent(target, own, ec);
  return !ec && same;
}

Result WriteFitsCopy(const PairRewrite& held, SpectrumRecord& r, const std::filesystem::path& target) {
  if (Result h = held.holds(target); !h) return h;
  if (r.Bitpix != -32) return Result::failure("Cannot write Bitpix=" + std::to_string(r.Bitpix) + " data");
  const auto pixels = static_cast<std::size_t>(std::max<int32_t>(0, r.PixelCount));
  const auto orders = static_cast<std::size_t>(std::max<int16_t>(0, r.OrderCount));
  if (pixels > r.Flux.size1() || orders > r.Flux.size2())
    return Result::failure("cannot write " + target.string() + ": no valid spectrum in " + r.FilePath);
  // The header of the version the window shows: a copy made after another program rewrote the file (its scale
  // cards, say) still puts the window's flux under the scale it was loaded with.
  std::string header;
  if (Result shown = ShownHeader(r, header); !shown) return shown;
  r.HeaderBytes = static_cast<int32_t>(header.size());
  const std::size_t plane_bytes = pixels * orders * 4;
  // Planes 2 and up exist only in the file; the BITPIX check above makes them floats with the same scaling. They
  // are the window's only while the file is the version it shows (read first, then compared).
  std::string other_planes;
  if (r.Naxis3 > 1) {
    if (!read_bytes(r.FilePath, r.HeaderBytes + static_cast<int64_t>(plane_bytes), plane_bytes * (r.Naxis3 - 1u),
                    other_planes))
      return Result::failure("cannot read planes 2 to " + std::to_string(r.Naxis3) + " of " + r.FilePath);
    if (r.Loaded.known && r.Loaded.spectrum.path == std::filesystem::path(r.FilePath) &&
        file_changed_since(r.Loaded.spectrum))
      return Result::failure(r.FilePath + " changed on disk since it was opened: its planes 2 to " +
                             std::to_string(r.Naxis3) + " are no longer the ones loaded; reload it");
  }
  const bool scaled = r.Bscale != 1.0 || r.Bzero != 0.0;
  if (scaled && r.Bscale == 0.0) return Result::failure("cannot write " + target.string() + ": BSCALE is 0");
  std::string data;
  data.reserve(plane_bytes + other_planes.size() + 2880);
  const float* values = r.Flux.data();
  for (std::size_t o = 0; o < orders; ++o)
    for (std::size_t p = 0; p < pixels; ++p) {
      const float v = values[o * r.Flux.size1() + p];
      append_be_float(data, scaled ? static_cast<float>((v - r.Bzero) / r.Bscale) : v);
    }
  data += other_planes;
  data.resize((data.size() + 2879) / 2880 * 2880, '\0');
  // BITPIX -32 is set in the header before the file is written: the copy appears whole, in one step.
  fits::KeywordWriteOptions options;
  options.blank_apostrophes_for_number = true;
  if (!fits::write_keyword_in_header(header, "BITPIX", "-32", false, options).ok())
    return Result::failure("cannot set BITPIX in " + target.string());
  AtomicFileWriter out;
  if (Result opened = out.open(target); !opened) return opened;
  out.write(header);
  out.write(data);
  return commit_output(held, out);
}

bool SaveOrdersAs(const OrderSavingContext& c) {
  platform::FileRequest ask;
  ask.title = "Enter file name to save";
  ask.confirm_overwrite = true;
  ask.filter = std::string(" FITS files (*.fits)|*.fits| ASCII file (current window only)(*.tab)|*.tab|") +
               " TELFIT ready for fit (current window only)(*.tfit)|*.tfit |VAPID ready for fit (current window "
               "only)(*.inpv)|*.inpv";
  if (classic(c)) ask.filter = "200 files (*.200)|*.200|FITS files (*.fits)|*.fits";
  ask.filter_index = 1;
  if (c.settings) ask.folder = c.settings->Default100Dir;
  const std::size_t dot = c.file_name.rfind('.');
  ask.default_name = dot == std::string::npos ? c.file_name : c.file_name.substr(0, dot);
  const platform::FileAnswer answer = c.dialogs->save_file(ask);
  if (answer.cancelled()) return false;
  return SaveOrdersAsPath(c, answer.path.string());
}

bool SaveOrdersAsPath(const OrderSavingContext& c, const std::string& chosen) {
  const std::string path_text(text::trim_blanks(chosen));
  if (path_text.empty()) return false;
  const std::filesystem::path path(path_text);
  SpectrumRecord& r = c.records->record(c.slot);
  platform::Dialogs& dialogs = *c.dialogs;
  // telk20t writes a FITS copy or, for every other name, a .200 file with its FDS file.
  if (classic(c)) return SaveFormatOf(path) == SaveFormat::Fits ? write_fits_as(c, path) : write_200_as(c, path);
  switch (SaveFormatOf(path)) {
    case SaveFormat::Vapid: {
      const double sn = fit_input_signal_to_noise(r, dialogs);
      if (sn == 0.0 || !write_text(dialogs, path, VapidText(r, sn))) return false;
      log_write(c, path);
      return true;
    }
    case SaveFormat::Telfit: {
      const double sn = fit_input_signal_to_noise(r, dialogs);
      if (sn == 0.0) return false;
      std::filesystem::path dos = path;
      dos += ".dos";
      if (!write_text(dialogs, dos, VapidText(r, sn))) return false;
      ConvertTextFileLineEnds(dos, path, 0, -1, message_sink_for(dialogs));
      std::error_code ec;
      if (!std::filesystem::exists(path, ec)) return false;
      log_write(c, path);
      return true;
    }
    case SaveFormat::Fits: return write_fits_as(c, path);
    case SaveFormat::AsciiTable:
      if (!write_text(dialogs, path, AsciiTableText(r))) return false;
      log_write(c, path);
      return true;
  }
  return false;
}

bool WriteCurrentOrder(const OrderSavingContext& c) {
  SpectrumRecord& r = c.records->record(c.slot);
  platform::Dialogs& dialogs = *c.dialogs;
  const int16_t o = r.CurrentOrder;
  if (flag_set(r.LinearizedFlags, o)) {
    const Answer a = dialogs.message("Save Order to Disk? ",
                                     "WARNING!!!: This order is LINEARIZED!!! Unrecoverabe operation - may cause "
                                     "incorrect wavelength calibration!",
                                     MessageButtons::YesNo, platform::MessageIcon::None, 2);
    if (a != Answer::Yes) return false;
  }
  if (!file_present(r, dialogs)) {
    dialogs.message("Order " + std::to_string(o) + " was not written to " + r.FilePath + "; it stays not saved.");
    return false;
  }
  // The order goes into a copy of the file, which replaces it whole, under the spectrum's pair from before the
  // file is read to the rename: a program that holds the pair makes the write refuse naming the file, and none
  // changes the file in between (its change would be lost under the copy). The order is the window's, read with
  // the rest of the file: it goes back only over the version the window read.
  const PairRewrite held(WriteBackVersion(r));
  std::string said;
  const Result written = held ? edit_output(held, r.FilePath, [&](const std::filesystem::path& copy) {
    return WriteSpectrumOrder(held, copy, *c.records, c.slot, o, r.PixelCount,
                              [&](std::string_view t) { said = std::string(t); })
               ? Result::success()
               : Result::failure(said);
  })
                              : Result::failure(held.problem());
  if (!written) {
    if (!written.message().empty()) dialogs.message(written.message());
    dialogs.message("Order " + std::to_string(o) + " was not written to " + r.FilePath + "; it stays not saved.");
    return false;
  }
  set_existing_order_flag(r.SavedFlags, o, -1);
  return true;
}

bool WriteWholeSpectrum(const OrderSavingContext& c) {
  SpectrumRecord& r = c.records->record(c.slot);
  platform::Dialogs& dialogs = *c.dialogs;
  for (int16_t o = 1; o <= r.OrderCount; ++o)
    if (flag_set(r.LinearizedFlags, o)) {
      dialogs.message("ERROR: Order " + std::to_string(o) + " is LINEARIZED. Operation cannot be continued.");
      return false;
    }
  if (!(c.settings && c.settings->SilentMode)) {
    const Answer a = dialogs.message("Are you sure?", "Unrecoverable operation!", MessageButtons::YesNo,
                                     platform::MessageIcon::None, 2);
    if (a != Answer::Yes) return false;
  }
  bool any_unsaved = false;
  for (int16_t o = 1; o <= r.OrderCount; ++o)
    if (static_cast<std::size_t>(o) < r.SavedFlags.size() && r.SavedFlags[static_cast<std::size_t>(o)] == 0)
      any_unsaved = true;
  if (!any_unsaved) {
    dialogs.message("WARNING: All orders are saved already. Nothing to be done.");
    return false;
  }
  if (!file_present(r, dialogs)) return false;
  // Every order is written into a copy of the file, which replaces it only when all are in: a kill or a failure
  // leaves the file as it was, never some orders new and some old. The spectrum's pair is held from before the
  // copy is made to its rename: a program that holds it makes the write refuse naming the file, and none changes
  // the file in between; and only over the version the window read (every order of the file is the window's).
  const PairRewrite held(WriteBackVersion(r));
  if (!held) {
    dialogs.message(held.problem() + ". The spectrum stays not saved.");
    return false;
  }
  std::vector<int16_t> failed;
  std::string said;
  const Result written = edit_output(held, r.FilePath, [&](const std::filesystem::path& copy) {
    BusyRun run(c, "Writing Orders");
    for (int16_t o = 1; o <= r.OrderCount; ++o) {
      if (!WriteSpectrumOrder(held, copy, *c.records, c.slot, o, r.PixelCount,
                              [&](std::string_view t) { said = std::string(t); }))
        failed.push_back(o);
      run.step(o, r.OrderCount);
    }
    return failed.empty() ? Result::success() : Result::failure(said);
  });
  if (written) {
    mark_every_order_saved(r);
    return true;
  }
  std::string list;
  for (int16_t o : failed) list += (list.empty() ? "" : ", ") + std::to_string(o);
  dialogs.message(failed.empty() ? written.message() + ". The spectrum stays not saved."
                                 : "Orders not written to " + r.FilePath + ": " + list +
                                       ". The file is left as it was; its orders stay not saved.");
  return false;
}

bool RestoreCurrentOrder(const OrderSavingContext& c) {
  SpectrumRecord& r = c.records->record(c.slot);
  const int16_t o = r.CurrentOrder;
  const Edition edition = c.settings ? c.settings->edition : Edition::Telk30;
  const bool read = RestoreOrderFromDisk(*c.records, c.slot, o, true, *c.dialogs, edition);
  // The order equals the file again before the window is drawn, so that its status panel reads "saved".
  if (read) set_existing_order_flag(r.SavedFlags, o, -1);
  if (c.repaint) c.repaint();
  return read;
}

bool RestoreWholeSpectrum(const OrderSavingContext& c) {
  SpectrumRecord& r = c.records->record(c.slot);
  bool all = true;
  {
    BusyRun run(c, "Reading...");
    if (const int32_t length = FitsHeaderLength(r.FilePath); length > 0) r.HeaderBytes = length;
    for (int16_t o = 1; o <= r.OrderCount; ++o) {
      if (RestoreOrderFromDisk(*c.records, c.slot, o, false, *c.dialogs))
        set_existing_order_flag(r.SavedFlags, o, -1);
      else
        all = false;
      run.step(o, r.OrderCount);
    }
  }
  r.ViewFirstPixel = 1.0;
  r.ViewLastPixel = r.PixelCount;
  if (c.repaint) c.repaint();
  return all;
}

int32_t FixNanErrors(const OrderSavingContext& c) {
  SpectrumRecord& r = c.records->record(c.slot);
  if (!current_order_present(r)) return 0;
  const auto o = static_cast<std::size_t>(r.CurrentOrder);
  int32_t repaired = 0;
  if (c.progress) c.progress->begin("");
  for (int32_t p = 1; p <= r.PixelCount; ++p) {
    float& v = r.Flux(static_cast<std::size_t>(p), o);
    if (!std::isfinite(v)) {
      v = p == 1 ? 1.0f : r.Flux(static_cast<std::size_t>(p - 1), o);
      ++repaired;
    }
    if (c.progress) c.progress->report(static_cast<int>(100LL * p / r.PixelCount));
  }
  if (c.progress) c.progress->end();
  if (repaired > 0) {
    set_existing_order_flag(r.SavedFlags, r.CurrentOrder, 0);
    c.dialogs->message("Corrupted data found and fixed.");
  }
  if (c.repaint) c.repaint();
  return repaired;
}

}  // namespace telk::specbench
