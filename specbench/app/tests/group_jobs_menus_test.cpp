// The jobs of telk-fits' and telk20t's Common window that read spectra from disk and write new ones, run from the
// real program's menus (the program started as it starts itself, the item chosen where its menu draws it), after a
// console tool changed an input since a window of the program read it: the spectrum window that loaded it at the
// start, the file-group picker that read its header when it was picked, or the divide's window that read its
// divisor when it was chosen. Each job must process the file as it is now (Plusk's 1000 added to every value, Hdrmend's mended header), never the copy a window read; with nothing
// changed it writes the processed file all the same.
//   Divide group of FITS files by FITS file (telk-fits)       Concatenate FITS files (telk-fits: the join)
//   Merge two 200 files (telk20t)                              Transform FITS files to 200... (telk20t)
//   Re-arrange Single-Order FITS file(s) to Multi-Orders (telk-fits: a single-order spectrum resampled onto the
//   grid of a .wave file)
// The re-arrangement also writes over an earlier output of its own: one that a console tool changed since the pick
// is replaced in the pair's transaction (the FDS file the earlier output named beside it kept aside), and one whose
// pair a console tool holds while the job runs is refused, naming it, and left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include "common/fits_header.hpp"
#include "common/multispec_wcs.hpp"
#include "common/spectrum_pair.hpp"
#include "platform/files.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/app/classic_windows.hpp"
#include "specbench/app/spectrum_window_widget.hpp"
#include "specbench/app/telk_fits_app.hpp"
#include "specbench/app/tests/started_program.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/shell/widgets/tool_windows.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/menu_paths.hpp"
#include "tools/testsupport/pair_held_elsewhere.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench::group_jobs_menus {
namespace {

namespace fs = std::filesystem;
using telk::testing::read_file;
using telk::testing::value_card;
using telk::testing::write_file;

constexpr int kPixels = 40;
constexpr int kOrders = 2;
constexpr int kTrials = 20;

// What happened to an input before the job read it (each change run to its end; no race).
enum class Since {
  nothing,
  console_tool,            // after the spectrum window loaded it, before the item was chosen
  console_tool_after_pick,  // after the file-group picker read its header, before the job's RUN
  console_tool_on_divisor,  // the divide's divisor, after it was chosen (read then), before RUN
  console_tool_on_output,   // an earlier output of the re-arrangement, after the pick, before RUN
  console_tool_holds_output  // the pair of that earlier output held by a console tool during RUN
};
Since g_since = Since::nothing;

float vega_value(int p, int o) { return 1000.0f + static_cast<float>(p) + 0.25f * static_cast<float>(o); }
float other_value(int p, int o) { return 3000.0f + 2.0f * static_cast<float>(p) + static_cast<float>(o); }
// The divisor: 2 at even pixels, 4 at odd ones (its maximum 4).
float flat_value(int p, int) { return p % 2 == 0 ? 2.0f : 4.0f; }

std::string fits_spectrum(const std::function<float(int, int)>& value) {
  return telk::testing::float_image(kPixels, kOrders, value,
                                    {value_card("CRVAL1", "5000."), value_card("CDELT1", "0.05"),
                                     value_card("CRPIX1", "1."), "OBJECT  = 'VEGA'"});
}

// A .200 file of values value(p, o) with EXPTIME quoted (which Hdrmend mends), and its FDS file.
void write_200(const fs::path& file, const fs::path& fds, int base, int32_t first_wavelength) {
  std::string bytes = telk::testing::header(
      {value_card("SIMPLE", "T"), value_card("BITPIX", "32"), value_card("NAXIS", "2"),
       value_card("NAXIS1", std::to_string(kPixels)), value_card("NAXIS2", std::to_string(kOrders)),
       "OBJECT  = 'VEGA'", "EXPTIME = '300'", "TELK-RVSHIFT = 0.0", "TELK-REFRVSHIFT = '0'"});
  std::string scale;
  for (int o = 1; o <= kOrders; ++o)
    for (int p = 1; p <= kPixels; ++p) {
      telk::testing::put32(bytes, static_cast<uint32_t>(base + p + 10 * o), false);
      telk::testing::put32(scale, static_cast<uint32_t>(first_wavelength + 500 * (p - 1) + 100000 * o), false);
    }
  write_file(file, bytes);
  write_file(fds, scale);
}

// The float values of a FITS file, row after row; empty when it has no readable header or too few values.
std::vector<float> fits_values(const fs::path& file, int rows) {
  const std::string bytes = read_file(file);
  const fits::HeaderCards h = fits::read_header(file);
  std::vector<float> out;
  if (!h.ok()) return out;
  const auto at = static_cast<size_t>(h.header_length());
  if (bytes.size() < at + 4u * static_cast<size_t>(kPixels * rows)) return out;
  for (size_t i = 0; i < static_cast<size_t>(kPixels * rows); ++i)
    out.push_back(telk::testing::get_float(bytes, at + 4 * i));
  return out;
}

// The little-endian integers of a .200 file's data unit (or of an FDS file: `header` false).
std::vector<int32_t> le_values(const fs::path& file, bool header) {
  const std::string bytes = read_file(file);
  size_t at = 0;
  if (header) {
    const fits::HeaderCards h = fits::read_header(file);
    if (!h.ok()) return {};
    at = static_cast<size_t>(h.header_length());
  }
  std::vector<int32_t> out;
  for (size_t i = at; i + 4 <= bytes.size(); i += 4)
    out.push_back(std::bit_cast<int32_t>(telk::testing::get_float(bytes, i, false)));
  return out;
}

// The float values of a FITS file as they stand now (what a job must read), row after row.
std::vector<float> now_in(const fs::path& file) { return fits_values(file, kOrders); }

// A job of the Common window: its program, its menu item, the files it starts with, what its windows are answered,
// and what its output must hold, computed from the inputs as they stood when the job ran.
struct MenuJob {
  const char* name;
  Edition edition;
  const char* item;
  bool picks = false;  // the item opens the file-group picker first
  // Writes the inputs (beside the spectrum the program loads at its start).
  std::function<void(const fs::path& dir)> inputs;
  // The console tool's change of the input: "" when made.
  std::function<std::string(const fs::path& dir)> change;
  // Before the item: the answers of its dialogs.
  std::function<void(const fs::path& dir, platform::ScriptedDialogs&)> answers = {};
  // In the job's own window (after the picker): true when it ran the job and closed the window.
  std::function<bool(QWidget*, const fs::path& dir, platform::ScriptedDialogs&)> in_window = {};
  // "" when the output holds the job's result on the inputs as they were when it ran (taken just before), else
  // the first place it does not.
  std::function<std::string(const fs::path& dir)> expect;
};

std::string plusk(const fs::path& dir, const char* file) {
  const telk::testing::RunResult r =
      telk::testing::run({telk::testing::built_program("Plusk").string(), "1000", file}, dir);
  return r.exit_code == 0 ? "" : "Plusk: " + r.out + r.err;
}

std::string hdrmend(const fs::path& dir) {
  const telk::testing::RunResult r = telk::testing::run({telk::testing::built_program("Hdrmend").string()}, dir, "y\n");
  return r.exit_code == 0 ? "" : "Hdrmend: " + r.out + r.err;
}

// What the inputs held when the job read them (the snapshot taken just before).
std::vector<float> g_vega, g_other, g_flat;
std::string g_vega_200;
// The earlier output of the re-arrangement and its FDS file as they stood just before RUN, and the job's report.
std::string g_output, g_output_fds, g_report;

// The re-arrangement's .wave grid: order 1 from 5000.3 A by 0.2 A, inside the single-order spectrum (5000 A by
// 0.05 A over kPixels pixels), order 2 from 9000 A, beyond it.
constexpr int kGrid = 8;
float grid_value(int p, int o) {
  return o == 1 ? 5000.3f + 0.2f * static_cast<float>(p - 1) : 9000.0f + static_cast<float>(p - 1);
}
constexpr const char* kGridWat2 =
    "wtype=multispec spec1 = \"1 1 0 5000.3 .2 8 0. 1. 2.\" spec2 = \"2 2 0 9000. 1. 8 0. 1. 2.\"";

// An earlier output of the re-arrangement: vega_m.fits naming its FDS file vega_m.fds beside it.
void write_earlier_output(const fs::path& dir) {
  write_file(dir / "vega_m.fits",
             telk::testing::float_image(kGrid, kOrders, [](int p, int o) { return 7.0f * static_cast<float>(p + o); },
                                        {"OBJECT  = 'VEGA'", "TELK-FDS-FILE= 'vega_m.fds'"}));
  std::string fds;
  for (int k = 0; k < kGrid * kOrders; ++k) telk::testing::put32(fds, static_cast<uint32_t>(60000000 + 500 * k), false);
  write_file(dir / "vega_m.fds", fds);
}

bool click_run_and_close(QWidget* w, QPushButton* run) {
  if (!run || !run->isEnabled()) return false;
  run->click();
  QApplication::processEvents();
  if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->accept();
  return true;
}

const std::vector<MenuJob>& menu_jobs() {
  static const std::vector<MenuJob> jobs = {
      {"Divide_group", Edition::Telk30, "File > Divide group of FITS files by FITS file", true,
       [](const fs::path& dir) { write_file(dir / "flat.fits", fits_spectrum(flat_value)); },
       [](const fs::path& dir) { return plusk(dir, "vega.fits"); },
       {},
       [](QWidget* w, const fs::path& dir, platform::ScriptedDialogs& dialogs) {
         auto* d = dynamic_cast<DivideDialogWidget*>(w);
         if (!d) return false;
         // The divisor, chosen by a click on the window's label (its file dialog answered).
         dialogs.answer_path(dir / "flat.fits");
         for (QLabel* label : d->findChildren<QLabel*>())
           if (label->isVisible() && label->text().contains("here to select")) QTest::mouseClick(label, Qt::LeftButton);
         d->refresh();
         if (g_since == Since::console_tool_on_divisor) {
           const std::string chosen = read_file(dir / "flat.fits");
           EXPECT_EQ(plusk(dir, "flat.fits"), "");
           EXPECT_NE(read_file(dir / "flat.fits"), chosen) << "the console tool changed nothing";
         }
         g_vega = now_in(dir / "vega.fits");
         g_flat = now_in(dir / "flat.fits");
         return click_run_and_close(d, d->run_button());
       },
       [](const fs::path& dir) -> std::string {
         // Divided by the divisor and scaled to its maximum ("Global MAX").
         const std::vector<float> out = fits_values(dir / "vega_n.fits", kOrders);
         if (out.size() != g_vega.size() || g_vega.empty() || g_flat.size() != g_vega.size())
           return "vega_n.fits holds no divided spectrum";
         float max = g_flat.front();
         for (const float d : g_flat) max = std::max(max, d);
         for (size_t i = 0; i < out.size(); ++i) {
           const float want = static_cast<float>(static_cast<double>(max) * g_vega[i] / g_flat[i]);
           if (out[i] != want)
             return "value " + std::to_string(i) + " holds " + std::to_string(out[i]) + ", not " + std::to_string(want);
         }
         return "";
       }},
      {"Concatenate_FITS_files", Edition::Telk30, "File > Concatenate FITS files", false,
       [](const fs::path& dir) {
         write_file(dir / "other.fits", fits_spectrum(other_value));
         write_file(dir / "join.lst", "The files to join\n 1 vega.fits\n 2 other.fits\njoined\n");
       },
       [](const fs::path& dir) { return plusk(dir, "vega.fits"); },
       [](const fs::path& dir, platform::ScriptedDialogs& dialogs) {
         dialogs.answer_path(dir / "join.lst");
         g_vega = now_in(dir / "vega.fits");
         g_other = now_in(dir / "other.fits");
       },
       {},
       [](const fs::path& dir) -> std::string {
         const std::vector<float> out = fits_values(dir / "joined.fits", 2 * kOrders);
         std::vector<float> want = g_vega;
         want.insert(want.end(), g_other.begin(), g_other.end());
         if (want.size() != static_cast<size_t>(2 * kOrders * kPixels)) return "the inputs were not read";
         if (out != want) return "joined.fits does not hold vega.fits' orders then other.fits'";
         return "";
       }},
      {"Merge_two_200_files", Edition::Classic, "File > Merge two 200 files", false,
       [](const fs::path& dir) { write_200(dir / "b.200", dir / "b.fds", 7000, 52000000); },
       [](const fs::path& dir) { return hdrmend(dir); },
       [](const fs::path&, platform::ScriptedDialogs&) {},
       [](QWidget* w, const fs::path& dir, platform::ScriptedDialogs&) {
         auto* m = dynamic_cast<Merge200Widget*>(w);
         if (!m) return false;
         const fs::path names[5] = {dir / "vega.200", dir / "vega.fds", dir / "b.200", dir / "b.fds", dir / "m.200"};
         for (int k = 1; k <= 5; ++k) m->box(k)->setText(QString::fromStdString(names[k - 1].string()));
         g_vega_200 = read_file(dir / "vega.200");
         m->merge_button()->click();
         QApplication::processEvents();
         if (m->isVisible()) m->reject();
         return true;
       },
       [](const fs::path& dir) -> std::string {
         // The first file's header as it stands now (NAXIS2 the sum), its values then the second's, and both
         // FDS files joined.
         const fits::HeaderCards now = fits::parse_header(g_vega_200), out = fits::read_header(dir / "m.200");
         if (!out.ok()) return "m.200 holds no header";
         const int exptime = now.find("EXPTIME");
         if (exptime == 0 || out.find("EXPTIME") == 0 || out.card(out.find("EXPTIME")) != now.card(exptime))
           return "m.200's EXPTIME card is not vega.200's as it stands";
         if (out.number("NAXIS2").value_or(0) != 2 * kOrders) return "m.200's NAXIS2 is not the sum";
         std::vector<int32_t> want = le_values(dir / "vega.200", true), b = le_values(dir / "b.200", true);
         want.insert(want.end(), b.begin(), b.end());
         if (le_values(dir / "m.200", true) != want) return "m.200 does not hold vega.200's orders then b.200's";
         std::vector<int32_t> fds = le_values(dir / "vega.fds", false), fds_b = le_values(dir / "b.fds", false);
         fds.insert(fds.end(), fds_b.begin(), fds_b.end());
         if (le_values(dir / "m.fds", false) != fds) return "m.fds does not hold both FDS files";
         return "";
       }},
      {"Transform_FITS_files_to_200", Edition::Classic, "File > Transform FITS files to 200...", true,
       [](const fs::path& dir) { write_file(dir / "vega.fits", fits_spectrum(vega_value)); },
       [](const fs::path& dir) { return plusk(dir, "vega.fits"); },
       {},
       [](QWidget* w, const fs::path& dir, platform::ScriptedDialogs&) {
         auto* t = dynamic_cast<ImageTransformWidget*>(w);
         if (!t) return false;
         g_vega = now_in(dir / "vega.fits");
         return click_run_and_close(t, t->run_button());
       },
       [](const fs::path& dir) -> std::string {
         // Each value rounded to the nearest integer, halves to even.
         const std::vector<int32_t> out = le_values(dir / "vega.fits.200", true);
         if (g_vega.empty() || out.size() != g_vega.size()) return "vega.fits.200 holds no transformed spectrum";
         for (size_t i = 0; i < out.size(); ++i)
           if (const auto want = static_cast<int32_t>(std::nearbyint(static_cast<double>(g_vega[i]))); out[i] != want)
             return "value " + std::to_string(i) + " holds " + std::to_string(out[i]) + ", not " + std::to_string(want);
         return "";
       }},
      {"Rearrange_single_order_to_multi_orders", Edition::Telk30,
       "File > Re-arrange Single-Order FITS file(s) to Multi-Orders", true,
       [](const fs::path& dir) {
         // vega.fits made a single-order spectrum (the program loads it so), and the .wave grid.
         std::string single = telk::testing::header(
             {value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "2"),
              value_card("NAXIS1", std::to_string(kPixels)), value_card("NAXIS2", "1"), value_card("CRVAL1", "5000."),
              value_card("CDELT1", "0.05"), value_card("CRPIX1", "1."), "OBJECT  = 'VEGA'"});
         for (int p = 1; p <= kPixels; ++p) telk::testing::put_float(single, vega_value(p, 1));
         single.resize((single.size() + 2879) / 2880 * 2880, '\0');
         write_file(dir / "vega.fits", single);
         const fs::path wave = dir / "grid.wave";
         write_file(wave, telk::testing::float_image(kGrid, kOrders, grid_value, {"OBJECT  = 'completeFDSinfo_R4'"}));
         int32_t hb = 0, px = 0;
         int16_t ord = 0;
         EXPECT_TRUE(fits::WriteMultispecScale(PairRewrite(wave), wave, hb, px, ord, kGridWat2));
         if (g_since == Since::console_tool_on_output || g_since == Since::console_tool_holds_output)
           write_earlier_output(dir);
       },
       [](const fs::path& dir) { return plusk(dir, "vega.fits"); },
       {},
       [](QWidget* w, const fs::path& dir, platform::ScriptedDialogs& dialogs) {
         auto* d = dynamic_cast<DivideDialogWidget*>(w);
         if (!d) return false;
         dialogs.answer_path(dir / "grid.wave");
         for (QLabel* label : d->findChildren<QLabel*>())
           if (label->isVisible() && label->text().contains("here to select")) QTest::mouseClick(label, Qt::LeftButton);
         d->refresh();
         if (g_since == Since::console_tool_on_output) {
           const std::string before = read_file(dir / "vega_m.fits");
           EXPECT_EQ(plusk(dir, "vega_m.fits"), "");
           EXPECT_NE(read_file(dir / "vega_m.fits"), before) << "the console tool changed nothing";
         }
         g_vega = fits_values(dir / "vega.fits", 1);
         g_output = read_file(dir / "vega_m.fits");
         g_output_fds = read_file(dir / "vega_m.fds");
         bool ran = false;
         if (g_since == Since::console_tool_holds_output) {
           // The console tool holds the pair from before RUN to after it; the job's wait for it is cut short.
           const telk::testing::PairHeldElsewhere tool(dir / "vega_m.fits");
           ::setenv("TELK_TEST_PAIR_LOCK_WAIT_MS", "300", 1);
           ran = d->run_button()->isEnabled();
           if (ran) d->run_button()->click();
           QApplication::processEvents();
           ::unsetenv("TELK_TEST_PAIR_LOCK_WAIT_MS");
         } else {
           ran = d->run_button()->isEnabled();
           if (ran) d->run_button()->click();
           QApplication::processEvents();
         }
         g_report = d->report()->toPlainText().toStdString();
         if (d->isVisible()) d->accept();
         return ran;
       },
       [](const fs::path& dir) -> std::string {
         const std::string output = (dir / "vega_m.fits").string();
         if (g_since == Since::console_tool_holds_output) {
           // Refused by name, and the earlier output left as the console tool had it.
           if (g_report.find(output) == std::string::npos || g_report.find("Skipped") == std::string::npos)
             return "the report does not refuse " + output + ": " + g_report;
           if (read_file(dir / "vega_m.fits") != g_output || read_file(dir / "vega_m.fds") != g_output_fds)
             return "the held output changed";
           if (fs::exists(dir / "vega_m.fds.old")) return "an FDS file was kept aside";
           return "";
         }
         if (g_report.find(" -> " + output) == std::string::npos) return "the report says no output: " + g_report;
         // Each pixel of the grid's first order holds the spectrum at that wavelength: its values are a line in
         // wavelength, which the natural spline gives back (taken here by linear interpolation of the values read
         // just before the job); the order beyond the spectrum holds 0.
         const std::string bytes = read_file(dir / "vega_m.fits");
         const fits::HeaderCards h = fits::read_header(dir / "vega_m.fits");
         if (!h.ok() || h.number("NAXIS1") != kGrid || h.number("NAXIS2") != kOrders) return "vega_m.fits is not the grid's size";
         if (g_vega.size() != static_cast<size_t>(kPixels)) return "vega.fits was not read";
         const auto at = static_cast<size_t>(h.header_length());
         if (bytes.size() < at + 4u * kGrid * kOrders) return "vega_m.fits is short";
         for (int o = 1; o <= kOrders; ++o)
           for (int p = 1; p <= kGrid; ++p) {
             const double x = (static_cast<double>(grid_value(p, o)) - 5000.0) / 0.05;  // 0-based pixel
             double want = 0;
             if (o == 1) {
               const auto k = static_cast<size_t>(std::floor(x));
               want = g_vega[k] + (x - static_cast<double>(k)) * (g_vega[k + 1] - g_vega[k]);
             }
             const float got = telk::testing::get_float(bytes, at + 4u * static_cast<size_t>((o - 1) * kGrid + p - 1));
             if (std::fabs(got - want) > 0.01)
               return "order " + std::to_string(o) + " pixel " + std::to_string(p) + " holds " + std::to_string(got) +
                      ", not " + std::to_string(want);
           }
         // The earlier output's FDS file kept aside with its bytes: never beside the new file, never lost.
         if (g_since == Since::console_tool_on_output) {
           if (fs::exists(dir / "vega_m.fds")) return "vega_m.fds stands beside the new vega_m.fits";
           if (read_file(dir / "vega_m.fds.old") != g_output_fds) return "vega_m.fds.old does not hold the old FDS file";
         }
         return "";
       }},
  };
  return jobs;
}

