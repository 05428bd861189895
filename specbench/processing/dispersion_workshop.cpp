#include "specbench/processing/dispersion_workshop.hpp"

#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/file_names.hpp"
#include "common/fits_card.hpp"
#include "common/local_time.hpp"
#include "common/multispec_wcs.hpp"
#include "common/number_text.hpp"
#include "common/temporary_files.hpp"
#include "common/text_file.hpp"
#include "common/spectrum_pair.hpp"
#include "numlib/include/fits_io.h"
#include "platform/gui/dialogs.hpp"
#include "specbench/files/order_utilities.hpp"
#include "specbench/files/fits_header_access.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/wavelength_writer.hpp"
#include "specbench/files/dispersion_fit.hpp"
#include "specbench/files/file200.hpp"
#include "specbench/files/order_wavelengths.hpp"

namespace telk::specbench {
namespace {

void say_in_workshop(DispersionWorkshop& ws, const std::string& text) {
  if (ws.dialogs) ws.dialogs->message(text);
}

fits::MessageSink sink_of(DispersionWorkshop& ws) {
  return [&ws](std::string_view t) { say_in_workshop(ws, std::string(t)); };
}

void set_busy(DispersionWorkshop& ws, bool busy) {
  if (ws.set_busy) ws.set_busy(busy);
}

void repaint_workshop(DispersionWorkshop& ws) {
  if (ws.repaint) ws.repaint();
}

// The folder part of a path with its closing "/", as the messages name folders.
std::string folder_text(const std::filesystem::path& p) {
  std::string f = p.parent_path().string();
  if (f.empty() || f.back() != '/') f += '/';
  return f;
}

// Ties the record's file to an FDS file: the `further` cards, the multispec cards (the WAT text goes) and
// TELK-FDS-FILE, in one replacement of the file, so that it never stands without a scale between them, under
// `held` (the pair of the file and that FDS file). Returns false (said) when the file was left as it was.
bool make_fds_permanent(const PairRewrite& held, SpectrumRecord& r, const std::filesystem::path& fds,
                        DispersionWorkshop& ws, const std::vector<fits::ScaleCard>& further = {}) {
  if (!held) {
    say_in_workshop(ws, held.problem());
    return false;
  }
  r.FdsPath = fds.string();
  int32_t pixels = r.PixelCount;
  int16_t orders = r.OrderCount;
  if (fits::WriteMultispecFdsReference(held, r.FilePath, r.HeaderBytes, pixels, orders, fds.filename().string(),
                                       further, sink_of(ws), ws.now))
    return true;
  say_in_workshop(ws, r.FilePath + ": the header could not be written");
  return false;
}

}  // namespace

std::filesystem::path SpectrumSidePath(const std::string& filePath, const std::string& extension) {
  return std::filesystem::path(stem(filePath) + "." + extension);
}

void ApproachAllOrders(SpectrumSlots& records, int16_t slot, const std::filesystem::path& dcmFile,
                       int32_t markCapacity, DispersionWorkshop& ws) {
  SpectrumRecord& r = records.record(slot);
  r.MarkX.assign(static_cast<size_t>(std::max(markCapacity, 1)) + 1, 0.0f);
  r.MarkY.assign(r.MarkX.size(), 0.0f);
  if (!ws.dialogs) return;
  const platform::InputAnswer answer =
      ws.dialogs->input("Input degree of the approaching polynom ", "Dispersion Curve", "1");
  // Cancel ends the command: fitting every order at degree 1 would overwrite the wavelengths the user kept.
  if (answer.cancelled) return;
  double value = text::leading_number(answer.text);
  if (value < 1.0) value = 1.0;
  const double rounded = static_cast<double>(text::round_half_even(value));
  const auto asked = static_cast<int16_t>(std::min(rounded, 32766.0));
  if (ws.progress) ws.progress->begin("Approaching DIS...");
  set_busy(ws, true);
  for (int16_t k = 1; k <= r.OrderCount; ++k) {
    auto marks = ReadOrderMarksFile(dcmFile, k);
    r.MarkCount = 0;
    if (marks) {
      const auto count = static_cast<int32_t>(marks.value().count);
      r.MarkCount = static_cast<int16_t>(std::clamp<int32_t>(count, 0, static_cast<int32_t>(marks.value().x.size())));
      r.MarkX.assign(std::max<size_t>(r.MarkX.size(), static_cast<size_t>(r.MarkCount) + 1), 0.0f);
      r.MarkY.assign(r.MarkX.size(), 0.0f);
      for (int32_t i = 1; i <= r.MarkCount; ++i) {
        r.MarkX[static_cast<size_t>(i)] = marks.value().x[static_cast<size_t>(i - 1)];
        r.MarkY[static_cast<size_t>(i)] = marks.value().y[static_cast<size_t>(i - 1)];
      }
    }
    if (r.MarkCount >= asked + 1) {
      QuickSortPairsSingle(r.MarkCount, r.MarkX, r.MarkY);
      int16_t degree = asked;
      const std::span<const float> X(r.MarkX.data() + 1, static_cast<size_t>(r.MarkCount));
      const std::span<const float> Y(r.MarkY.data() + 1, static_cast<size_t>(r.MarkCount));
      FitOrderDispersionCurve(records, slot, k, r.MarkCount, X, Y, degree, true, 3.0f, sink_of(ws), {}, ws.now);
      r.ListSearchStart = -1;
    }
    if (ws.progress) ws.progress->report(static_cast<int>(text::round_half_even(100.0 * k / r.OrderCount)));
  }
  if (ws.progress) ws.progress->end();
  set_busy(ws, false);
  repaint_workshop(ws);
}

bool SaveWavelengthsInFds(SpectrumSlots& records, int16_t slot, DispersionWorkshop& ws) {
  SpectrumRecord& r = records.record(slot);
  const std::filesystem::path fds = SpectrumSidePath(r.FilePath, "fds");
  {
    // The spectrum and the FDS file are held from before what the change is computed from is read (the shift now in
    // the file, the old FDS bytes) to the last rename: a program that holds the pair makes the save refuse, naming
    // the file, and one that changes the shift meanwhile waits.
    // The wavelengths are the window's, read with the pair: they go back only over the version it read.
    const PairRewrite held(WriteBackVersion(r), fds);
    if (!held) {
      say_in_workshop(ws, held.problem());
      return false;
    }
    // A file that already takes its wavelengths from this FDS file, under a shift that its loader applies to them:
    // the FDS file gets the wavelengths that the shift now in the file turns into the ones saved, so that the file
    // reads them as long as its header keeps the shift (the answer No below, or before the header is replaced). The
    // shift is the one in the file now, not the one read at load time: another program may have changed it since.
    std::error_code ec;
    const bool named =
        !r.FdsPath.empty() && (r.FdsPath == fds.string() || std::filesystem::equivalent(r.FdsPath, fds, ec));
    double shift = 0.0;
    if (named) {
      fits::FitsHeaderInfo now_in_file;
      fits::getFitsHeaderInfo(now_in_file, r.FilePath);
      shift = now_in_file.rv_shift_kms;
    }
    std::string kept = FdsFileBytes(fds, r);
    if (shift != 0.0) {
      const size_t count = static_cast<size_t>(r.PixelCount) * static_cast<size_t>(r.OrderCount);
      const int32_t* w = r.Wavelength.data();
      for (size_t i = 0; i < count; ++i) {
        const auto u = static_cast<uint32_t>(RvUnshiftedWavelength(w[i], shift));
        for (int b = 0; b < 4; ++b) kept[4 * i + static_cast<size_t>(b)] = static_cast<char>((u >> (8 * b)) & 0xFF);
      }
    }
    // The new FDS file goes in place with the spectrum as it is, as one change of the pair; a file that takes its
    // wavelengths from it gets the cards of the medium of wavelengths converted in the window (one that keeps its
    // own scale keeps the medium of that scale).
    const std::optional<fits::Medium> medium = named ? MediumToWrite(r) : std::nullopt;
    if (const std::string note = MixedMediumNote(r); !note.empty()) say_in_workshop(ws, note);
    if (Result written = replace_spectrum_and_fds(held, kept,
                                                  [&](const std::filesystem::path& pending) {
                                                    return edit_copy_atomically(
                                                        r.FilePath, pending, [&](const std::filesystem::path& copy) {
                                                          return medium ? WriteMediumCards(copy, r.FilePath, *medium)
                                                                        : Result::success();
                                                        });
                                                  });
        !written) {
      say_in_workshop(ws, written.message());
      return false;
    }
    if (medium) {
      r.HeaderBytes = FitsHeaderLength(r.FilePath);
      r.FileMedium = *medium;
    }
  }
  say_in_workshop(ws, fds.string() + " is created");
  if (!ws.dialogs) return true;
  const platform::Answer a = ws.dialogs->message(
      "Modify FITS header too? WARNING: WAT information will be lost!\r\n", "ATTENTION: Unrecoverable operation!",
      platform::MessageButtons::YesNo, platform::MessageIcon::Exclamation, 2);
  if (a != platform::Answer::Yes) return true;
  // The FDS wavelengths carry no RV shift: the zeroed shift, the scale cards and the FDS file of the wavelengths
  // as they are are one change of the pair, so that the file never reads the wavelengths with the shift applied
  // twice or not at all.
  const std::vector<fits::ScaleCard> further{{"TELK-RVSHIFT", "0", false}, {"TELK-REFRVSHIFT", "0", true}};
  int32_t header = r.HeaderBytes, pixels = r.PixelCount;
  int16_t orders = r.OrderCount;
  bool header_refused = false;
  const std::optional<fits::Medium> medium = MediumToWrite(r);
  if (const std::string note = MixedMediumNote(r); !note.empty()) say_in_workshop(ws, note);
  // Taken again after the question (no program waits on the user), before the header and the old FDS bytes are
  // read; over the version this save left (another program's change meanwhile is refused by name).
  const PairRewrite held(WriteBackVersion(r), fds);
  const Result written = replace_spectrum_and_fds(
      held, FdsFileBytes(fds, r), [&](const std::filesystem::path& pending) {
        return edit_copy_atomically(r.FilePath, pending, [&](const std::filesystem::path& copy) {
          header = r.HeaderBytes;
          if (fits::WriteMultispecFdsReference(held, copy, header, pixels, orders, fds.filename().string(), further,
                                               sink_of(ws), ws.now)) {
            // The file now reads the FDS file's wavelengths: its cards say their medium.
            if (!medium) return Result::success();
            Result set = WriteMediumCards(copy, r.FilePath, *medium);
            header = FitsHeaderLength(copy);
            return set;
          }
          header_refused = true;
          return Result::failure(r.FilePath + ": the header could not be written");
        });
      });
  if (!written) {
    say_in_workshop(ws, header_refused ? r.FilePath + ": the header could not be written" : written.message());
    return false;
  }
  r.HeaderBytes = header;
  r.FdsPath = fds.string();
  if (medium) r.FileMedium = *medium;
  r.RefRvShift = "0";
  r.StoredRvShift = 0.0;
  return true;
}

void LoadFds(SpectrumSlots& records, int16_t slot, DispersionWorkshop& ws) {
  if (!ws.dialogs) return;
  SpectrumRecord& r = records.record(slot);
  platform::FileRequest req;
  req.title = "Select a FDS file to load";
  req.filter = "All Files (*.*)|*.*|FDS files (*.fds)|*.fds";
  req.filter_index = 2;
  req.folder = std::filesystem::path(r.FilePath).parent_path();
  req.default_name = std::filesystem::path(r.FilePath).filename().string();
  req.must_exist = true;
  const platform::FileAnswer chosen = ws.dialogs->open_file(req);
  if (chosen.cancelled()) {
    repaint_workshop(ws);
    return;
  }
  const std::filesystem::path fds = chosen.path;
  const auto expected = static_cast<uintmax_t>(r.PixelCount) * 4u * static_cast<uintmax_t>(r.OrderCount);
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(fds, ec);
  std::string bytes;
  if (!ec && size == expected) {
    std::ifstream in(fds, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (ec || size != expected || bytes.size() != expected) {
    say_in_workshop(ws, "DIMENSION PROBLEM: This FDS file cannot be used");
    return;
  }
  // FDS values: 32-bit little-endian integers, order after order.
  size_t at = 0;
  for (int16_t k = 1; k <= r.OrderCount; ++k) {
    for (int32_t p = 1; p <= r.PixelCount; ++p, at += 4) {
      const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
      r.Wavelength(static_cast<size_t>(p), static_cast<size_t>(k)) =
          static_cast<int32_t>(b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24));
    }
  }
  const platform::Answer a = ws.dialogs->message(
      "FITS header will be modified. WAT data will be lost\r\nMake FDS-wave permanent for this spectrum?",
      "TELK30: WARNING!!!", platform::MessageButtons::YesNo, platform::MessageIcon::None, 2);
  // Wavelengths that the header does not name live in memory only: every order counts as not saved.
  const auto kept_in_memory = [&r] {
    for (size_t k = 1; k < r.SavedFlags.size(); ++k) r.SavedFlags[k] = 0;
  };
  if (a != platform::Answer::Yes) return kept_in_memory();
  const std::string fdsFolder = folder_text(fds), spectrumFolder = folder_text(r.FilePath);
  if (fdsFolder != spectrumFolder) {
    say_in_workshop(
        ws, "ERROR: To be the permanent a FDS-file must be in the same folder with the current spectrum\r\nPATH1: " +
                fdsFolder + "\r\nPATH2: " + spectrumFolder);
    return kept_in_memory();
  }
  // The spectrum's header is changed under its pair with that FDS file, taken after the questions (no program
  // waits on the user), before the header is read; only over the version the window read (its header length
  // among what it knows of the file), so a file another program changed since is named and left alone.
  const PairRewrite held(WriteBackVersion(r), fds);
  make_fds_permanent(held, r, fds, ws);
}

bool WriteWaveFile(const PairRewrite& held, const std::filesystem::path& path, SpectrumSlots& records,
                   int16_t slot, const std::string& wat2Text, const fits::MessageSink& show,
                   const fits::LocalTimeSource& now) {
  const Result h = held.holds(path);
  if (!h) {
    if (show) show(h.message());
    return false;
  }
  SpectrumRecord& r = records.record(slot);
  const int32_t N = r.PixelCount;
  const int16_t K = r.OrderCount;
  if (N < 1 || K < 1) return false;
  auto wave_text = [](int32_t w) { return text::right_align(text::format_pattern(w / 10000.0, "#0.0000"), 20); };
  const std::tm stamp = now ? now() : local_time_now();
  const std::vector<std::string> cards = {
      "SIMPLE  =                    T          / Standard FITS format",
      "BITPIX  =                  -32          / # of bits storing pix values",
      "NAXIS   =                    2          / # of axes in frame",
      "NAXIS1  =              " + text::right_align(std::to_string(N), 7) + "          / # pixels/axis",
      "NAXIS2  =              " + text::right_align(std::to_string(K), 7) + "          / # pixels/axis",
      "BSCALE  =                  1.0          / pixel=FITS*BSCALE+BZERO",
      "BZERO   =                  0.0          / pixel=FITS*BSCALE+BZERO",
      "OBJECT  = 'completeFDSinfo_R4'          / Star(object) name",
      // The value ends in column 30, so that the cards carry it as FITS readers expect.
      "WAVELMIN= " + wave_text(r.Wavelength(1, 1)) + " / # Angstroms",
      "WAVELMAX= " + wave_text(r.Wavelength(static_cast<size_t>(N), static_cast<size_t>(K))) + " / # Angstroms",
      "HISTORY = FILE WAS GENERATED BY TELK30 " + history_date_time(stamp),
      fits::end_card()};
  std::string bytes;
  for (const auto& c : cards) bytes += fits::pad_card(c);
  bytes.resize(2880, ' ');
  // The data unit goes in now as well, so that the header writers below find a complete file; they move it
  // behind the header as that grows.
  std::vector<float> values(static_cast<size_t>(N) * static_cast<size_t>(K));
  for (int16_t k = 1; k <= K; ++k)
    for (int32_t p = 1; p <= N; ++p)
      values[static_cast<size_t>(k - 1) * static_cast<size_t>(N) + static_cast<size_t>(p - 1)] =
          static_cast<float>(r.Wavelength(static_cast<size_t>(p), static_cast<size_t>(k)) / 10000.0);
  const std::filesystem::path part = temporary_path_beside(path, "part");
  if (!write_file_atomically(part, bytes)) {
    if (show) show(path.string() + ": the file could not be written");
    return false;
  }
  auto write_data = [&](int32_t headerBytes) {
    const double one = 1.0, zero = 0.0;
    const std::string file = part.string();
    std::vector<float> copy = values;
    UNIXFITSBODYIO_R4(&headerBytes, copy.data(), &N, &K, &one, &zero, "W", 1, file.c_str(),
                      static_cast<int32_t>(file.size()));
    // Pad the data unit with zeros to whole 2880-byte blocks (and drop any stale tail).
    const auto end = static_cast<uintmax_t>(headerBytes) + 4u * values.size();
    std::error_code ec;
    std::filesystem::resize_file(part, (end + 2879) / 2880 * 2880, ec);
    return !ec && std::filesystem::file_size(part, ec) == (end + 2879) / 2880 * 2880;
  };
  bool ok = write_data(2880);
  int32_t headerBytes = 2880, pixels = N;
  int16_t orders = K;
  ok = ok && fits::WriteMultispecScale(held, part, headerBytes, pixels, orders, wat2Text, show, now);
  ok = ok && write_data(headerBytes);
  // The file made here put in place through the pair's write path: the WAVE file names no FDS file, so one that a
  // spectrum it replaces named beside it is kept aside.
  const Result placed = ok ? commit_output(held, part, path, ReplacedFds::kept_aside) : Result::failure("");
  std::error_code ec;
  std::filesystem::remove(part, ec);
  if (!placed) {
    if (show) show(path.string() + ": the file could not be written");
    return false;
  }
  return true;
}

std::filesystem::path SaveWavelengthsInWave(SpectrumSlots& records, int16_t slot, const std::string& fileTitle,
                                            DispersionWorkshop& ws) {
  SpectrumRecord& r = records.record(slot);
  const std::string wat = fits::JoinWat2Cards(r.FilePath, r.HeaderBytes, r.OrderCount, 0);
  if (wat.empty()) {
    say_in_workshop(ws, "No WAT information present in current file. Try another one.");
    return {};
  }
  if (!ws.dialogs) return {};
  platform::FileRequest req;
  req.title = "Enter file name to save";
  req.filter = "WAVE files (*.wave)|*.wave|All files (*.*)|*.*";
  req.confirm_overwrite = true;
  req.folder = ws.default100Dir;
  req.default_name = "wave" + name_stem(fileTitle);
  const platform::FileAnswer chosen = ws.dialogs->save_file(req);
  if (chosen.cancelled() || text::trim_blanks(chosen.path.filename().string()).empty()) return {};
  // The WAVE file is a spectrum file of its own: written under its pair, held from here to its rename.
  const PairRewrite held(chosen.path);
  if (!WriteWaveFile(held, chosen.path, records, slot, wat, sink_of(ws), ws.now)) return {};
  return chosen.path;
}

void ShowDispersionMarksInfo(SpectrumSlots& records, int16_t slot, const std::filesystem::path& dcmFile,
                             DispersionWorkshop& ws) {
  SpectrumRecord& r = records.record(slot);
  std::error_code ec;
  if (!std::filesystem::exists(dcmFile, ec) && ws.convert_old_marks) ws.convert_old_marks(slot);
  if (!std::filesystem::exists(dcmFile, ec)) {
    say_in_workshop(ws, "Dispersion curve file is empty: " + dcmFile.string());
    return;
  }
  if (!ws.pick_order_by_marks) {
    say_in_workshop(ws, "The marks information window is not available in this build.");
    return;
  }
  set_busy(ws, true);
  int16_t picked = ws.pick_order_by_marks(slot);
  set_busy(ws, false);
  picked = std::clamp<int16_t>(picked, 1, std::max<int16_t>(r.OrderCount, 1));
  if (picked == r.CurrentOrder) return;
  r.CurrentOrder = picked;
  r.ListSearchStart = -1;
  if (ws.set_order_status)
    ws.set_order_status("Order: " + std::to_string(picked) + " (" + std::to_string(r.OrderCount) + ")");
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = r.PixelCount;
  repaint_workshop(ws);
}

void ShowAllOrdersWaveInfo(int16_t slot, DispersionWorkshop& ws) {
  if (!ws.show_wave_info) {
    say_in_workshop(ws, "The table \"Dispersion Curve info...\" is not available in this build.");
    return;
  }
  set_busy(ws, true);
  ws.show_wave_info(slot);
  set_busy(ws, false);
}

bool WriteMarksListFile(const std::filesystem::path& listPath, const std::filesystem::path& marksFile,
                        int16_t orderCount, const fits::MessageSink& show) {
  std::string out;
  auto g = [](float v) { return text::general_text(v, text::FloatWidth::Single); };
  for (int16_t k = 1; k <= orderCount; ++k) {
    auto marks = ReadOrderMarksFile(marksFile, k);
    if (!marks) continue;  // an order the file does not hold (or holds badly) has no marks
    const auto count = std::min<size_t>(static_cast<size_t>(std::max(0.0f, marks.value().count)), marks.value().x.size());
    for (size_t i = 0; i < count; ++i)
      out += std::to_string(k) + ",\"" + g(marks.value().x[i]) + "\",\"" + g(marks.value().y[i]) + "\"\r\n";
  }
  // The name is the user's: over an existing spectrum the file goes through the pair's write path, and an FDS file
  // that spectrum named beside it is kept aside.
  const Result written = write_output(PairRewrite(listPath), listPath, out, ReplacedFds::kept_aside);
  if (!written) {
    if (show) show(listPath.string() + ": the file could not be written");
    return false;
  }
  return true;
}

void StartGlobalDispersionFit(SpectrumSlots& records, int16_t slot, const std::filesystem::path& dcmFile,
                              DispersionWorkshop& ws) {
  SpectrumRecord& r = records.record(slot);
  const std::filesystem::path list = SpectrumSidePath(r.FilePath, "txt"), glb = SpectrumSidePath(r.FilePath, "glb"),
                              source = SpectrumSidePath(r.FilePath, "dcm");
  std::error_code ec;
  if (!std::filesystem::exists(dcmFile, ec) && ws.convert_old_marks) ws.convert_old_marks(slot);
  bool canFit = false;
  if (std::filesystem::exists(source, ec)) {
    canFit = WriteMarksListFile(list, source, r.OrderCount, sink_of(ws));
    if (canFit && !ws.silentMode) say_in_workshop(ws, "File " + list.string() + " was created");
  }
  if (!ws.open_global_fit) {
    say_in_workshop(ws, "The global fit window is not available in this build.");
    return;
  }
  set_busy(ws, true);
  ws.open_global_fit(slot, canFit, glb);
  set_busy(ws, false);
}

int32_t VacuumAirWavelength(int32_t wavelength, bool toAir) {
  if (wavelength <= 0) return wavelength;
  const double W = wavelength;
  const double s2 = (1e8 / W) * (1e8 / W);
  if (toAir) {
    const double n = 1.0 + 8.34254E-05 + 2.406147E-02 / (130.0 - s2) + 1.5998E-04 / (38.9 - s2);
    const double v = W / n;
    return std::isfinite(v) && std::fabs(v) < 2e9 ? static_cast<int32_t>(text::round_half_even(v)) : wavelength;
  }
  const double n = 1.0 + 8.336624212083E-05 + 2.408926869968E-02 / (130.1065924522 - s2) +
                   1.599740894897E-04 / (38.92568793293 - s2);
  const double v = W * n;
  return std::isfinite(v) && std::fabs(v) < 2e9 ? static_cast<int32_t>(text::round_half_even(v)) : wavelength;
}

void ConvertCurrentOrderVacuumAir(SpectrumRecord& r, bool toAir) {
  const auto k = static_cast<size_t>(r.CurrentOrder);
  if (k < 1 || k > r.Wavelength.size2()) return;
  for (size_t p = 1; p <= static_cast<size_t>(r.PixelCount) && p <= r.Wavelength.size1(); ++p)
    r.Wavelength(p, k) = VacuumAirWavelength(r.Wavelength(p, k), toAir);
  // The converted scale is in memory only until the order is saved; its medium goes with it into the file's cards
  // when the wavelengths are written.
  if (k < r.SavedFlags.size()) r.SavedFlags[k] = 0;
  if (r.OrderMedium.size() <= k) r.OrderMedium.resize(static_cast<size_t>(r.OrderCount) + 1, r.FileMedium);
  if (k < r.OrderMedium.size()) r.OrderMedium[k] = toAir ? fits::Medium::air : fits::Medium::vacuum;
}

}  // namespace telk::specbench
