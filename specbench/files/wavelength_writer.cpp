#include "specbench/files/wavelength_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/number_text.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/files/dispersion_fit.hpp"
#include "specbench/files/file200.hpp"
#include "specbench/files/file_chores.hpp"
#include "specbench/files/fits_header_access.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::specbench {

namespace {

std::string fixed4(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  return std::string(buf, r.ptr);
}

// The fit of one order: its entry text and the fitted wavelengths [Angstrom] at pixels 1 .. N, N being the last
// pixel that holds data: an order its file gave a length of its own (IRAF's nw) is fitted over its data alone and
// keeps that length in its entry, so that IRAF (and the suite) read the pixels past it as no data again.
struct OrderFit {
  bool ok = false;
  std::string entry;
  std::vector<double> fitted;
  int32_t first = 1, last = 0;  // the pixels fitted
};

OrderFit fit_order(const SpectrumRecord& r, int16_t order, int16_t degree, const fits::MessageSink& show) {
  const SpectrumRecord::PixelRange data = OrderDataPixels(r, order);
  OrderFit f;
  f.first = std::max(data.first, 1);
  f.last = std::min(data.last, r.PixelCount);
  if (f.last - f.first < 1) {
    f.first = 1;
    f.last = r.PixelCount;
  }
  const int32_t n = f.last - f.first + 1;
  std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
  const int32_t* w = r.Wavelength.line(static_cast<size_t>(order));
  for (int32_t p = f.first; p <= f.last; ++p) {
    x[static_cast<size_t>(p - f.first)] = p;
    y[static_cast<size_t>(p - f.first)] = w[p - 1] / 10000.0;
  }
  f.fitted.resize(static_cast<size_t>(f.last));
  f.ok = FitDispersionPolynomial(x, y, f.last, f.fitted, degree, f.entry, order, show);
  return f;
}

// True when the fitted wavelength of a pixel differs from the stored one by more than 0.001 Angstrom.
bool misses(double fitted_A, int32_t stored) { return std::fabs(fitted_A * 10000.0 - stored) > 10.0; }

bool write_scale(const PairRewrite& held, const std::filesystem::path& target, SpectrumRecord& r, bool own_file,
                 const std::string& wat2, const fits::MessageSink& show, const fits::LocalTimeSource& now) {
  int32_t header = r.HeaderBytes, pixels = r.PixelCount;
  int16_t orders = r.OrderCount;
  if (!fits::WriteMultispecScale(held, target, header, pixels, orders, wat2, show, now)) return false;
  if (own_file) r.HeaderBytes = header;
  return true;
}

// After a write of the record's own file: its cards say the medium written.
void note_medium_written(SpectrumRecord& r, bool own_file, std::optional<fits::Medium> medium) {
  if (own_file && medium) r.FileMedium = *medium;
}

// Sets the cards in the file at `copy` (a private copy of `target`), each as SetFitsKeyword does.
Result set_cards(const PairRewrite& held, const std::filesystem::path& copy, const std::filesystem::path& target,
                 const std::vector<fits::ScaleCard>& cards) {
  for (const fits::ScaleCard& c : cards) {
    uint8_t status = 1;
    int32_t header = 0;
    SetFitsKeyword(held, status, c.keyword, c.value, c.quoted ? 1 : 0, copy, header);
    if (status == 0) return Result::failure(target.string() + "\r\n" + c.keyword + " could not be written");
  }
  return Result::success();
}

// The scale and the further cards that belong to it in one replacement of the file: they are written into a copy,
// which takes the file's place only when all is written, so a kill leaves the old file or the new one, never the
// new scale under the old cards.
bool write_scale_with_cards(const PairRewrite& held, const std::filesystem::path& target, SpectrumRecord& r,
                            bool own_file,
                            const std::string& wat2, const std::vector<fits::ScaleCard>& further,
                            const fits::MessageSink& show, const fits::LocalTimeSource& now) {
  // The medium of wavelengths converted in the window goes into the same replacement of the file.
  const std::optional<fits::Medium> medium = MediumToWrite(r);
  if (further.empty() && !medium) return write_scale(held, target, r, own_file, wat2, show, now);
  if (const std::string note = MixedMediumNote(r); !note.empty()) say_to(show, note);
  bool scale_refused = false;
  const Result written = edit_output(held, target, [&](const std::filesystem::path& copy) {
    int32_t header = r.HeaderBytes, pixels = r.PixelCount;
    int16_t orders = r.OrderCount;
    if (!fits::WriteMultispecScale(held, copy, header, pixels, orders, wat2, show, now)) {
      scale_refused = true;  // WriteMultispecScale said why
      return Result::failure("");
    }
    if (Result set = set_cards(held, copy, target, further); !set) return set;
    return medium ? WriteMediumCards(copy, target, *medium) : Result::success();
  });
  if (!written) {
    if (!scale_refused) say_to(show, written.message());
    return false;
  }
  if (own_file) r.HeaderBytes = FitsHeaderLength(target);
  note_medium_written(r, own_file, medium);
  return true;
}

}  // namespace

