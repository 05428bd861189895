// The writers of a spectrum window that put back what the window loaded, run from telk-fits' and telk20t's menus as
// a user runs them (the program started as it starts itself, the item clicked where its menu draws it), after the
// file changed on disk since the window opened it: a console tool (Plusk on a FITS file, Hdrmend on a .200 file)
// changed it, or a second window on the same file wrote its whole spectrum or saved its wavelengths in the FDS file. Each writer refuses, naming the file that
// changed, and leaves both files byte for byte as the other change left them; with nothing changed it writes.
// The writers: Write current Order, Write Whole Spectrum, Save As over itself, Save current Wavelengths in FDS,
// Flip All Orders (its flipped orders, and with its wavelength scale swapped the scale SaveWavelengthScale stores:
// the multispec scale in the file or the FDS file), "Load FDS" made permanent in the header, and the global fit's
// Write && Exit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "common/fits_header.hpp"
#include "common/spectrum_pair.hpp"
#include "platform/files.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/app/spectrum_window_widget.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/app/telk_fits_app.hpp"
#include "specbench/app/tests/started_program.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/processing/dispersion_workshop.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/window/order_saving.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/in_place_rewrite.hpp"
#include "tools/testsupport/iraf_listings.hpp"
#include "tools/testsupport/menu_paths.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace fs = std::filesystem;
using telk::testing::read_file;

constexpr int kPixels = 200;
constexpr int kOrders = 2;
constexpr int kTrials = 20;

float loaded_value(int p, int o) { return 1000.0f + static_cast<float>(p) + 0.25f * static_cast<float>(o); }

// The file's values, order after order; empty when it is not a readable FITS file of kPixels x kOrders floats.
std::vector<float> values_in(const fs::path& file) {
  const std::string bytes = read_file(file);
  const fits::HeaderCards h = fits::read_header(file);
  std::vector<float> out;
  if (!h.ok()) return out;
  const auto at = static_cast<size_t>(h.header_length());
  if (bytes.size() < at + 4u * kPixels * kOrders) return out;
  for (size_t i = 0; i < static_cast<size_t>(kPixels * kOrders); ++i)
    out.push_back(telk::testing::get_float(bytes, at + 4 * i));
  return out;
}

// "" when the file holds want(p, o) at every pixel, else the first place it does not.
std::string expect_values(const fs::path& file, const std::function<float(int, int)>& want) {
  const std::vector<float> v = values_in(file);
  if (v.empty()) return file.filename().string() + " holds no spectrum";
  for (int o = 1; o <= kOrders; ++o)
    for (int p = 1; p <= kPixels; ++p)
      if (const float got = v[static_cast<size_t>((o - 1) * kPixels + p - 1)]; got != want(p, o))
        return "order " + std::to_string(o) + " pixel " + std::to_string(p) + " holds " + std::to_string(got) +
               ", not " + std::to_string(want(p, o));
  return "";
}

// "" when the .200 file holds want(p, o) at every pixel, else the first place it does not.
std::string expect_values_200(const fs::path& file, const std::function<int32_t(int, int)>& want) {
  const std::string bytes = read_file(file);
  const fits::HeaderCards h = fits::read_header(file);
  if (!h.ok()) return file.filename().string() + " holds no spectrum";
  const auto at = static_cast<size_t>(h.header_length());
  if (bytes.size() < at + 4u * kPixels * kOrders) return file.filename().string() + " is short";
  for (int o = 1; o <= kOrders; ++o)
    for (int p = 1; p <= kPixels; ++p) {
      const size_t i = static_cast<size_t>((o - 1) * kPixels + p - 1);
      if (const auto got = std::bit_cast<int32_t>(telk::testing::get_float(bytes, at + 4 * i, false)); got != want(p, o))
        return "order " + std::to_string(o) + " pixel " + std::to_string(p) + " holds " + std::to_string(got) +
               ", not " + std::to_string(want(p, o));
    }
  return "";
}

// "" when the FDS file holds the window's wavelengths (the loaded scale, 5000 A by 0.05 A, moved by 7 units).
std::string expect_window_scale(const fs::path& fds) {
  const std::string bytes = read_file(fds);
  if (bytes.size() < 4u * kPixels * kOrders) return fds.filename().string() + " holds " + std::to_string(bytes.size()) + " bytes";
  for (int o = 1; o <= kOrders; ++o)
    for (int p = 1; p <= kPixels; ++p) {
      const size_t i = static_cast<size_t>((o - 1) * kPixels + p - 1);
      const auto got = std::bit_cast<int32_t>(telk::testing::get_float(bytes, 4 * i, false));
      const int32_t want = 50000000 + 500 * (p - 1) + 7;
      if (got != want)
        return "entry " + std::to_string(i) + " holds " + std::to_string(got) + ", not " + std::to_string(want);
    }
  return "";
}

// "" when the FDS file holds want(p, o) at every pixel, else the first place it does not.
std::string expect_fds(const fs::path& fds, const std::function<int32_t(int, int)>& want) {
  const std::string bytes = read_file(fds);
  if (bytes.size() < 4u * kPixels * kOrders) return fds.filename().string() + " holds " + std::to_string(bytes.size()) + " bytes";
  for (int o = 1; o <= kOrders; ++o)
    for (int p = 1; p <= kPixels; ++p) {
      const size_t i = static_cast<size_t>((o - 1) * kPixels + p - 1);
      if (const auto got = std::bit_cast<int32_t>(telk::testing::get_float(bytes, 4 * i, false)); got != want(p, o))
        return "entry " + std::to_string(i) + " holds " + std::to_string(got) + ", not " + std::to_string(want(p, o));
    }
  return "";
}

// The loaded scale reversed: 5000 A by 0.05 A from the last pixel down.
int32_t reversed_scale(int p, int) { return 50000000 + 500 * (kPixels - p); }