class GroupJobsThroughMenus : public ::testing::TestWithParam<std::tuple<int, Since>> {
 protected:
  void TearDown() override {
    stop();
    fs::current_path(cwd_);
  }
  // telk-fits started on vega.fits (kPixels x kOrders floats vega_value); telk20t on vega.200 with vega.fds. The
  // folder is the program's current folder, where the file-group picker starts.
  SpectrumWindowWidget* start(const MenuJob& job) {
    telk::testing::ensure_qt_application("specbench_widget_tests");
    platform::set_beside_program_dir_override(dir.path());
    dialogs.clear();
    dialogs.set_default_answer(platform::Answer::No);
    dialogs.on_unanswered([](const platform::DialogRecord&) {});
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
    const bool classic = job.edition == Edition::Classic;
    if (classic)
      write_200(dir / "vega.200", dir / "vega.fds", 1000, 50000000);
    else
      write_file(dir / "vega.fits", fits_spectrum(vega_value));
    job.inputs(dir.path());
    fs::current_path(dir.path());
    program = start_telk_fits(dialogs, job.edition, dir.path(), dir.path(), {classic ? "vega.200" : "vega.fits"});
    program->settings.SilentMode = true;
    (void)QTest::qWaitFor([this] { return program->window->active_spectrum_window() != nullptr; }, 10000);
    return program->window->active_spectrum_window();
  }
  void stop() { telk::specbench::testing::stop_started_program(program); }
  const fs::path cwd_ = fs::current_path();
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  std::unique_ptr<TelkFitsProgram> program;
};