std::optional<fits::Medium> MediumToWrite(const SpectrumRecord& r) {
  if (r.OrderCount < 1 || r.OrderMedium.size() <= static_cast<size_t>(r.OrderCount)) return std::nullopt;
  const fits::Medium first = r.OrderMedium[1];
  for (size_t k = 2; k <= static_cast<size_t>(r.OrderCount); ++k)
    if (r.OrderMedium[k] != first) return fits::Medium::unknown;
  if (first == r.FileMedium) return std::nullopt;
  return first;
}

std::string MixedMediumNote(const SpectrumRecord& r) {
  const std::optional<fits::Medium> medium = MediumToWrite(r);
  if (!medium || *medium != fits::Medium::unknown) return {};
  // The orders whose medium is not the file's, named with theirs.
  std::string converted;
  fits::Medium to = fits::Medium::unknown;
  int count = 0;
  for (size_t k = 1; k <= static_cast<size_t>(r.OrderCount); ++k) {
    if (r.OrderMedium[k] == r.FileMedium) continue;
    converted += (converted.empty() ? "" : ", ") + std::to_string(k);
    to = r.OrderMedium[k];
    ++count;
  }
  return r.FilePath + ": " + (count == 1 ? "order " : "orders ") + converted + (count == 1 ? " is" : " are") +
         " in " + fits::MediumName(to) + ", the others in " + fits::MediumName(r.FileMedium) +
         ": no card of the file names the medium";
}