// "" when the FITS spectrum, read as a window reads it, has wavelengths within 0.001 A of want(p, o) (the multispec
// scale a fit writes), else the first place it has not.
std::string expect_read_scale(const fs::path& file, const std::function<int32_t(int, int)>& want) {
  SpectrumSlots spectra;
  int16_t slot = spectra.append_slot();
  SpectrumLoadContext context;
  std::string said;
  context.show = [&](std::string_view t) { said += std::string(t) + "\n"; };
  if (!LoadFitsSpectrum(spectra, slot, file, context)) return file.filename().string() + " does not load: " + said;
  const SpectrumRecord& r = spectra.record(slot);
  for (int o = 1; o <= kOrders; ++o)
    for (int p = 1; p <= kPixels; ++p) {
      const int32_t got = r.Wavelength(static_cast<size_t>(p), static_cast<size_t>(o));
      if (std::abs(got - want(p, o)) > 10)
        return "order " + std::to_string(o) + " pixel " + std::to_string(p) + " reads " + std::to_string(got) +
               " (1E-4 A), not " + std::to_string(want(p, o));
    }
  return "";
}

// What happened to the file between the window's load and the item (each run to its end; no race).
enum class Since {
  nothing,
  console_tool,        // Plusk added 1000 to every value (Hdrmend unquoted EXPTIME in a .200 file) and said done
  second_window_flux,  // a second window on the file wrote its whole spectrum (9000 + p + o)
  second_window_fds,   // a second window on the file saved its wavelengths (+3) in the FDS file
  other_scale          // another program rewrote the start of the file's wavelength scale (5000 A became 6000 A)
};

// Makes the change; "" when made, else why not.
std::string change_since(const fs::path& dir, Since since, Edition edition) {
  const bool classic = edition == Edition::Classic;
  const std::string file = classic ? "vega.200" : "vega.fits";
  SpectrumLoadContext context;
  context.show = [](std::string_view) {};
  platform::ScriptedDialogs dialogs;
  SpectrumSettings settings;
  settings.SilentMode = true;
  SpectrumSlots other;
  int16_t slot = 0;
  if (since == Since::second_window_flux || since == Since::second_window_fds) {
    slot = other.append_slot();
    const bool loaded = classic ? Load200Spectrum(other, slot, dir / file, dir / "vega.fds", context)
                                : LoadFitsSpectrum(other, slot, dir / file, context);
    if (!loaded) return "the second window did not load";
  }
  switch (since) {
    case Since::nothing:
      return "";
    case Since::console_tool: {
      const telk::testing::RunResult r =
          classic ? telk::testing::run({telk::testing::built_program("Hdrmend").string()}, dir, "y\n")
                  : telk::testing::run({telk::testing::built_program("Plusk").string(), "1000", file}, dir);
      return r.exit_code == 0 ? "" : "the console tool: " + r.out + r.err;
    }
    case Since::second_window_flux: {
      SpectrumRecord& r = other.record(slot);
      for (int o = 1; o <= kOrders; ++o)
        for (int p = 1; p <= kPixels; ++p) r.Flux(static_cast<size_t>(p), static_cast<size_t>(o)) = 9000.0f + p + o;
      r.SavedFlags.assign(kOrders + 1, 0);
      OrderSavingContext c;
      c.records = &other;
      c.slot = slot;
      c.dialogs = &dialogs;
      c.settings = &settings;
      c.file_name = file;
      // telk20t writes a .200 spectrum whole through Save As over itself (its orders are not written one by one).
      if (classic) {
        settings.edition = Edition::Classic;
        return SaveOrdersAsPath(c, (dir / file).string()) ? "" : "the second window did not write: " + dialogs.transcript();
      }
      return WriteWholeSpectrum(c) ? "" : "the second window did not write: " + dialogs.transcript();
    }
    case Since::second_window_fds: {
      SpectrumRecord& r = other.record(slot);
      for (int o = 1; o <= kOrders; ++o)
        for (int p = 1; p <= kPixels; ++p) r.Wavelength(static_cast<size_t>(p), static_cast<size_t>(o)) += 3;
      dialogs.answer(platform::Answer::OK);  // "<file> is created"
      dialogs.answer(platform::Answer::No);  // the header stays
      DispersionWorkshop ws;
      ws.dialogs = &dialogs;
      return SaveWavelengthsInFds(other, slot, ws) ? "" : "the second window did not save: " + dialogs.transcript();
    }
    case Since::other_scale:
      break;  // made on IRAF's spectra of one order (rewrite_scale_start)
  }
  return "no such change";
}


// A writer of the spectrum window: its item under the window's menu bar, the window's change in memory made
// before the file changes, and what the files must show of that change when it is written ("" when they do).
struct MenuWriter {
  const char* name;
  Edition edition;
  const char* item;
  std::function<void(SpectrumRecord&)> edit;
  std::function<std::string(const fs::path& dir)> kept;
  bool saves_as_itself = false;  // the file dialog is answered with the window's own file
  std::vector<platform::Answer> answers = {};  // the item's own questions, answered in order
  // What is done in the window the item opens (true when it closed the window); the watch cancels it after.
  std::function<bool(QWidget*)> in_window = {};
  // Files the item reads, written beside the spectrum after the load.
  std::function<void(const fs::path& dir)> side_files = {};
  // The file the item's open dialog is answered with (in the spectrum's folder), when it asks for one.
  const char* opens = nullptr;
};

// An echelle's wavelength [A] at pixel x of order k (echelle order 61 - k): its lines as marked for the global fit.
double echelle_lambda(double x, int k) {
  const double m = 61 - k;
  return (330000.0 + 20.0 * (x - 100.0) - 0.004 * (x - 100.0) * (x - 100.0) + 15.0 * (m - 58)) / m;
}

// vega.dcm: five dispersion marks on each of `orders` orders (pixel, wavelength), as the window's marks file holds them.
void write_order_marks(const fs::path& dir, int orders) {
  constexpr int kMarks = 5;
  const double xs[kMarks] = {5.0, 48.5, 101.0, 150.25, 196.0};
  std::string bytes;
  telk::testing::put32(bytes, static_cast<uint32_t>(orders), false);
  for (int k = 1; k <= orders; ++k) telk::testing::put_float(bytes, static_cast<float>(kMarks), false);
  for (int i = 0; i < kMarks; ++i)
    for (int k = 1; k <= orders; ++k) {
      telk::testing::put_float(bytes, static_cast<float>(xs[i]), false);
      telk::testing::put_float(bytes, static_cast<float>(echelle_lambda(xs[i], k)), false);
    }
  telk::testing::write_file(dir / "vega.dcm", bytes);
}