TEST_P(GroupJobsThroughMenus, ProcessTheInputAsItIsNow) {
  const MenuJob& job = menu_jobs()[static_cast<size_t>(std::get<0>(GetParam()))];
  const Since since = std::get<1>(GetParam());
  g_since = since;
  for (int trial = 1; trial <= kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    ASSERT_NE(start(job), nullptr) << dialogs.transcript();
    const bool on_output = since == Since::console_tool_on_output || since == Since::console_tool_holds_output;
    const fs::path input = dir / (since == Since::console_tool_on_divisor                  ? "flat.fits"
                                  : on_output                                             ? "vega_m.fits"
                                  : job.edition == Edition::Classic && job.picks == false ? "vega.200"
                                                                                          : "vega.fits");
    const std::string loaded = read_file(input);
    if (since == Since::console_tool) {
      ASSERT_EQ(job.change(dir.path()), "");
      ASSERT_NE(read_file(input), loaded) << "the console tool changed nothing";
    }
    CommonWindowWidget* common = program->window->common_windows().widget(1);
    ASSERT_NE(common, nullptr);
    program->window->mdi()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(common->parentWidget()));
    common->setFocus();
    QApplication::processEvents();
    dialogs.clear();
    if (job.answers) job.answers(dir.path(), dialogs);
    bool picked = false, ran = false;
    std::string e;
    telk::testing::WindowWatch().run(
        [&] { e = telk::testing::choose(common->findChild<QMenuBar*>(), job.item); },
        [&](QWidget* w) {
          if (auto* picker = dynamic_cast<GroupPickerWidget*>(w)) {
            for (int i = 0; i < picker->folder_list()->count(); ++i)
              picker->folder_list()->item(i)->setSelected(picker->folder_list()->item(i)->text() == "vega.fits");
            picker->add_button()->click();
            picker->ok_button()->click();
            picked = picker->chosen_list()->count() == 1;
            return true;
          }
          if (!job.in_window) return false;
          if (since == Since::console_tool_after_pick) {
            const std::string before = read_file(input);
            EXPECT_EQ(job.change(dir.path()), "");
            EXPECT_NE(read_file(input), before) << "the console tool changed nothing";
          }
          ran = job.in_window(w, dir.path(), dialogs);
          return ran;
        });
    ASSERT_EQ(e, "");
    EXPECT_EQ(picked, job.picks) << dialogs.transcript();
    EXPECT_EQ(ran, static_cast<bool>(job.in_window)) << dialogs.transcript();
    EXPECT_EQ(job.expect(dir.path()), "") << dialogs.transcript();
    if (since != Since::nothing && since != Since::console_tool_holds_output) {
      // The job read the changed file: what it processed is not what the window loaded.
      EXPECT_NE(read_file(input), loaded);
    }
    stop();
    if (HasFailure()) return;
  }
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<int, Since>>& info) {
  static const char* const kSince[] = {"with_nothing_changed", "after_a_console_tool",
                                       "after_a_console_tool_since_the_pick",
                                       "after_a_console_tool_on_the_divisor_since_it_was_chosen",
                                       "over_an_output_a_console_tool_changed_since_the_pick",
                                       "beside_a_console_tool_holding_the_output"};
  return std::string(menu_jobs()[static_cast<size_t>(std::get<0>(info.param))].name) + "_" +
         kSince[static_cast<int>(std::get<1>(info.param))];
}