Result WriteMediumCards(const std::filesystem::path& copy, const std::filesystem::path& target, fits::Medium medium) {
  std::string bytes;
  {
    std::ifstream in(copy, std::ios::binary);
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const int32_t length = FitsHeaderLength(copy);
  if (length <= 0 || static_cast<size_t>(length) > bytes.size())
    return Result::failure(target.string() + "\r\nThe medium of the wavelengths could not be written");
  std::string header = bytes.substr(0, static_cast<size_t>(length));
  if (!fits::SetMediumCards(header, medium))
    return Result::failure(target.string() + "\r\nThe medium of the wavelengths could not be written");
  std::ofstream out(copy, std::ios::binary | std::ios::trunc);
  out << header;
  out.write(bytes.data() + length, static_cast<std::streamsize>(bytes.size() - static_cast<size_t>(length)));
  out.close();
  if (!out) return Result::failure(target.string() + "\r\nThe medium of the wavelengths could not be written");
  return Result::success();
}

std::string FdsFileBytes(const std::filesystem::path& path, const SpectrumRecord& r) {
  const size_t count = static_cast<size_t>(r.PixelCount) * static_cast<size_t>(r.OrderCount);
  std::string bytes;
  {
    std::ifstream old(path, std::ios::binary);
    if (old) bytes.assign(std::istreambuf_iterator<char>(old), std::istreambuf_iterator<char>());
  }
  if (bytes.size() < 4 * count) bytes.resize(4 * count, '\0');
  const int32_t* w = r.Wavelength.data();
  for (size_t i = 0; i < count; ++i) {
    const uint32_t u = static_cast<uint32_t>(w[i]);
    for (int b = 0; b < 4; ++b) bytes[4 * i + static_cast<size_t>(b)] = static_cast<char>((u >> (8 * b)) & 0xFF);
  }
  return bytes;
}

bool WriteFdsFile(const PairRewrite& held, const std::filesystem::path& path, SpectrumSlots& slots, int16_t slot,
                  const fits::MessageSink& show) {
  SpectrumRecord& r = slots.record(slot);
  // The spectrum goes with its new FDS file unchanged (but for the cards of the medium of wavelengths converted in
  // the window), as one change of the pair: a reader never sees the new wavelengths beside a spectrum written after
  // them, nor a kill leave half a pair.
  const std::optional<fits::Medium> medium = MediumToWrite(r);
  if (const std::string note = MixedMediumNote(r); !note.empty()) say_to(show, note);
  const Result written = replace_spectrum_and_fds(
      held, r.FilePath, path, FdsFileBytes(path, r), [&](const std::filesystem::path& pending) {
        return edit_copy_atomically(r.FilePath, pending, [&](const std::filesystem::path& copy) {
          return medium ? WriteMediumCards(copy, r.FilePath, *medium) : Result::success();
        });
      });
  if (!written) {
    say_to(show, written.message());
    return false;
  }
  if (medium) r.HeaderBytes = FitsHeaderLength(r.FilePath);
  note_medium_written(r, true, medium);
  return true;
}

bool SaveWavelengthScale(const PairRewrite& held, SpectrumSlots& slots, int16_t slot, const fits::MessageSink& show,
                         const fits::LocalTimeSource& now) {
  SpectrumRecord& r = slots.record(slot);
  if (!held) {
    say_to(show, held.problem());
    return false;
  }
  if (!r.FdsPath.empty()) return WriteFdsFile(held, r.FdsPath, slots, slot, show);
  return WriteWavelengthScaleInto(held, slots, slot, r.FilePath, show, now);
}

bool WriteWavelengthScaleInto(const PairRewrite& held, SpectrumSlots& slots, int16_t slot,
                              const std::filesystem::path& file, const fits::MessageSink& show,
                              const fits::LocalTimeSource& now) {
  SpectrumRecord& r = slots.record(slot);
  if (!held) {
    say_to(show, held.problem());
    return false;
  }
  std::string wat2 = "wtype=multispec";
  std::string missed;
  for (int16_t k = 1; k <= r.OrderCount; ++k) {
    int16_t degree = r.WatFunctionOrder.size() > static_cast<size_t>(k) ? r.WatFunctionOrder[static_cast<size_t>(k)] : 0;
    if (degree == 0) degree = 2;
    OrderFit f = fit_order(r, k, degree, show);
    if (!f.ok) {
      say_to(show, r.FilePath + "\r\nThe wavelengths of order " + std::to_string(k) +
                       " could not be fitted; the wavelength scale was not saved");
      return false;
    }
    // The largest miss of the order's fit against its wavelengths, named with the order.
    const int32_t* w = r.Wavelength.line(static_cast<size_t>(k));
    double worst_A = 0.0;
    for (int32_t p = f.first - 1; p < f.last; ++p) {
      if (misses(f.fitted[static_cast<size_t>(p)], w[p]))
        worst_A = std::max(worst_A, std::fabs(f.fitted[static_cast<size_t>(p)] - w[p] / 10000.0));
    }
    if (worst_A > 0.0) missed += (missed.empty() ? "" : ", ") + std::to_string(k) + " (" + fixed4(worst_A) + " A)";
    wat2 += f.entry;
  }
  // Said before the file is changed: the form written cannot hold the record's scale more exactly.
  if (!missed.empty()) {
    say_to(show, r.FilePath + "\r\nWavelength fit worse than 0.001 A in order(s): " + missed +
                     "; the scale is written with these misses");
  }
  return write_scale_with_cards(held, file, r, file == r.FilePath, wat2, {}, show, now);
}

namespace {

// What StoreWavelengthSolution writes, decided (fits made, questions answered) before the pair is taken: the
// multispec scale `wat2`, or the raw values in the FDS file that TELK-FDS-FILE names; or nothing.
struct SolutionPlan {
  enum class Kind { nothing, scale, fds } kind = Kind::nothing;
  std::string wat2;
};

// The FDS file StoreWavelengthSolution's "Use TELK-FDS-FILE keyword" writes for `target`.
std::string solution_fds_name(const SpectrumRecord& r, const std::filesystem::path& path, const std::string& target) {
  if (path.empty() && !r.FdsPath.empty()) return r.FdsPath;
  const size_t dot = target.find_last_of('.');
  const size_t slash = target.find_last_of('/');
  return (dot == std::string::npos || (slash != std::string::npos && dot < slash) ? target + "."
                                                                                    : target.substr(0, dot + 1)) +
         "fds";
}

// The fits from degree 5 up and, where none fits every pixel, the user's choice: all asked before any file of
// the pair is held, so that no other program waits on the user.
SolutionPlan plan_solution(const SpectrumRecord& r, const std::string& target, platform::Dialogs& dialogs,
                           const fits::MessageSink& show) {
  const std::string log_path = target + ".log";
  int degree = 5;
  while (true) {
    std::string wat2 = "wtype=multispec";
    std::string log;
    for (int16_t k = 1; k <= r.OrderCount; ++k) {
      OrderFit f = fit_order(r, k, static_cast<int16_t>(degree), show);
      if (!f.ok) return {};
      const int32_t* w = r.Wavelength.line(static_cast<size_t>(k));
      for (int32_t p = f.first; p <= f.last; ++p) {
        const double fitted = f.fitted[static_cast<size_t>(p - 1)];
        if (misses(fitted, w[p - 1])) {
          log += std::to_string(k) + " " + std::to_string(p) + " " + fixed4(fitted) + " " + fixed4(w[p - 1] / 10000.0) +
                 "\r\n";
        }
      }
      wat2 += f.entry;
    }
    if (Result written = write_file_atomically(log_path, log); !written) show(written.message());
    if (log.empty()) {
      std::error_code ec;
      std::filesystem::remove(log_path, ec);
      return {SolutionPlan::Kind::scale, wat2};
    }
    if (degree < 10) {
      ++degree;
      continue;
    }
    bool choose_again = true;
    while (choose_again) {
      choose_again = false;
      platform::ChoiceRequest request;
      request.text = "Wavelength solution problem: Pdeg=" + std::to_string(degree) + " is not enough. See " + target +
                     ".log file";
      request.caption = "Select a button";
      request.buttons = {"Accept Current Solution", "Try Another Degree for Fitting", "Use TELK-FDS-FILE keyword",
                         "Cancel"};
      request.default_button = 2;
      const platform::ChoiceAnswer answer = dialogs.choose(request);
      switch (answer.button) {
        case 1:
          return {SolutionPlan::Kind::scale, wat2};
        case 2: {
          const platform::InputAnswer typed = dialogs.input("Enter a new degree", "Telk30", std::to_string(degree + 1));
          if (typed.cancelled) {
            choose_again = true;
            break;
          }
          const double v = text::parse_leading_number(typed.text).value;
          degree = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(text::round_half_even(v), 100)));
          break;
        }
        case 3:
          return {SolutionPlan::Kind::fds, {}};
        default:
          return {};
      }
    }
  }
}