void write_dispersion_marks(const fs::path& dir) { write_order_marks(dir, kOrders); }

// The global fit's window: ByX 2, ByOrder 1, one iteration, "Global Fit", then "Write && Exit".
bool fit_and_write(QWidget* w) {
  if (w->objectName() != "Form1lsq") return false;
  const QList<QLineEdit*> edits = w->findChildren<QLineEdit*>();
  const char* values[] = {"2", "1", "3", "1"};
  for (int i = 0; i < 4 && i < edits.size(); ++i) edits[i]->setText(values[i]);
  for (const char* button : {"Global Fit", "Write && Exit"})
    for (QPushButton* b : w->findChildren<QPushButton*>())
      if (b->text().trimmed() == button && b->isEnabled()) {
        b->click();
        break;
      }
  return !w->isVisible();
}

// lamp.fds: another scale for the spectrum (the loaded one moved by 11 units), for "Load FDS" to make permanent.
void write_lamp_fds(const fs::path& dir) {
  std::string fds;
  for (int o = 1; o <= kOrders; ++o)
    for (int p = 1; p <= kPixels; ++p) telk::testing::put32(fds, static_cast<uint32_t>(50000000 + 500 * (p - 1) + 11), false);
  telk::testing::write_file(dir / "lamp.fds", fds);
}

void set_order(SpectrumRecord& r, int o) {
  for (int p = 1; p <= kPixels; ++p) r.Flux(static_cast<size_t>(p), static_cast<size_t>(o)) = 5000.0f + p + o;
  if (r.SavedFlags.size() <= static_cast<size_t>(o)) r.SavedFlags.resize(static_cast<size_t>(o) + 1, -1);
  r.SavedFlags[static_cast<size_t>(o)] = 0;
}

const std::vector<MenuWriter>& menu_writers() {
  static const std::vector<MenuWriter> writers = {
      {"Write_current_Order", Edition::Telk30, "Curve > Write current Order",
       [](SpectrumRecord& r) {
         r.CurrentOrder = 2;
         set_order(r, 2);
       },
       [](const fs::path& dir) {
         return expect_values(dir / "vega.fits",
                              [](int p, int o) { return o == 2 ? 5000.0f + p + o : loaded_value(p, o); });
       }},
      {"Write_Whole_Spectrum", Edition::Telk30, "Curve > Write Whole Spectrum",
       [](SpectrumRecord& r) {
         for (int o = 1; o <= kOrders; ++o) set_order(r, o);
       },
       [](const fs::path& dir) {
         return expect_values(dir / "vega.fits", [](int p, int o) { return 5000.0f + p + o; });
       }},
      {"Save_As_over_itself", Edition::Telk30, "Curve > Save As ...",
       [](SpectrumRecord& r) {
         for (int o = 1; o <= kOrders; ++o) set_order(r, o);
       },
       [](const fs::path& dir) {
         return expect_values(dir / "vega.fits", [](int p, int o) { return 5000.0f + p + o; });
       },
       true},
      {"Save_current_Wavelengths_in_FDS", Edition::Telk30, "Curve > Dispersion Curve Workshop > Save current Wavelengths in FDS",
       [](SpectrumRecord& r) {
         for (int o = 1; o <= kOrders; ++o)
           for (int p = 1; p <= kPixels; ++p) r.Wavelength(static_cast<size_t>(p), static_cast<size_t>(o)) += 7;
       },
       [](const fs::path& dir) { return expect_window_scale(dir / "vega.fds"); }},
      {"telk20t_Save_As_over_itself", Edition::Classic, "Curve > Save As ...",
       [](SpectrumRecord& r) {
         for (int o = 1; o <= kOrders; ++o) set_order(r, o);
       },
       [](const fs::path& dir) {
         return expect_values_200(dir / "vega.200", [](int p, int o) { return 5000 + p + o; });
       },
       true},
      {"telk20t_Save_current_Wavelengths_in_FDS", Edition::Classic,
       "Curve > Dispersion Curve Workshop > Save current Wavelengths in FDS",
       [](SpectrumRecord& r) {
         for (int o = 1; o <= kOrders; ++o)
           for (int p = 1; p <= kPixels; ++p) r.Wavelength(static_cast<size_t>(p), static_cast<size_t>(o)) += 7;
       },
       [](const fs::path& dir) { return expect_window_scale(dir / "vega.fds"); }},
      // "Save Result to Disk?" Yes, "Swap(& save!) Wavelength scale too?" No: the flipped orders replace the file.
      {"Flip_All_Orders", Edition::Telk30, "Curve > Flip All Orders", [](SpectrumRecord&) {},
       [](const fs::path& dir) {
         return expect_values(dir / "vega.fits", [](int p, int o) { return loaded_value(kPixels + 1 - p, o); });
       },
       false, {platform::Answer::Yes, platform::Answer::No}},
      // Both Yes: the flipped orders and the reversed scale (SaveWavelengthScale's multispec scale, the file having
      // no FDS file) replace the file as one change.
      {"Flip_All_Orders_and_SaveWavelengthScale", Edition::Telk30, "Curve > Flip All Orders", [](SpectrumRecord&) {},
       [](const fs::path& dir) {
         const std::string flux =
             expect_values(dir / "vega.fits", [](int p, int o) { return loaded_value(kPixels + 1 - p, o); });
         return flux.empty() ? expect_read_scale(dir / "vega.fits", reversed_scale) : flux;
       },
       false, {platform::Answer::Yes, platform::Answer::Yes}},
      // A .200 file's integers are not flipped on disk (it says so); the reversed scale goes into its FDS file
      // (SaveWavelengthScale's FDS branch), the spectrum's values staying as loaded.
      {"telk20t_Flip_All_Orders_and_SaveWavelengthScale", Edition::Classic, "Curve > Flip All Orders",
       [](SpectrumRecord&) {},
       [](const fs::path& dir) {
         const std::string fds = expect_fds(dir / "vega.fds", reversed_scale);
         return fds.empty() ? expect_values_200(dir / "vega.200", [](int p, int o) { return 1000 + p + 10 * o; }) : fds;
       },
       false, {platform::Answer::Yes, platform::Answer::Yes}},
      // "Load FDS" with lamp.fds, "Make FDS-wave permanent for this spectrum?" Yes: the header names lamp.fds (its
      // multispec scale goes), the values stay as loaded.
      {"Load_FDS_made_permanent", Edition::Telk30, "Curve > Dispersion Curve Workshop > Load FDS", [](SpectrumRecord&) {},
       [](const fs::path& dir) -> std::string {
         const fits::HeaderCards h = fits::read_header(dir / "vega.fits");
         const std::optional<std::string> named = h.quoted("TELK-FDS-FILE");
         if (!named || *named != "lamp.fds") return "the header names no lamp.fds: " + named.value_or("<none>");
         return expect_values(dir / "vega.fits", loaded_value);
       },
       false, {platform::Answer::Yes}, {}, write_lamp_fds, "lamp.fds"},
      // "Global Fit  && Create FDS file" on the marks of vega.dcm, then "Write && Exit": the fitted wavelengths in
      // vega.fds with the multispec scale in the spectrum's header, one change of the pair.
      {"Global_Fit_Write_and_Exit", Edition::Telk30,
       "Curve > Dispersion Curve Workshop > Global Fit  & Create FDS file", [](SpectrumRecord&) {},
       [](const fs::path& dir) {
         const std::string bytes = read_file(dir / "vega.fds");
         if (bytes.size() != 4u * kPixels * kOrders) return "vega.fds holds " + std::to_string(bytes.size()) + " bytes";
         for (int o = 1; o <= kOrders; ++o)
           for (int p = 1; p <= kPixels; ++p) {
             const size_t i = static_cast<size_t>((o - 1) * kPixels + p - 1);
             const auto got = std::bit_cast<int32_t>(telk::testing::get_float(bytes, 4 * i, false));
             if (std::abs(got - echelle_lambda(p, o) * 1e4) > 10)
               return "entry " + std::to_string(i) + " holds " + std::to_string(got) + ", not " +
                      std::to_string(echelle_lambda(p, o) * 1e4);
           }
         return expect_values(dir / "vega.fits", loaded_value);
       },
       false, {}, fit_and_write, write_dispersion_marks},
  };
  return writers;
}

