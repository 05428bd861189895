#include "specbench/processing/order_edit_commands.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <fstream>

#include "common/atomic_file.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "platform/files.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/order_merging.hpp"
#include "specbench/backend/rv_support.hpp"
#include "specbench/backend/smoothing_filters.hpp"
#include "specbench/files/fits_header_access.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/wavelength_writer.hpp"
#include "specbench/processing/seen_fragment.hpp"

namespace telk::specbench {
namespace {

void mark_order_unsaved(SpectrumRecord& r, int16_t order) {
  if (order >= 1 && static_cast<size_t>(order) < r.SavedFlags.size()) r.SavedFlags[static_cast<size_t>(order)] = 0;
}

// Sets the flag of an order the array already holds (others are left alone).
void set_existing_flag(std::vector<int16_t>& flags, int16_t order, int16_t value) {
  if (order >= 1 && static_cast<size_t>(order) < flags.size()) flags[static_cast<size_t>(order)] = value;
}

template <typename T>
void reverse_row(T* row, int32_t n) {
  std::reverse(row, row + n);
}

// Progress over `count` steps: begin, report(step), end; all optional.
struct Steps {
  platform::Progress* p;
  int32_t count;
  Steps(platform::Progress* progress, const std::string& caption, int32_t n) : p(progress), count(std::max(n, 1)) {
    if (p) p->begin(caption);
  }
  void step(int32_t i) const {
    if (p) p->report(static_cast<int>(static_cast<int64_t>(i) * 100 / count));
  }
  ~Steps() {
    if (p) p->end();
  }
};

}  // namespace

std::string MergeEdgesInMemory(SpectrumRecord& r, platform::Dialogs& dialogs, bool all, Matrix<float>& flux,
                               Matrix<int32_t>& wavelengths, platform::Progress* progress,
                               const std::function<void(int16_t order)>& after_order) {
  const int16_t first = all ? int16_t{1} : r.CurrentOrder;
  const int16_t last = all ? r.OrderCount : r.CurrentOrder;
  if (first < 1 || last > r.OrderCount) return {};
  int16_t lower = 0, upper = static_cast<int16_t>(r.OrderCount + 1);
  {
    const Steps steps(progress, "Processing...", last - first + 1);
    for (int16_t i = first; i <= last; ++i) {
      // L stays 0 when every lower order merged (or there is none).
      lower = 0;
      for (int16_t k = static_cast<int16_t>(i - 1); k >= 1; --k) {
        if (MergeOverlappingOrders(r, dialogs, i, k, flux, wavelengths) != -1) {
          lower = k;
          break;
        }
      }
      upper = static_cast<int16_t>(r.OrderCount + 1);
      for (int16_t k = static_cast<int16_t>(i + 1); k <= r.OrderCount; ++k) {
        if (MergeOverlappingOrders(r, dialogs, i, k, flux, wavelengths) != -1) {
          upper = k;
          break;
        }
      }
      if (after_order) after_order(i);
      steps.step(i - first + 1);
    }
  }
  if (all) return {};
  return "Orders from " + std::to_string(lower + 1) + " to " + std::to_string(upper - 1) + " are merged";
}

void MergeOrdersActual(SpectrumRecord& r, platform::Dialogs& dialogs, bool all, platform::Progress* progress) {
  const std::string message = MergeEdgesInMemory(r, dialogs, all, r.Flux, r.Wavelength, progress);
  if (!message.empty()) dialogs.message(message);
}

Result MergeOrdersFromFile(SpectrumRecord& r, platform::Dialogs& dialogs, bool all,
                           const std::function<bool(int16_t order)>& reread, platform::Progress* progress) {
  // The file's data of every order, read through the record; the record then gets its own data back.
  const Matrix<float> kept_flux = r.Flux;
  const Matrix<int32_t> kept_wavelengths = r.Wavelength;
  const std::vector<int16_t> kept_divided = r.DividedFlags, kept_linearized = r.LinearizedFlags,
                             kept_saved = r.SavedFlags;
  const double kept_shift = r.RvShiftInUse;
  auto put_back = [&] {
    r.Flux = kept_flux;
    r.Wavelength = kept_wavelengths;
    r.DividedFlags = kept_divided;
    r.LinearizedFlags = kept_linearized;
    r.SavedFlags = kept_saved;
  };
  for (int16_t o = 1; o <= r.OrderCount; ++o) {
    if (!reread(o)) {
      put_back();
      r.RvShiftInUse = kept_shift;
      return Result::failure("Order " + std::to_string(o) + " could not be read from " + r.FilePath);
    }
  }
  Matrix<float> flux = r.Flux;
  Matrix<int32_t> wavelengths = r.Wavelength;
  put_back();
  const std::string message = MergeEdgesInMemory(r, dialogs, all, flux, wavelengths, progress, [&](int16_t k) {
    set_existing_flag(r.DividedFlags, k, 0);
    set_existing_flag(r.LinearizedFlags, k, 0);
    const auto o = static_cast<size_t>(k);
    std::memcpy(r.Flux.line(o), flux.line(o), sizeof(float) * static_cast<size_t>(r.PixelCount));
    std::memcpy(r.Wavelength.line(o), wavelengths.line(o), sizeof(int32_t) * static_cast<size_t>(r.PixelCount));
  });
  if (!message.empty()) dialogs.message(message);
  return Result::success();
}

void LinearizeCurrentOrder(SpectrumRecord& r, platform::Dialogs& dialogs, bool seen_part_only) {
  const int16_t o = r.CurrentOrder;
  if (o < 1 || o > r.OrderCount) return;
  if (static_cast<size_t>(o) < r.LinearizedFlags.size() && r.LinearizedFlags[static_cast<size_t>(o)] == -1 &&
      dialogs.message("This order is linearized already. Do linearization anyway ?", "WARNING!",
                      platform::MessageButtons::YesNo, platform::MessageIcon::None, 2) != platform::Answer::Yes) {
    return;
  }
  // telk20t's "Allow Linearization of "Seen Part" only": the shown part alone when the user agrees.
  const CommandPixels pixels = AskSeenFragment(r, dialogs, seen_part_only, "Linearize seen fragment only?");
  if (!(pixels.fragment ? LinearizeOrder(r, o, pixels.first, pixels.last) : LinearizeOrder(r, o))) return;
  set_existing_flag(r.LinearizedFlags, o, -1);
  mark_order_unsaved(r, o);
}

void LinearizeAllOrders(SpectrumRecord& r, platform::Dialogs& dialogs, platform::Progress* progress) {
  if (r.ViewLastPixel - r.ViewFirstPixel > 32000) {
    dialogs.message("Too large spectrum");
    return;
  }
  const Steps steps(progress, "Linearize...", r.OrderCount);
  for (int16_t o = 1; o <= r.OrderCount; ++o) {
    const bool done = static_cast<size_t>(o) < r.LinearizedFlags.size() && r.LinearizedFlags[static_cast<size_t>(o)] != 0;
    if (!done && LinearizeOrder(r, o)) {
      set_existing_flag(r.LinearizedFlags, o, -1);
      mark_order_unsaved(r, o);
    }
    steps.step(o);
  }
}

std::string CutEdgesOfAllOrders(SpectrumRecord& r, platform::Progress* progress) {
  std::string messages;
  const Steps steps(progress, "Processing...", r.OrderCount);
  for (int16_t o = 1; o <= r.OrderCount; ++o) {
    int32_t removed = 0;
    const Result done = RemoveSpikesFromOrder(r, o, 1, r.PixelCount, 3.0, 0.35, 50, removed, true, true, true);
    if (!done && messages.find(done.message()) == std::string::npos) {
      messages += (messages.empty() ? "" : "\r\n") + done.message();
    }
    mark_order_unsaved(r, o);
    steps.step(o);
  }
  return messages;
}

bool ApplyConstant(SpectrumRecord& r, platform::Dialogs& dialogs, bool multiply, platform::Progress* progress) {
  const platform::InputAnswer a = dialogs.input(
      multiply ? "Enter a Constant to Multiply" : "Enter a Constant to be added", "THE ENTIRE spectrum procedure...", "0");
  const double c = text::leading_number(a.text);
  if (a.cancelled || c == 0.0) return false;
  // A result beyond what a 32-bit float holds would be stored as an infinity: the whole spectrum is checked before
  // any pixel changes, and such a constant is refused, naming how many pixels it would overflow and the first.
  const auto result = [&](float v) { return multiply ? static_cast<double>(v) * c : static_cast<double>(v) + c; };
  const double largest = std::numeric_limits<float>::max();
  int64_t overflowing = 0;
  int16_t first_order = 0;
  int32_t first_pixel = 0;
  for (int16_t o = 1; o <= r.OrderCount; ++o) {
    const float* row = r.Flux.line(static_cast<size_t>(o));
    for (int32_t i = 0; i < r.PixelCount; ++i) {
      // (A NaN pixel stays NaN; a NaN result of a finite pixel, an infinite constant times 0, is no value either.)
      if (!std::isfinite(row[i]) || std::fabs(result(row[i])) <= largest) continue;
      if (overflowing++ == 0) {
        first_order = o;
        first_pixel = i + 1;
      }
    }
  }
  if (overflowing > 0) {
    dialogs.message((multiply ? "Multiplying by " : "Adding ") + text::general_text_leading_zero(c) + " would take " +
                    std::to_string(overflowing) + " pixel" + (overflowing == 1 ? "" : "s") + " (the first: order " +
                    std::to_string(first_order) + ", pixel " + std::to_string(first_pixel) +
                    ") beyond the largest value a 32-bit float holds (3.4E+38): nothing was changed");
    return false;
  }
  const Steps steps(progress, (multiply ? "Multiply by " : "Add a ") + text::general_text(c), r.OrderCount);
  for (int16_t o = 1; o <= r.OrderCount; ++o) {
    float* row = r.Flux.line(static_cast<size_t>(o));
    for (int32_t i = 0; i < r.PixelCount; ++i) {
      row[i] = static_cast<float>(multiply ? row[i] * c : row[i] + c);
    }
    // The spectrum in memory now differs from the file: it can be written.
    mark_order_unsaved(r, o);
    steps.step(o);
  }
  return true;
}

Result FlipAllOrders(SpectrumSlots& spectra, int16_t slot, platform::Dialogs& dialogs,
                     const fits::LocalTimeSource& now) {
  SpectrumRecord& r = spectra.record(slot);
  const int32_t n = r.PixelCount;
  for (int16_t o = 1; o <= r.OrderCount; ++o) {
    reverse_row(r.Flux.line(static_cast<size_t>(o)), n);
    mark_order_unsaved(r, o);
  }
  const char* title = "ATTENTION: Unrecoverabe operations!";
  const bool write = r.Naxis3 >= 2 || dialogs.message("Save Result to Disk? ", title, platform::MessageButtons::YesNo,
                                                      platform::MessageIcon::None, 2) == platform::Answer::Yes;
  const std::filesystem::path path = r.FilePath;
  Result written = Result::success();
  bool write_flux = write;
  if (write && r.Bitpix != -32) {
    written = Result::failure("Cannot write Bitpix=" + std::to_string(r.Bitpix) + " data: " + path.string() +
                              " is unchanged, the flipped orders are in memory only");
    dialogs.message(written.message());
    write_flux = false;
  }
  const bool swap = dialogs.message("Swap(& save!) Wavelength scale too ? ", title, platform::MessageButtons::YesNo,
                                    platform::MessageIcon::None, 2) == platform::Answer::Yes;
  if (swap)
    for (int16_t o = 1; o <= r.OrderCount; ++o) reverse_row(r.Wavelength.line(static_cast<size_t>(o)), n);
  if (!write_flux && !swap) return written;

  // The flipped orders and the flipped scale are one change of the spectrum (with its FDS file, when the scale is
  // kept there: one change of the pair), made under the pair from before the file is read to the last rename: a
  // kill leaves the old spectrum or the new one, never the flipped flux under the old scale, and a program that
  // holds the pair makes the write refuse, naming the file.
  const bool fds_scale = swap && !r.FdsPath.empty();
  // The orders and the scale flipped are the window's, read with the file: they go back only over that version.
  const PairRewrite held(WriteBackVersion(r),
                         r.FdsPath.empty() ? fds_name_for(path) : std::filesystem::path(r.FdsPath));
  std::string said;
  const fits::MessageSink show = [&](std::string_view t) { said = std::string(t); };
  const fits::MessageSink tell = [&](std::string_view t) { dialogs.message(std::string(t)); };
  // Plane 1 from memory and the further planes reversed, and the header scale, all in a copy of the file.
  auto flipped = [&](const std::filesystem::path& copy) {
    bool ok = true;
    for (int16_t o = 1; write_flux && ok && o <= r.OrderCount; ++o)
      ok = WriteSpectrumOrder(held, copy, spectra, slot, o, n, show);
    if (ok && write_flux && r.Naxis3 > 1) {
      std::fstream f(copy, std::ios::binary | std::ios::in | std::ios::out);
      std::vector<char> row(static_cast<size_t>(n) * 4);
      const int64_t plane = static_cast<int64_t>(r.OrderCount) * n * 4;
      for (int p = 2; ok && p <= r.Naxis3; ++p) {
        for (int16_t o = 1; ok && o <= r.OrderCount; ++o) {
          const int64_t at = r.HeaderBytes + plane * (p - 1) + static_cast<int64_t>(o - 1) * n * 4;
          f.seekg(at);
          f.read(row.data(), static_cast<std::streamsize>(row.size()));
          ok = bool(f);
          for (int32_t j = 0; ok && j < n / 2; ++j) {
            std::swap_ranges(row.begin() + j * 4, row.begin() + j * 4 + 4, row.end() - (j + 1) * 4);
          }
          f.seekp(at);
          if (ok) f.write(row.data(), static_cast<std::streamsize>(row.size()));
          ok = ok && bool(f);
        }
      }
      f.close();
      ok = ok && !f.fail();
    }
    if (ok && swap && !fds_scale) {
      ok = WriteWavelengthScaleInto(held, spectra, slot, copy, tell, now);
      if (!ok) said = "The wavelength scale of " + path.string() + " could not be saved";
    }
    return ok ? Result::success() : Result::failure(said.empty() ? "Cannot write " + path.string() : said);
  };
  Result changed = Result::failure(held.problem());
  if (held && fds_scale) {
    changed = replace_spectrum_and_fds(held, path, r.FdsPath, FdsFileBytes(r.FdsPath, r),
                                       [&](const std::filesystem::path& pending) {
                                         return edit_copy_atomically(path, pending, flipped);
                                       });
  } else if (held) {
    changed = edit_output(held, path, flipped);
  }
  if (!changed) {
    const std::string message = changed.message().empty() ? "Cannot write " + path.string() : changed.message();
    dialogs.message(message);
    return written ? Result::failure(message) : written;
  }
  if (const int32_t length = FitsHeaderLength(path); length > 0) r.HeaderBytes = length;
  if (write_flux)
    for (int16_t o = 1; o <= r.OrderCount; ++o) set_existing_flag(r.SavedFlags, o, -1);
  return written;
}

}  // namespace telk::specbench