// The plan written under `held`.
bool write_solution(const PairRewrite& held, const SolutionPlan& plan, SpectrumRecord& r, const std::string& target,
                    bool own_file, const std::string& fds_name, const std::vector<fits::ScaleCard>& further,
                    const fits::MessageSink& show, const fits::LocalTimeSource& now) {
  if (!held) {
    show(held.problem());
    return false;
  }
  if (plan.kind == SolutionPlan::Kind::scale)
    return write_scale_with_cards(held, target, r, own_file, plan.wat2, further, show, now);
  if (plan.kind != SolutionPlan::Kind::fds) return false;
  // The raw values and the keyword that names them (with the further cards) are one change of the pair
  // (spectrum, FDS file): the FDS file may already be the one the spectrum names, whose old header would
  // otherwise read the new wavelengths, or the new header the old ones.
  const size_t cut = fds_name.find_last_of('/');
  std::vector<fits::ScaleCard> cards{
      {"TELK-FDS-FILE", cut == std::string::npos ? fds_name : fds_name.substr(cut + 1), true}};
  cards.insert(cards.end(), further.begin(), further.end());
  bool cards_refused = false;
  const std::optional<fits::Medium> medium = MediumToWrite(r);
  if (const std::string note = MixedMediumNote(r); !note.empty()) show(note);
  const Result written = replace_spectrum_and_fds(
      held, target, fds_name, FdsFileBytes(fds_name, r), [&](const std::filesystem::path& pending) {
        return edit_copy_atomically(target, pending, [&](const std::filesystem::path& copy) {
          const Result set = set_cards(held, copy, target, cards);
          cards_refused = !set;
          if (!set) return set;
          return medium ? WriteMediumCards(copy, target, *medium) : Result::success();
        });
      });
  if (!written) {
    show(cards_refused ? target + "\r\nTELK-FDS-FILE could not be written" : written.message());
    return false;
  }
  if (own_file) {
    r.HeaderBytes = FitsHeaderLength(target);
    r.FdsPath = fds_name;
  }
  note_medium_written(r, own_file, medium);
  return true;
}

}  // namespace