class WriteBackThroughMenus : public ::testing::TestWithParam<std::tuple<int, Since>> {
 protected:
  void TearDown() override { stop(); }
  // telk-fits started as from a command line naming vega.fits, in a folder that holds only that file: two orders
  // of kPixels values loaded_value(p, o), 5000 A by 0.05 A. telk20t: vega.200 (values 1000 + p + 10 o, EXPTIME
  // quoted) with its FDS file vega.fds of the same scale.
  SpectrumWindowWidget* start(Edition edition = Edition::Telk30, int fits_orders = kOrders) {
    empty_folder();
    if (edition == Edition::Classic) {
      std::string bytes = telk::testing::header(
          {telk::testing::value_card("SIMPLE", "T"), telk::testing::value_card("BITPIX", "32"),
           telk::testing::value_card("NAXIS", "2"), telk::testing::value_card("NAXIS1", std::to_string(kPixels)),
           telk::testing::value_card("NAXIS2", std::to_string(kOrders)), "OBJECT  = 'VEGA'", "EXPTIME = '300'",
           "TELK-RVSHIFT = 0.0", "TELK-REFRVSHIFT = '0'"});
      std::string fds;
      for (int o = 1; o <= kOrders; ++o)
        for (int p = 1; p <= kPixels; ++p) {
          telk::testing::put32(bytes, static_cast<uint32_t>(1000 + p + 10 * o), false);
          telk::testing::put32(fds, static_cast<uint32_t>(50000000 + 500 * (p - 1)), false);
        }
      telk::testing::write_file(dir / "vega.200", bytes);
      telk::testing::write_file(dir / "vega.fds", fds);
    } else if (fits_orders == 1) {
      // One order as a 2-D image of one row (NAXIS2 = 1), as an echelle reduction leaves a single order.
      std::string bytes = telk::testing::header(
          {telk::testing::value_card("SIMPLE", "T"), telk::testing::value_card("BITPIX", "-32"),
           telk::testing::value_card("NAXIS", "2"), telk::testing::value_card("NAXIS1", std::to_string(kPixels)),
           telk::testing::value_card("NAXIS2", "1"), telk::testing::value_card("CRVAL1", "5000."),
           telk::testing::value_card("CDELT1", "0.05"), telk::testing::value_card("CRPIX1", "1."), "OBJECT  = 'VEGA'"});
      for (int p = 1; p <= kPixels; ++p) telk::testing::put_float(bytes, loaded_value(p, 1));
      bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
      telk::testing::write_file(dir / "vega.fits", bytes);
    } else {
      telk::testing::write_file(
          dir / "vega.fits",
          telk::testing::float_image(kPixels, kOrders, loaded_value,
                                     {telk::testing::value_card("CRVAL1", "5000."),
                                      telk::testing::value_card("CDELT1", "0.05"),
                                      telk::testing::value_card("CRPIX1", "1."), "OBJECT  = 'VEGA'"}));
    }
    return launch(edition, edition == Edition::Classic ? "vega.200" : "vega.fits");
  }
  // The scratch folder emptied and the program's dialogs made ready for a start.
  void empty_folder() {
    telk::testing::ensure_qt_application("specbench_widget_tests");
    platform::set_beside_program_dir_override(dir.path());
    dialogs.clear();
    // The questions asked on the way ("Modify FITS header too?", "Update the WAT Table ...?") are answered No.
    dialogs.set_default_answer(platform::Answer::No);
    dialogs.on_unanswered([](const platform::DialogRecord&) {});
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
  }
  // The program started as from a command line naming `file` of the scratch folder.
  SpectrumWindowWidget* launch(Edition edition, const std::string& file) {
    program = start_telk_fits(dialogs, edition, dir.path(), dir.path(), {file});
    program->settings.SilentMode = true;
    (void)QTest::qWaitFor([this] { return program->window->active_spectrum_window() != nullptr; }, 10000);
    SpectrumWindowWidget* w = program->window->active_spectrum_window();
    if (w) {
      program->window->mdi()->setActiveSubWindow(w->sub_window());
      program->window->activateWindow();
      w->setFocus();
      QApplication::processEvents();
    }
    return w;
  }
  void stop() { telk::specbench::testing::stop_started_program(program); }
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  std::unique_ptr<TelkFitsProgram> program;
};