// Every job with nothing changed and after a console tool; the jobs that pick their files also after a console
// tool changed the file since the picker read it; the divide also after one changed its divisor since it was
// chosen (the divide reads the divisor again when it runs); the re-arrangement also over an earlier output that a
// console tool changed since the pick, and beside one holding that output's pair.
std::vector<std::tuple<int, Since>> cases() {
  std::vector<std::tuple<int, Since>> all;
  for (int k = 0; k < static_cast<int>(menu_jobs().size()); ++k)
    for (const Since since : {Since::nothing, Since::console_tool, Since::console_tool_after_pick})
      if (since != Since::console_tool_after_pick || menu_jobs()[static_cast<size_t>(k)].picks)
        all.emplace_back(k, since);
  all.emplace_back(0, Since::console_tool_on_divisor);
  for (int k = 0; k < static_cast<int>(menu_jobs().size()); ++k)
    if (menu_jobs()[static_cast<size_t>(k)].name == std::string("Rearrange_single_order_to_multi_orders"))
      for (const Since since : {Since::console_tool_on_output, Since::console_tool_holds_output})
        all.emplace_back(k, since);
  return all;
}

INSTANTIATE_TEST_SUITE_P(Programs, GroupJobsThroughMenus, ::testing::ValuesIn(cases()), case_name);

}  // namespace
}  // namespace telk::specbench::group_jobs_menus