bool StoreWavelengthSolutionWithCards(PairVersion& loaded, SpectrumSlots& slots, int16_t slot,
                                      platform::Dialogs& dialogs, const std::vector<fits::ScaleCard>& further,
                                      const fits::LocalTimeSource& now) {
  SpectrumRecord& r = slots.record(slot);
  const fits::MessageSink show = [&](std::string_view text) { dialogs.message(std::string(text)); };
  const std::string target = r.FilePath;
  const SolutionPlan plan = plan_solution(r, target, dialogs, show);
  if (plan.kind == SolutionPlan::Kind::nothing) return false;
  const std::string fds_name = solution_fds_name(r, {}, target);
  // Taken after the questions; the window's wavelengths go back only over the version it read.
  std::optional<PairRewrite> held;
  if (plan.kind == SolutionPlan::Kind::fds)
    held.emplace(loaded, fds_name);
  else
    held.emplace(loaded);
  return write_solution(*held, plan, r, target, true, fds_name, further, show, now);
}

bool StoreWavelengthSolutionWithCards(const std::filesystem::path& path, SpectrumSlots& slots, int16_t slot,
                                      platform::Dialogs& dialogs, const std::vector<fits::ScaleCard>& further,
                                      const fits::LocalTimeSource& now) {
  SpectrumRecord& r = slots.record(slot);
  const fits::MessageSink show = [&](std::string_view text) { dialogs.message(std::string(text)); };
  const std::string target = path.string();
  const SolutionPlan plan = plan_solution(r, target, dialogs, show);
  if (plan.kind == SolutionPlan::Kind::nothing) return false;
  const std::string fds_name = solution_fds_name(r, path, target);
  // Taken after the questions, before the file is read.
  std::optional<PairRewrite> held;
  if (plan.kind == SolutionPlan::Kind::fds)
    held.emplace(path, std::filesystem::path(fds_name));
  else
    held.emplace(path);
  return write_solution(*held, plan, r, target, path.string() == r.FilePath, fds_name, further, show, now);
}

bool StoreWavelengthSolution(SpectrumSlots& slots, int16_t slot, const std::filesystem::path& path,
                             platform::Dialogs& dialogs, const fits::LocalTimeSource& now) {
  SpectrumRecord& r = slots.record(slot);
  if (path.empty() || path.string() == r.FilePath)
    return StoreWavelengthSolutionWithCards(WriteBackVersion(r), slots, slot, dialogs, {}, now);
  return StoreWavelengthSolutionWithCards(path, slots, slot, dialogs, {}, now);
}

}  // namespace telk::specbench