std::string bytes_or_absent(const fs::path& file) {
  return fs::exists(file) ? read_file(file) : std::string("<absent>");
}

TEST_P(WriteBackThroughMenus, OverAFileChangedSinceTheLoadIsRefusedByName) {
  const MenuWriter& writer = menu_writers()[static_cast<size_t>(std::get<0>(GetParam()))];
  const Since since = std::get<1>(GetParam());
  for (int trial = 1; trial <= kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    SpectrumWindowWidget* w = start(writer.edition);
    ASSERT_NE(w, nullptr) << dialogs.transcript();
    const std::string file = writer.edition == Edition::Classic ? "vega.200" : "vega.fits";
    writer.edit(w->logic().record());
    if (writer.side_files) writer.side_files(dir.path());
    const std::string loaded = bytes_or_absent(dir / file), loaded_fds = bytes_or_absent(dir / "vega.fds");
    ASSERT_EQ(change_since(dir.path(), since, writer.edition), "");
    const std::string spectrum = bytes_or_absent(dir / file), fds = bytes_or_absent(dir / "vega.fds");
    ASSERT_TRUE(since == Since::nothing || spectrum != loaded || fds != loaded_fds) << "the other change changed nothing";
    // The file a refusal names: the spectrum where its bytes changed, else the FDS file.
    const fs::path changed = dir / (spectrum != loaded ? file : std::string("vega.fds"));
    dialogs.clear();
    if (writer.saves_as_itself) dialogs.answer_path(dir / file);
    if (writer.opens) dialogs.answer_path(dir / writer.opens);
    for (const platform::Answer a : writer.answers) dialogs.answer(a);
    std::string e;
    telk::testing::WindowWatch().run([&] { e = telk::testing::choose(w->findChild<QMenuBar*>(), writer.item); },
                                     writer.in_window);
    ASSERT_EQ(e, "");
    const std::string said = dialogs.transcript();
    if (since == Since::nothing) {
      EXPECT_EQ(writer.kept(dir.path()), "") << said;
      EXPECT_EQ(said.find("changed on disk"), std::string::npos) << said;
    } else {
      EXPECT_NE(said.find(changed_on_disk_text(changed.string())), std::string::npos) << said;
      EXPECT_EQ(bytes_or_absent(dir / file), spectrum) << "the spectrum changed since the load is not as it was left";
      EXPECT_EQ(bytes_or_absent(dir / "vega.fds"), fds) << "the FDS file changed since the load is not as it was left";
    }
    stop();
    if (HasFailure()) return;
  }
}

class SingleOrderScaleThroughMenus : public WriteBackThroughMenus {};

// "Approach all Orders" on a spectrum of one order writes the fitted scale (degree 2 on the five marks of vega.dcm)
// into the file's header. After a console tool changed the file since the load it refuses, naming the file, and
// leaves it as the tool left it; with nothing changed the file reads back with the fitted wavelengths.
TEST_P(SingleOrderScaleThroughMenus, ApproachAllOrdersOverAFileChangedSinceTheLoadIsRefusedByName) {
  const Since since = std::get<1>(GetParam());
  const fs::path file = dir / "vega.fits";
  for (int trial = 1; trial <= kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    SpectrumWindowWidget* w = start(Edition::Telk30, 1);
    ASSERT_NE(w, nullptr) << dialogs.transcript();
    write_order_marks(dir.path(), 1);
    const std::string loaded = read_file(file);
    ASSERT_EQ(change_since(dir.path(), since, Edition::Telk30), "");
    const std::string changed = read_file(file);
    ASSERT_TRUE(since == Since::nothing || changed != loaded) << "the console tool changed nothing";
    dialogs.clear();
    dialogs.answer_text("2");
    std::string e;
    telk::testing::WindowWatch().run([&] {
      e = telk::testing::choose(w->findChild<QMenuBar*>(), "Curve > Dispersion Curve Workshop > Approach all Orders");
    });
    ASSERT_EQ(e, "");
    const std::string said = dialogs.transcript();
    if (since == Since::nothing) {
      EXPECT_EQ(said.find("changed on disk"), std::string::npos) << said;
      SpectrumSlots spectra;
      int16_t slot = spectra.append_slot();
      SpectrumLoadContext context;
      context.show = [](std::string_view) {};
      ASSERT_TRUE(LoadFitsSpectrum(spectra, slot, file, context)) << said;
      const SpectrumRecord& r = spectra.record(slot);
      for (int p = 1; p <= kPixels; ++p)
        ASSERT_NEAR(r.Wavelength(static_cast<size_t>(p), 1), echelle_lambda(p, 1) * 1e4, 10) << "pixel " << p << "\n" << said;
    } else {
      EXPECT_NE(said.find(changed_on_disk_text(file.string())), std::string::npos) << said;
      EXPECT_TRUE(read_file(file) == changed) << "the spectrum changed since the load is not as it was left";
    }
    stop();
    if (HasFailure()) return;
  }
}

class SaveAsTextThroughMenus : public WriteBackThroughMenus {};

// Save As with a name that is not a FITS name writes the window's order as an ASCII table. Over an existing .200
// spectrum that names its FDS file beside it, the table replaces the spectrum through the pair's write path, and
// the FDS file is kept aside (star.fds.old), not left beside a text file that a reader would take it for.
TEST_F(SaveAsTextThroughMenus, OverASpectrumKeepsItsFdsFileAside) {
  SpectrumWindowWidget* w = start();
  ASSERT_NE(w, nullptr) << dialogs.transcript();
  std::string star = telk::testing::header(
      {telk::testing::value_card("SIMPLE", "T"), telk::testing::value_card("BITPIX", "32"),
       telk::testing::value_card("NAXIS", "2"), telk::testing::value_card("NAXIS1", "4"),
       telk::testing::value_card("NAXIS2", "1"), "TELK-FDS-FILE= 'star.fds'"});
  std::string fds;
  for (int p = 1; p <= 4; ++p) {
    telk::testing::put32(star, static_cast<uint32_t>(100 + p), false);
    telk::testing::put32(fds, static_cast<uint32_t>(60000000 + 100 * p), false);
  }
  telk::testing::write_file(dir / "star.200", star);
  telk::testing::write_file(dir / "star.fds", fds);
  dialogs.clear();
  dialogs.answer_path(dir / "star.200");
  std::string e;
  telk::testing::WindowWatch().run([&] { e = telk::testing::choose(w->findChild<QMenuBar*>(), "Curve > Save As ..."); });
  ASSERT_EQ(e, "");
  EXPECT_EQ(read_file(dir / "star.200"), AsciiTableText(w->logic().record())) << dialogs.transcript();
  EXPECT_FALSE(fs::exists(dir / "star.fds")) << "the FDS file is left beside a text file";
  EXPECT_EQ(bytes_or_absent(dir / "star.fds.old"), fds);
}

class CommonExportThroughMenus : public WriteBackThroughMenus {};

// A Common window's "Save active dataset as FITS and load it" named over a spectrum is an output the user named
// (asked before it replaces the file), not a write-back: the dataset was not read from that file's bytes. Over
// vega.fits, whatever changed it since the dataset was taken from its window, the export replaces it; the window
// that loaded vega.fits then refuses its Write Whole Spectrum by name and leaves the export as it is.
TEST_P(CommonExportThroughMenus, ReplacesTheSpectrumAndTheWindowThatLoadedItRefusesByName) {
  const Since since = std::get<1>(GetParam());
  for (int trial = 1; trial <= kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    SpectrumWindowWidget* w = start();
    ASSERT_NE(w, nullptr) << dialogs.transcript();
    CommonWindowWidget* common = program->window->common_windows().widget(1);
    ASSERT_NE(common, nullptr);
    std::string e;
    telk::testing::WindowWatch().run(
        [&] { e = telk::testing::choose(w->findChild<QMenuBar*>(), "AddTo > All windows > 01 Comm_1"); });
    ASSERT_EQ(e, "");
    const CommonWindowRecord& record = common->logic().record();
    ASSERT_GE(record.ActiveDataset, 1);
    const CommonDataset dataset = record.dataset(record.ActiveDataset);
    ASSERT_GE(dataset.PointCount, 2);
    for (int o = 1; o <= kOrders; ++o) set_order(w->logic().record(), o);
    ASSERT_EQ(change_since(dir.path(), since, Edition::Telk30), "");

    dialogs.clear();
    dialogs.answer_path(dir / "vega.fits");
    program->window->mdi()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(common->parentWidget()));
    common->setFocus();
    QApplication::processEvents();
    telk::testing::WindowWatch().run([&] {
      e = telk::testing::choose(common->findChild<QMenuBar*>(), "File > Save active dataset as FITS and load it");
    });
    ASSERT_EQ(e, "");
    // The file holds the dataset: its points, its values.
    const std::string exported = read_file(dir / "vega.fits");
    const fits::HeaderCards h = fits::read_header(dir / "vega.fits");
    ASSERT_TRUE(h.ok()) << dialogs.transcript();
    ASSERT_EQ(h.number("NAXIS1").value_or(0), dataset.PointCount) << dialogs.transcript();
    const auto at = static_cast<size_t>(h.header_length());
    ASSERT_GE(exported.size(), at + 4u * static_cast<size_t>(dataset.PointCount));
    for (int i = 0; i < dataset.PointCount; ++i)
      ASSERT_EQ(telk::testing::get_float(exported, at + 4 * static_cast<size_t>(i)),
                static_cast<float>(dataset.YData[static_cast<size_t>(i)]))
          << "point " << i;
    EXPECT_EQ(dialogs.transcript().find("changed on disk"), std::string::npos) << dialogs.transcript();

    // The window that loaded vega.fits before the export: its write-back is refused by name.
    dialogs.clear();
    program->window->mdi()->setActiveSubWindow(w->sub_window());
    w->setFocus();
    QApplication::processEvents();
    telk::testing::WindowWatch().run(
        [&] { e = telk::testing::choose(w->findChild<QMenuBar*>(), "Curve > Write Whole Spectrum"); });
    ASSERT_EQ(e, "");
    EXPECT_NE(dialogs.transcript().find(changed_on_disk_text((dir / "vega.fits").string())), std::string::npos)
        << dialogs.transcript();
    EXPECT_EQ(read_file(dir / "vega.fits"), exported) << "the export is not as it was left";
    stop();
    if (HasFailure()) return;
  }
}

// Spectra of one order that IRAF made: mk1dspec's one-axis spectrum with its linear scale (CRVAL1, CDELT1), and a
// multispec image of one aperture (a one-line section of scopy's two-aperture multispec image, one axis with the
// WAT words of both apertures and the axis map that picks the first).
constexpr const char* kIrafOneOrder[] = {"linear1d.fits", "multispec1.fits"};
constexpr int kIrafPixels = 200;

// The writers of the window's one order, from telk-fits' menus: the file dialog of Save As is answered with the
// window's own file ("" below) or with a new name.
struct OneOrderWriter {
  const char* name;
  const char* item;
  const char* saves_as;  // nullptr: the item asks for no file
};
constexpr OneOrderWriter kOneOrderWriters[] = {
    {"Write_current_Order", "Curve > Write current Order", nullptr},
    {"Write_Whole_Spectrum", "Curve > Write Whole Spectrum", nullptr},
    {"Save_As_over_itself", "Curve > Save As ...", ""},
    {"Save_As_to_a_new_name", "Curve > Save As ...", "copy.fits"},
};
constexpr int kOneOrderWriterCount = static_cast<int>(std::size(kOneOrderWriters));

// What astropy reads of a FITS file: its axes and WCS words, one per line as Python writes them, then "DATA" and
// every value of its primary image.
std::string astropy_words(const fs::path& file) {
  const telk::testing::RunResult r = telk::testing::run_python(
      "import sys\n"
      "from astropy.io import fits\n"
      "keys = ['NAXIS', 'NAXIS1', 'NAXIS2', 'WCSAXES', 'WCSDIM', 'CTYPE1', 'CRVAL1', 'CDELT1', 'CRPIX1', 'CD1_1',\n"
      "        'LTM1_1', 'DC-FLAG', 'APNUM1', 'CTYPE2', 'CDELT2', 'CD2_2', 'LTM2_2', 'WAT0_001', 'WAT1_001',\n"
      "        'WAT2_001', 'WAT2_002', 'WAXMAP01']\n"
      "with fits.open(sys.argv[1]) as f:\n"
      "    h = f[0].header\n"
      "    for k in keys:\n"
      "        if k in h: print(k, repr(h[k]))\n"
      "    print('DATA', ' '.join(repr(float(v)) for v in f[0].data.ravel()))\n",
      {file.string()});
  return r.exit_code == 0 ? r.out : "astropy failed: " + r.out + r.err;
}

// The bytes of an IRAF spectrum of one order whose scale another program moved: the leading 5 of its start
// wavelength (CRVAL1 of the linear scale, the fourth field of the first aperture's "spec1" in WAT2_001) made a 6,
// 5000 A becoming 6000 A in a file of the same size; "" when the header has no such start.
std::string with_scale_start_moved(std::string bytes) {
  for (std::size_t card = 0; card + 80 <= bytes.size() && card < 2880 * 8; card += 80) {
    const std::string name = bytes.substr(card, 8);
    if (name == "END     ") break;
    std::size_t at = std::string::npos;
    if (name == "CRVAL1  ") {
      at = bytes.find_first_not_of(' ', card + 10);
    } else if (name == "WAT2_001") {
      const std::size_t spec = bytes.find("spec1 = \"", card);
      if (spec == std::string::npos || spec >= card + 80) continue;
      at = spec + 9;
      for (int field = 1; field < 4 && at < card + 80; ++field) at = bytes.find(' ', at) + 1;
    }
    if (at != std::string::npos && at < card + 80 && bytes[at] == '5') {
      bytes[at] = '6';
      return bytes;
    }
  }
  return "";
}

// The window's one order as it is saved: whole numbers, so that Python writes each as "<n>.0".
float saved_value(int p) { return 7000.0f + static_cast<float>(p); }

class OneOrderIrafThroughMenus : public WriteBackThroughMenus {
 protected:
  static void SetUpTestSuite() {
    if (telk::testing::find_program("irafcl").empty()) return;
    iraf_dir_ = new telk::testing::ScratchDir;
    const std::string mk =
        " output=\"\" ap=1 rv=0. z=no ncols=200 naps=1 header=\"\" continuum=1000. slope=0. temperature=0. fnu=no"
        " lines=\"\" nlines=5 profile=\"gaussian\" peak=-0.35 gfwhm=3.0 lfwhm=1.0 comments=no";
    iraf_ = telk::testing::run_iraf(
        "noao\nartdata\n"
        "mk1dspec input=\"linear1d.fits\" title=\"one\" wstart=5000. wend=5199. seed=1" + mk + "\n"
        "mk1dspec input=\"two.fits\" title=\"two\" wstart=6000. wend=6099.5 seed=2" + mk + "\n"
        "onedspec\n"
        "scopy \"linear1d.fits,two.fits\" ms2.fits format=multispec renumber=yes\n"
        "imcopy ms2.fits[*,1:1] multispec1.fits\n"
        "listpix linear1d.fits wcs=world formats=\"%.12g\" > linear1d_w.txt\n"
        "listpix multispec1.fits wcs=world formats=\"%.12g\" > multispec1_w.txt\n",
        iraf_dir_->path());
  }
  static void TearDownTestSuite() {
    delete iraf_dir_;
    iraf_dir_ = nullptr;
  }
  static telk::testing::ScratchDir* iraf_dir_;
  static telk::testing::RunResult iraf_;
};

telk::testing::ScratchDir* OneOrderIrafThroughMenus::iraf_dir_ = nullptr;
telk::testing::RunResult OneOrderIrafThroughMenus::iraf_;

// Write current Order, Write Whole Spectrum and Save As over itself on IRAF's spectra of one order: after a console
// tool (Hdrmend) changed the file since the load each refuses, naming it, and leaves the file as the tool left it;
// with nothing changed the file, read back by astropy, holds the saved order under the same axes and WCS words, and
// reads back (as a window reads it) with IRAF's wavelengths. Save As to a new name, the way out that the refusal
// names, writes the copy either way, and writes it as the window shows it: after another program moved the file's
// scale (in place, at the same size and time), the copy holds the window's flux under the scale it was loaded with.
// The same refusals follow that move.
TEST_P(OneOrderIrafThroughMenus, WritesTheOrderUnderItsScaleOrRefusesByName) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  const int which = std::get<0>(GetParam());
  const std::string file = kIrafOneOrder[which / kOneOrderWriterCount];
  const OneOrderWriter& writer = kOneOrderWriters[which % kOneOrderWriterCount];
  const Since since = std::get<1>(GetParam());
  const fs::path made = *iraf_dir_ / file;
  ASSERT_TRUE(fs::exists(made)) << iraf_.out << iraf_.err;
  const std::vector<double> iraf_world =
      telk::testing::first_numbers(read_file(*iraf_dir_ / (fs::path(file).stem().string() + "_w.txt")));
  ASSERT_EQ(iraf_world.size(), static_cast<size_t>(kIrafPixels));
  const std::string iraf_words = astropy_words(made);
  const std::string iraf_wcs = iraf_words.substr(0, iraf_words.find("DATA"));
  ASSERT_NE(iraf_wcs.find("NAXIS 1"), std::string::npos) << iraf_words;

  empty_folder();
  fs::copy_file(made, dir / file);
  SpectrumWindowWidget* w = launch(Edition::Telk30, file);
  ASSERT_NE(w, nullptr) << dialogs.transcript();
  SpectrumRecord& r = w->logic().record();
  ASSERT_EQ(r.OrderCount, 1);
  ASSERT_EQ(r.PixelCount, kIrafPixels);
  // The window's order is IRAF's aperture, at IRAF's wavelengths.
  for (int p = 1; p <= kIrafPixels; ++p)
    ASSERT_NEAR(r.Wavelength(static_cast<size_t>(p), 1) * 1e-4, iraf_world[static_cast<size_t>(p - 1)], 1e-3)
        << "pixel " << p;
  r.CurrentOrder = 1;
  for (int p = 1; p <= kIrafPixels; ++p) r.Flux(static_cast<size_t>(p), 1) = saved_value(p);
  if (r.SavedFlags.size() < 2) r.SavedFlags.resize(2, -1);
  r.SavedFlags[1] = 0;

  const std::string loaded = read_file(dir / file);
  if (since == Since::console_tool) {
    const telk::testing::RunResult mended =
        telk::testing::run({telk::testing::built_program("Hdrmend").string()}, dir.path(), "y\n");
    ASSERT_EQ(mended.exit_code, 0) << mended.out << mended.err;
  }
  if (since == Since::other_scale) {
    // In place, at the same size and time: only the file's bytes tell the change.
    const std::string moved = with_scale_start_moved(loaded);
    ASSERT_NE(moved, "") << "no scale start in " << file;
    telk::testing::rewrite_in_place_keeping_the_time(dir / file, moved);
    if (HasFatalFailure()) return;
  }
  const std::string before = read_file(dir / file);
  ASSERT_TRUE(since == Since::nothing || before != loaded) << "the console tool changed nothing";

  const fs::path written = writer.saves_as && *writer.saves_as ? dir / writer.saves_as : dir / file;
  dialogs.clear();
  if (writer.saves_as) dialogs.answer_path(written);
  std::string e;
  telk::testing::WindowWatch().run([&] { e = telk::testing::choose(w->findChild<QMenuBar*>(), writer.item); });
  ASSERT_EQ(e, "");
  const std::string said = dialogs.transcript();
  const bool refused = since != Since::nothing && written == dir / file;
  if (refused) {
    EXPECT_NE(said.find(changed_on_disk_text((dir / file).string())), std::string::npos) << said;
    EXPECT_TRUE(read_file(dir / file) == before) << "the file changed since the load is not as it was left";
    return;
  }
  EXPECT_EQ(said.find("changed on disk"), std::string::npos) << said;
  if (written != dir / file) {
    EXPECT_TRUE(read_file(dir / file) == before) << "Save As to a new name changed " << file;
  }
  std::string want_data = "DATA";
  for (int p = 1; p <= kIrafPixels; ++p) want_data += " " + std::to_string(static_cast<int>(saved_value(p))) + ".0";
  EXPECT_EQ(astropy_words(written), iraf_wcs + want_data + "\n") << said;
  SpectrumSlots spectra;
  int16_t slot = spectra.append_slot();
  SpectrumLoadContext context;
  context.show = [](std::string_view) {};
  ASSERT_TRUE(LoadFitsSpectrum(spectra, slot, written, context)) << said;
  const SpectrumRecord& back = spectra.record(slot);
  ASSERT_EQ(back.OrderCount, 1);
  for (int p = 1; p <= kIrafPixels; ++p) {
    ASSERT_NEAR(back.Wavelength(static_cast<size_t>(p), 1) * 1e-4, iraf_world[static_cast<size_t>(p - 1)], 1e-3)
        << "pixel " << p;
    ASSERT_EQ(back.Flux(static_cast<size_t>(p), 1), saved_value(p)) << "pixel " << p;
  }
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<int, Since>>& info) {
  static const char* const kSince[] = {"with_nothing_changed", "after_a_console_tool", "after_a_second_window_s_spectrum",
                                       "after_a_second_window_s_FDS_file"};
  return std::string(menu_writers()[static_cast<size_t>(std::get<0>(info.param))].name) + "_" +
         kSince[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Programs, WriteBackThroughMenus,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(menu_writers().size())),
                                            ::testing::Values(Since::nothing, Since::console_tool, Since::second_window_flux,
                                                              Since::second_window_fds)),
                         case_name);

std::string export_case_name(const ::testing::TestParamInfo<std::tuple<int, Since>>& info) {
  static const char* const kSince[] = {"with_nothing_changed", "after_a_console_tool", "after_a_second_window_s_spectrum",
                                       "after_a_second_window_s_FDS_file"};
  return kSince[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Programs, SingleOrderScaleThroughMenus,
                         ::testing::Combine(::testing::Values(0), ::testing::Values(Since::nothing, Since::console_tool)),
                         export_case_name);

std::string one_order_case_name(const ::testing::TestParamInfo<std::tuple<int, Since>>& info) {
  const int which = std::get<0>(info.param);
  const std::string file = kIrafOneOrder[which / kOneOrderWriterCount];
  return file.substr(0, file.find('.')) + "_" + kOneOrderWriters[which % kOneOrderWriterCount].name +
         (std::get<1>(info.param) == Since::nothing        ? "_with_nothing_changed"
          : std::get<1>(info.param) == Since::console_tool ? "_after_a_console_tool"
                                                           : "_after_another_program_moved_its_scale");
}

INSTANTIATE_TEST_SUITE_P(Programs, OneOrderIrafThroughMenus,
                         ::testing::Combine(::testing::Range(0, 2 * kOneOrderWriterCount),
                                            ::testing::Values(Since::nothing, Since::console_tool, Since::other_scale)),
                         one_order_case_name);

INSTANTIATE_TEST_SUITE_P(Programs, CommonExportThroughMenus,
                         ::testing::Combine(::testing::Values(0),
                                            ::testing::Values(Since::nothing, Since::console_tool, Since::second_window_flux,
                                                              Since::second_window_fds)),
                         export_case_name);

}  // namespace
}  // namespace telk::specbench
