// The workbench's writers of a spectrum and its FDS file beside another program that holds the pair: a pair
// writer stopped between its two renames, and a console tool (Plusk) stopped at the rename that puts its change
// in place. Each window writer waits for the pair and then makes its change on top of the other program's (or
// refuses, naming the file): no change said written is lost, and the pair on disk is whole. Two loads of a BITPIX
// 32 spectrum at once convert it once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/fits_header.hpp"
#include "common/fits_keyword_writer.hpp"
#include "common/spectrum_pair.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/file200.hpp"
#include "specbench/files/fits_header_access.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/wavelength_writer.hpp"
#include "common/number_text.hpp"
#include "specbench/processing/dispersion_workshop.hpp"
#include "specbench/processing/global_fit.hpp"
#include "specbench/processing/order_edit_commands.hpp"
#include "specbench/shell/fits_edit.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/window/order_saving.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace fs = std::filesystem;
using telk::testing::read_file;
using telk::testing::write_file;

constexpr int kPixels = 200;
constexpr int kOrders = 3;
constexpr int kTrials = 20;

// The spectrum of generation g: PAIRGEN = g, TELK-FDS-FILE 'a.fds', value of pixel p of order k `base` + p + 0.25 k.
std::string spectrum_bytes(int g, float base) {
  return telk::testing::float_image(
      kPixels, kOrders, [base](int p, int k) { return base + static_cast<float>(p) + 0.25f * static_cast<float>(k); },
      {"TELK-FDS-FILE= 'a.fds'", telk::testing::value_card("PAIRGEN", std::to_string(g))});
}
// Its FDS file: the wavelength x 10000 of entry i (from 0) is 40000000 + 100000 g + 10 i.
int32_t fds_value(int g, size_t i) { return 40000000 + 100000 * g + 10 * static_cast<int32_t>(i); }
std::string fds_bytes(int g) {
  std::string out;
  for (size_t i = 0; i < static_cast<size_t>(kPixels * kOrders); ++i)
    telk::testing::put32(out, static_cast<uint32_t>(fds_value(g, i)), false);
  return out;
}

int32_t le32(const std::string& bytes, size_t at) {
  return std::bit_cast<int32_t>(telk::testing::get_float(bytes, at, false));
}

// What the files hold now.
struct Files {
  int spectrum_g = -1;      // PAIRGEN
  int fds_g = -1;           // the generation of the FDS file, -2 for the window's wavelengths, -1 for neither
  std::vector<float> flux;  // order after order
  bool has_card(const std::string& keyword) const { return cards.find(keyword) != std::string::npos; }
  std::string cards;
  std::string fds;  // the FDS file's bytes
  float at(int p, int k) const { return flux[static_cast<size_t>((k - 1) * kPixels + p - 1)]; }
};
Files files_now(const fs::path& dir) {
  Files f;
  const std::string s = read_file(dir / "a.fits");
  const fits::HeaderCards h = fits::read_header(dir / "a.fits");
  if (!h.ok()) return f;
  for (int n = 1; n <= h.end_card; ++n) f.cards += h.card(n);
  f.spectrum_g = static_cast<int>(h.number("PAIRGEN").value_or(-1));
  for (size_t i = 0; i < static_cast<size_t>(kPixels * kOrders); ++i)
    f.flux.push_back(telk::testing::get_float(s, static_cast<size_t>(h.header_length()) + 4 * i));
  const std::string fds = read_file(dir / "a.fds");
  f.fds = fds;
  if (fds.size() == static_cast<size_t>(4 * kPixels * kOrders)) {
    const auto first = le32(fds, 0);
    for (int g = 0; g < 10 && f.fds_g == -1; ++g)
      if (first == fds_value(g, 0)) f.fds_g = g;
    if (first == fds_value(0, 0) + 7) f.fds_g = -2;
  }
  return f;
}

// The other program of a trial, started on the pair and held at its rename.
enum class Other { PairWriter, Plusk };

// The entries an FDS file may hold past the spectrum's pixels (kept by the window writers as they are): four of
// them, 90000000 + g in generation g.
std::string fds_tail(int g) {
  std::string out;
  for (int i = 0; i < 4; ++i) telk::testing::put32(out, static_cast<uint32_t>(90000000 + g), false);
  return out;
}

// The pair of generation 0 in `dir`: a.fits and a.fds, with `tail` behind the FDS file's entries.
void put_first_pair(const fs::path& dir, const std::string& tail = "") {
  write_file(dir / "a.fits", spectrum_bytes(0, 0.0f));
  write_file(dir / "a.fds", fds_bytes(0) + tail);
}

// The spectrum loaded into a new slot of `records` as a window loads it, its messages dropped: the slot, none when
// it did not load.
std::optional<int16_t> load_quietly(SpectrumSlots& records, const fs::path& spectrum) {
  int16_t slot = records.append_slot();
  SpectrumLoadContext context;
  context.show = [](std::string_view) {};
  if (!LoadFitsSpectrum(records, slot, spectrum, context)) return std::nullopt;
  return slot;
}

// A test's name from a writer's name: its blanks made underscores.
std::string name_of(std::string name) {
  for (char& c : name)
    if (c == ' ') c = '_';
  return name;
}

// What a pair writer's step changes besides the spectrum's values and generation.
struct PairWriterChange {
  bool fds_tail = false;  // the FDS file holds fds_tail() of the new generation past its entries
  std::string rv_shift;   // a TELK-RVSHIFT card of this value is put into the spectrum (none when empty)
};

// A pair writer's step (as the workbench's pair writers make it): the spectrum read and written again with 1000
// added and PAIRGEN counted on, with the FDS file of that generation, as one change of the pair.
bool pair_writer_step(const fs::path& dir, const PairWriterChange& change = {}) {
  const PairRewrite held(dir / "a.fits", dir / "a.fds");
  if (!held) return false;
  const Files f = files_now(dir);
  const std::string bytes = spectrum_bytes(f.spectrum_g + 1, 0.0f);
  // The cards the spectrum carries besides (the window's keyword) stay.
  std::string extra = f.cards.substr(0, f.cards.size() - 80);
  if (!change.rv_shift.empty()) {
    std::string card = "TELK-RVSHIFT = " + change.rv_shift;
    card.resize(80, ' ');
    extra = card + extra;  // before the file's own TELK-RVSHIFT, which it replaces
  }
  std::string header = bytes.substr(0, 2880);
  fits::HeaderCards ours = fits::parse_header(header);
  for (size_t at = 0; at + 80 <= extra.size(); at += 80) {
    const std::string card = extra.substr(at, 80);
    if (ours.find(fits::card_keyword(card)) == 0) {
      const int end = ours.end_card;
      header.replace(static_cast<size_t>(end - 1) * 80, 80, card);
      header.replace(static_cast<size_t>(end) * 80, 80, fits::end_card());
      ours = fits::parse_header(header);
    }
  }
  // Values as the spectrum holds them now, plus 1000.
  std::string data;
  for (float v : f.flux) telk::testing::put_float(data, v + 1000.0f);
  data.resize(bytes.size() - 2880, '\0');
  const std::string fds = fds_bytes(f.spectrum_g + 1) + (change.fds_tail ? fds_tail(f.spectrum_g + 1) : "");
  return static_cast<bool>(replace_spectrum_and_fds(held, dir / "a.fits", dir / "a.fds", fds,
                                                    [&](const fs::path& pending) {
                                                      return write_file_atomically(pending, header + data);
                                                    }));
}

// The window's side: the spectrum loaded into a record before the other program starts, its change made in memory,
// and its write, run in a process of its own while the other program holds the pair. `write` says whether it
// wrote; `said` what it showed.
struct WindowWriter {
  const char* name;
  std::function<void(SpectrumSlots&, int16_t slot)> edit;  // the change in memory, before the other program starts
  std::function<bool(SpectrumSlots&, int16_t slot, std::string& said)> write;
  // What the files must show of the window's change ("" when they do), given the generation of the spectrum it was
  // loaded from.
  std::function<std::string(const Files&)> kept;
  bool writes_fds = false;   // the window writes the FDS file (its wavelengths: generation -2)
  bool writes_flux = false;  // the window writes every value from memory over the file's
  // The window writes back content it read (refused over a pair changed since the load); false for a change made
  // on the file as it stands (a keyword set).
  bool write_back = true;
};

std::string expect_flux(const Files& f, const std::function<float(int p, int k)>& want, int from_order = 1,
                        int to_order = kOrders) {
  for (int k = from_order; k <= to_order; ++k)
    for (int p = 1; p <= kPixels; ++p)
      if (f.at(p, k) != want(p, k))
        return "order " + std::to_string(k) + " pixel " + std::to_string(p) + ": " + std::to_string(f.at(p, k)) +
               " instead of " + std::to_string(want(p, k));
  return "";
}

float loaded_value(int p, int k) { return static_cast<float>(p) + 0.25f * static_cast<float>(k); }

OrderSavingContext saving(SpectrumSlots& records, int16_t slot, platform::Dialogs& dialogs,
                          const SpectrumSettings& settings) {
  OrderSavingContext c;
  c.records = &records;
  c.slot = slot;
  c.dialogs = &dialogs;
  c.settings = &settings;
  c.file_name = "a.fits";
  return c;
}

// Whether the FDS file holds `want(i)` for its entry i (from 0): "" when it does.
std::string expect_fds(const Files& f, const std::function<int32_t(size_t)>& want) {
  const size_t count = static_cast<size_t>(kPixels * kOrders);
  if (f.fds.size() < 4 * count) return "the FDS file holds " + std::to_string(f.fds.size()) + " bytes";
  for (size_t i = 0; i < count; ++i)
    if (le32(f.fds, 4 * i) != want(i))
      return "FDS entry " + std::to_string(i) + ": " + std::to_string(le32(f.fds, 4 * i)) + " instead of " +
             std::to_string(want(i));
  return "";
}

// Wavelengths that no polynomial of degree 10 or less follows to 0.001 A: 0.005 A added to every odd pixel.
void zigzag_wavelengths(SpectrumSlots& records, int16_t slot) {
  SpectrumRecord& r = records.record(slot);
  for (int k = 1; k <= kOrders; ++k)
    for (int p = 1; p <= kPixels; p += 2) r.Wavelength(static_cast<size_t>(p), static_cast<size_t>(k)) += 50;
}
int32_t zigzag_value(size_t i) { return fds_value(0, i) + (i % kPixels % 2 == 0 ? 50 : 0); }

// m x lambda [A] of the orders of a made-up echelle (order 1 is echelle order 60), smooth in pixel and order.
double echelle_lambda(double x, int k) {
  const double m = 61 - k;
  return (330000.0 + 20.0 * (x - 100.0) - 0.004 * (x - 100.0) * (x - 100.0) + 15.0 * (m - 58)) / m;
}

// The global fit of marks on every order (ByX 2, ByOrder 1), made before the other program starts; its
// wavelengths [0.0001 A], order after order, which "Write && Exit" puts into the FDS file.
std::vector<int32_t> global_fit_made(SpectrumSlots& records, int16_t slot) {
  const SpectrumRecord& r = records.record(slot);
  auto single = [](double v) { return text::general_text(static_cast<float>(v), text::FloatWidth::Single); };
  std::string marks;
  for (int k = 1; k <= kOrders; ++k)
    for (double x : {5.0, 48.5, 101.0, 150.25, 196.0})
      marks += std::to_string(k) + ",\"" + single(x) + "\",\"" + single(echelle_lambda(x, k)) + "\"\r\n";
  write_file(fs::path(r.FilePath).replace_extension("txt"), marks);
  platform::ScriptedDialogs dialogs;
  dialogs.set_default_answer(platform::Answer::OK);
  int16_t by_x = 2, by_order = 1;
  GlobalFitWindow w(records, slot, dialogs, by_x, by_order);
  w.load();
  w.Text1 = "2";
  w.Text2 = "1";
  w.Text4 = "1";
  std::vector<int32_t> all;
  if (!w.globalFit()) return all;
  for (int k = 1; k <= kOrders; ++k) {
    std::vector<int32_t> order(kPixels);
    FillOrderFromGlobalFit(w.solution(), k, kPixels, order);
    all.insert(all.end(), order.begin(), order.end());
  }
  return all;
}

std::vector<WindowWriter> window_writers() {
  auto set_flux = [](SpectrumSlots& records, int16_t slot) {
    SpectrumRecord& r = records.record(slot);
    for (int k = 1; k <= kOrders; ++k)
      for (int p = 1; p <= kPixels; ++p) r.Flux(static_cast<size_t>(p), static_cast<size_t>(k)) = 5000.0f + p + k;
    r.SavedFlags.assign(kOrders + 1, 0);
  };
  auto shift_wavelengths = [](SpectrumSlots& records, int16_t slot) {
    SpectrumRecord& r = records.record(slot);
    for (int k = 1; k <= kOrders; ++k)
      for (int p = 1; p <= kPixels; ++p) r.Wavelength(static_cast<size_t>(p), static_cast<size_t>(k)) += 7;
  };
  auto fitted = std::make_shared<std::vector<int32_t>>();
  return {
      {"keyword",
       {},
       [](SpectrumSlots& records, int16_t slot, std::string& said) {
         uint8_t status = 1;
         SetSpectrumFitsKeyword(PairRewrite(records.record(slot).FilePath), status, records, slot, "WINKEY", "7", 0,
                                [&](std::string_view t) { said += std::string(t); });
         return status != 0;
       },
       [](const Files& f) { return f.has_card("WINKEY  =") ? "" : "no WINKEY card"; },
       false,
       false,
       false},
      {"current order",
       [set_flux](SpectrumSlots& records, int16_t slot) {
         set_flux(records, slot);
         records.record(slot).CurrentOrder = 2;
       },
       [](SpectrumSlots& records, int16_t slot, std::string& said) {
         platform::ScriptedDialogs dialogs;
         SpectrumSettings settings;
         const bool done = WriteCurrentOrder(saving(records, slot, dialogs, settings));
         for (const std::string& t : dialogs.texts()) said += t;
         return done;
       },
       [](const Files& f) { return expect_flux(f, [](int p, int k) { return 5000.0f + p + k; }, 2, 2); }},
      {"whole spectrum",
       set_flux,
       [](SpectrumSlots& records, int16_t slot, std::string& said) {
         platform::ScriptedDialogs dialogs;
         SpectrumSettings settings;
         settings.SilentMode = true;
         const bool done = WriteWholeSpectrum(saving(records, slot, dialogs, settings));
         for (const std::string& t : dialogs.texts()) said += t;
         return done;
       },
       [](const Files& f) { return expect_flux(f, [](int p, int k) { return 5000.0f + p + k; }); },
       false,
       true},
      {"save as over its own file",
       set_flux,
       [](SpectrumSlots& records, int16_t slot, std::string& said) {
         platform::ScriptedDialogs dialogs;
         dialogs.answer(platform::Answer::No);  // the WAT table stays
         SpectrumSettings settings;
         const bool done = SaveOrdersAsPath(saving(records, slot, dialogs, settings), records.record(slot).FilePath);
         for (const std::string& t : dialogs.texts()) said += t;
         return done && said.find("not") == std::string::npos && said.find("cannot") == std::string::npos;
       },
       [](const Files& f) { return expect_flux(f, [](int p, int k) { return 5000.0f + p + k; }); },
       false,
       true},
      {"flip all orders",
       {},
       [](SpectrumSlots& records, int16_t slot, std::string& said) {
         platform::ScriptedDialogs dialogs;
         dialogs.answer(platform::Answer::Yes);  // saved to disk
         dialogs.answer(platform::Answer::No);   // the scale stays
         const Result done = FlipAllOrders(records, slot, dialogs);
         said = done.message();
         return static_cast<bool>(done);
       },
       [](const Files& f) {
         return expect_flux(f, [](int p, int k) { return loaded_value(kPixels + 1 - p, k); });
       },
       false,
       true},
      {"flip all orders with the scale",
       {},
       [](SpectrumSlots& records, int16_t slot, std::string& said) {
         platform::ScriptedDialogs dialogs;
         dialogs.answer(platform::Answer::Yes);  // saved to disk
         dialogs.answer(platform::Answer::Yes);  // the scale too
         const Result done = FlipAllOrders(records, slot, dialogs);
         said = done.message();
         return static_cast<bool>(done);
       },
       [](const Files& f) -> std::string {
         if (std::string why = expect_flux(f, [](int p, int k) { return loaded_value(kPixels + 1 - p, k); });
             !why.empty())
           return why;
         // The FDS file holds the reversed wavelengths of generation 0, the ones the window loaded.
         return f.fds_g == -3 ? "" : "the FDS file is not the flipped scale";
       },
       true,
       true},
      {"save wavelength scale",
       shift_wavelengths,
       [](SpectrumSlots& records, int16_t slot, std::string& said) {
         return SaveWavelengthScale(PairRewrite(WriteBackVersion(records.record(slot))), records, slot,
                                    [&](std::string_view t) { said += std::string(t); });
       },
       [](const Files& f) { return f.fds_g == -2 ? "" : "the FDS file is not the window's"; },
       true},
      {"save current wavelengths in FDS",
       shift_wavelengths,
       [](SpectrumSlots& records, int16_t slot, std::string& said) {
         platform::ScriptedDialogs dialogs;
         dialogs.answer(platform::Answer::OK);  // "<file> is created"
         dialogs.answer(platform::Answer::No);  // the header stays
         DispersionWorkshop ws;
         ws.dialogs = &dialogs;
         const bool done = SaveWavelengthsInFds(records, slot, ws);
         for (const std::string& t : dialogs.texts()) said += t;
         return done;
       },
       [](const Files& f) { return f.fds_g == -2 ? "" : "the FDS file is not the window's"; },
       true},
      // The wave shifts window's "write the instrumental shift": the refitted scale with its cards in the header.
      {"store wavelength solution with cards",
       {},
       [](SpectrumSlots& records, int16_t slot, std::string& said) {
         platform::ScriptedDialogs dialogs;
         const bool done = StoreWavelengthSolutionWithCards(WriteBackVersion(records.record(slot)), records, slot,
                                                            dialogs, {{"TELK-INS-SHIFT", "3", false}});
         for (const std::string& t : dialogs.texts()) said += t;
         return done;
       },
       [](const Files& f) {
         return f.has_card("TELK-INS-SHIFT") && f.has_card("WAT2_001") ? "" : "no TELK-INS-SHIFT or WAT2 card";
       }},
      // The same where no polynomial follows the wavelengths: "Use TELK-FDS-FILE keyword", the FDS file and the
      // cards as one change of the pair.
      {"store wavelength solution in the FDS file",
       zigzag_wavelengths,
       [](SpectrumSlots& records, int16_t slot, std::string& said) {
         platform::ScriptedDialogs dialogs;
         dialogs.answer_choice(3);
         const bool done = StoreWavelengthSolutionWithCards(WriteBackVersion(records.record(slot)), records, slot,
                                                            dialogs, {{"TELK-INS-SHIFT", "3", false}});
         for (const std::string& t : dialogs.texts()) said += t;
         return done;
       },
       [](const Files& f) -> std::string {
         if (!f.has_card("TELK-INS-SHIFT")) return "no TELK-INS-SHIFT card";
         return expect_fds(f, zigzag_value);
       },
       true},
      // The global fit window's "Write && Exit": the fit's scale in the header and its wavelengths in the FDS file.
      {"global fit",
       [fitted](SpectrumSlots& records, int16_t slot) { *fitted = global_fit_made(records, slot); },
       [](SpectrumSlots& records, int16_t slot, std::string& said) {
         platform::ScriptedDialogs dialogs;
         dialogs.set_default_answer(platform::Answer::OK);
         int16_t by_x = 2, by_order = 1;
         GlobalFitWindow w(records, slot, dialogs, by_x, by_order);
         w.load();
         w.writeAndExit({});
         for (const std::string& t : dialogs.texts()) said += t;
         return said.find("Cannot write") == std::string::npos && said.find("not written") == std::string::npos;
       },
       [fitted](const Files& f) -> std::string {
         if (fitted->size() != static_cast<size_t>(kPixels * kOrders)) return "no global fit was made";
         if (!f.has_card("WAT2_001")) return "no WAT2 card";
         return expect_fds(f, [fitted](size_t i) { return (*fitted)[i]; });
       },
       true},
  };
}

// Recognises the flipped scale of generation 0 in the FDS file (generation -3 for files_now's callers).
Files with_flipped_scale(const fs::path& dir, Files f) {
  const std::string fds = read_file(dir / "a.fds");
  if (fds.size() != static_cast<size_t>(4 * kPixels * kOrders)) return f;
  bool flipped = true;
  for (int k = 0; k < kOrders && flipped; ++k)
    for (int p = 0; p < kPixels && flipped; ++p)
      flipped = le32(fds, 4 * static_cast<size_t>(k * kPixels + p)) ==
                fds_value(0, static_cast<size_t>(k * kPixels + kPixels - 1 - p));
  if (flipped) f.fds_g = -3;
  return f;
}

struct Trial {
  bool held = false;  // the other program held the pair when the window wrote
  int window = -1;    // 0 written, 1 refused naming the file, 2 anything else
  bool other_done = false;
  std::string said;
};

// One trial: the pair of generation 0, the window's record loaded and changed, the other program held at its
// rename, the window's write in a child process, the other program let go once the window waits (or ended).
Trial run_trial(const fs::path& dir, const WindowWriter& w, Other other) {
  Trial t;
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
  put_first_pair(dir);
  SpectrumSlots records;
  const std::optional<int16_t> loaded = load_quietly(records, dir / "a.fits");
  if (!loaded) return t;
  const int16_t slot = *loaded;
  if (w.edit) w.edit(records, slot);
  std::unique_ptr<telk::testing::StalledPairWriter> writer;
  std::unique_ptr<telk::testing::ProgramHeldAtRename> tool;
  if (other == Other::PairWriter) {
    writer = std::make_unique<telk::testing::StalledPairWriter>([&] { return pair_writer_step(dir); });
    t.held = writer->stalled();
  } else {
    tool = std::make_unique<telk::testing::ProgramHeldAtRename>(
        std::vector<std::string>{telk::testing::built_program("Plusk").string(), "1", "a.fits"}, dir.string(),
        "a.fits");
    t.held = tool->held();
  }
  if (!t.held) return t;
  const fs::path said_file = dir.parent_path() / (dir.filename().string() + ".said");
  const telk::testing::BesideHeld run = telk::testing::run_beside_held(
      [&] {
        std::string said;
        const bool done = w.write(records, slot, said);
        write_file(said_file, said);
        return done ? 0 : said.find((dir / "a.fits").string()) != std::string::npos ? 1 : 2;
      },
      dir.string(), [&] { return writer ? writer->release() : tool->release() == 0; });
  t.other_done = run.other_done;
  t.window = run.exit_code < 0 ? 3 : run.exit_code;
  t.said = read_file(said_file);
  fs::remove(said_file);
  return t;
}

class WindowWriterBesideAHeldPair : public ::testing::TestWithParam<std::tuple<int, Other>> {};

// Each window writer beside a pair writer held between its renames and beside Plusk held at its rename, 20 trials
// each; the window loaded the pair before the other program started. A window that writes back what it read
// waits for the pair and then refuses, naming the file changed since it was opened; a keyword set waits and
// writes on top of the other's change. The other program's change is never lost, and a reader then loads one
// whole pair.
TEST_P(WindowWriterBesideAHeldPair, KeepsEveryChangeOrRefusesByName) {
  const std::vector<WindowWriter> writers = window_writers();
  const WindowWriter& w = writers[static_cast<size_t>(std::get<0>(GetParam()))];
  const Other other = std::get<1>(GetParam());
  telk::testing::ScratchDir scratch;
  const fs::path dir = scratch / "pair";
  int written = 0;
  for (int trial = 1; trial <= kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    fs::create_directories(dir);
    const Trial t = run_trial(dir, w, other);
    TELK_REQUIRE(t.held, telk::testing::kNoProcessTracing);
    ASSERT_TRUE(t.other_done) << "the other program did not finish its change";
    ASSERT_TRUE(t.window == 0 || t.window == 1) << "the window's write: " << t.window << " " << t.said;
    written += t.window == 0 ? 1 : 0;
    if (w.write_back) {
      EXPECT_EQ(t.window, 1) << "the window wrote back what it read over the other program's change: " << t.said;
      EXPECT_NE(t.said.find(changed_on_disk_text((dir / "a.fits").string())), std::string::npos) << t.said;
    }
    Files f = with_flipped_scale(dir, files_now(dir));
    // The other program's change: the pair writer's generation (and 1000 on values the window did not write),
    // Plusk's 1 on values the window did not write.
    const float added = other == Other::PairWriter ? 1000.0f : 1.0f;
    if (other == Other::PairWriter) {
      EXPECT_EQ(f.spectrum_g, 1) << "the pair writer's change is lost";
    }
    EXPECT_EQ(expect_flux(f, [&](int p, int k) { return loaded_value(p, k) + added; }), "")
        << "the other program's change is lost";
    if (t.window == 0) {
      EXPECT_EQ(w.kept(f), "") << "the window said written, but its change is lost";
    }
    // One whole pair: the spectrum with the FDS file of its generation, or the window's FDS file.
    const ReadSpectrumPair pair(dir / "a.fits");
    ASSERT_TRUE(pair) << pair.problem();
    if (w.writes_fds && t.window == 0)
      EXPECT_EQ(w.kept(f), "") << "the window's FDS file is not in place";
    else
      EXPECT_EQ(f.fds_g, f.spectrum_g) << "a mixed pair";
    fs::remove_all(dir);
  }
  if (!w.write_back) {
    EXPECT_EQ(written, kTrials);
  }
}

std::string trial_name(const ::testing::TestParamInfo<std::tuple<int, Other>>& info) {
  const std::string name = name_of(window_writers()[static_cast<size_t>(std::get<0>(info.param))].name);
  return name + (std::get<1>(info.param) == Other::PairWriter ? "_beside_a_pair_writer" : "_beside_Plusk");
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowWriterBesideAHeldPair,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(window_writers().size())),
                                            ::testing::Values(Other::PairWriter, Other::Plusk)),
                         trial_name);

// What happened to the pair between the window's load and its write (each run to its end; no race).
enum class Since {
  nothing,
  plusk,                  // Plusk added 1 to every value and said done
  second_window_flux,     // a second window on the file wrote its whole spectrum (9000 + p + k)
  second_window_fds,      // a second window on the file saved its wavelengths (+3) in the FDS file
  fds_by_another_program  // another program put another FDS file (generation 5) beside the same spectrum bytes
};

// Makes the change; "" when made, else why not.
std::string change_since(const fs::path& dir, Since since) {
  switch (since) {
    case Since::nothing:
      return "";
    case Since::plusk: {
      const telk::testing::RunResult r =
          telk::testing::run({telk::testing::built_program("Plusk").string(), "1", "a.fits"}, dir);
      return r.exit_code == 0 ? "" : "Plusk: " + r.out + r.err;
    }
    case Since::second_window_flux: {
      SpectrumSlots other;
      const std::optional<int16_t> loaded = load_quietly(other, dir / "a.fits");
      if (!loaded) return "the second window did not load";
      const int16_t slot = *loaded;
      SpectrumRecord& r = other.record(slot);
      for (int k = 1; k <= kOrders; ++k)
        for (int p = 1; p <= kPixels; ++p) r.Flux(static_cast<size_t>(p), static_cast<size_t>(k)) = 9000.0f + p + k;
      r.SavedFlags.assign(kOrders + 1, 0);
      platform::ScriptedDialogs dialogs;
      SpectrumSettings settings;
      settings.SilentMode = true;
      return WriteWholeSpectrum(saving(other, slot, dialogs, settings)) ? "" : "the second window did not write";
    }
    case Since::second_window_fds: {
      SpectrumSlots other;
      const std::optional<int16_t> loaded = load_quietly(other, dir / "a.fits");
      if (!loaded) return "the second window did not load";
      const int16_t slot = *loaded;
      SpectrumRecord& r = other.record(slot);
      for (int k = 1; k <= kOrders; ++k)
        for (int p = 1; p <= kPixels; ++p) r.Wavelength(static_cast<size_t>(p), static_cast<size_t>(k)) += 3;
      platform::ScriptedDialogs dialogs;
      dialogs.answer(platform::Answer::OK);  // "<file> is created"
      dialogs.answer(platform::Answer::No);  // the header stays
      DispersionWorkshop ws;
      ws.dialogs = &dialogs;
      return SaveWavelengthsInFds(other, slot, ws) ? "" : "the second window did not save";
    }
    case Since::fds_by_another_program: {
      const PairRewrite held(dir / "a.fits", dir / "a.fds");
      const Result r = replace_spectrum_and_fds(held, dir / "a.fits", dir / "a.fds", fds_bytes(5),
                                                [&](const fs::path& pending) {
                                                  return edit_copy_atomically(dir / "a.fits", pending,
                                                                              [](const fs::path&) { return Result::success(); });
                                                });
      return r ? "" : r.message();
    }
  }
  return "no such change";
}

// The file a refusal names after each change: the spectrum where its bytes changed, else the FDS file.
const char* changed_file(Since since) {
  return since == Since::second_window_fds || since == Since::fds_by_another_program ? "a.fds" : "a.fits";
}

class WindowWriteBack : public ::testing::TestWithParam<std::tuple<int, Since>> {};

// Each window writer, driven as its menu item drives it, on a pair loaded into its window and changed in memory,
// after the pair changed on disk since the load (Plusk, a second window on the same file, another program's FDS
// file), 20 trials each. A write-back of what the window read refuses, naming the file that changed ("<file>
// changed on disk since it was opened: reload it or save it under another name"), and leaves both files byte for
// byte as the other change left them; a keyword set is written on top of the change. With nothing changed since
// the load, every writer writes.
TEST_P(WindowWriteBack, OverAPairChangedSinceTheLoadIsRefusedByName) {
  const std::vector<WindowWriter> writers = window_writers();
  const WindowWriter& w = writers[static_cast<size_t>(std::get<0>(GetParam()))];
  const Since since = std::get<1>(GetParam());
  telk::testing::ScratchDir scratch;
  const fs::path dir = scratch / "pair";
  for (int trial = 1; trial <= kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    fs::create_directories(dir);
    put_first_pair(dir);
    SpectrumSlots records;
    const std::optional<int16_t> loaded = load_quietly(records, dir / "a.fits");
    ASSERT_TRUE(loaded);
    const int16_t slot = *loaded;
    if (w.edit) w.edit(records, slot);
    ASSERT_EQ(change_since(dir, since), "");
    const std::string spectrum = read_file(dir / "a.fits"), fds = read_file(dir / "a.fds");
    const Files before = files_now(dir);
    std::string said;
    const bool done = w.write(records, slot, said);
    const Files f = with_flipped_scale(dir, files_now(dir));
    if (since == Since::nothing) {
      EXPECT_TRUE(done) << said;
      EXPECT_EQ(w.kept(f), "") << "the window said written, but its change is not in the file";
    } else if (w.write_back) {
      EXPECT_FALSE(done) << "written over the change since the load";
      EXPECT_NE(said.find(changed_on_disk_text((dir / changed_file(since)).string())), std::string::npos) << said;
      EXPECT_EQ(read_file(dir / "a.fits"), spectrum) << "the spectrum changed since the load is not as it was left";
      EXPECT_EQ(read_file(dir / "a.fds"), fds) << "the FDS file changed since the load is not as it was left";
    } else {
      EXPECT_TRUE(done) << said;
      EXPECT_EQ(w.kept(f), "");
      EXPECT_EQ(f.flux, before.flux) << "the other change's values are lost";
      EXPECT_EQ(f.fds, before.fds);
    }
    const ReadSpectrumPair pair(dir / "a.fits");
    ASSERT_TRUE(pair) << pair.problem();
    fs::remove_all(dir);
  }
}

std::string write_back_name(const ::testing::TestParamInfo<std::tuple<int, Since>>& info) {
  const std::string name = name_of(window_writers()[static_cast<size_t>(std::get<0>(info.param))].name);
  static const char* const kSince[] = {"with_nothing_changed", "after_Plusk", "after_a_second_window_s_spectrum",
                                       "after_a_second_window_s_FDS_file", "after_another_FDS_file"};
  return name + "_" + kSince[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowWriteBack,
    ::testing::Combine(::testing::Range(0, static_cast<int>(window_writers().size())),
                       ::testing::Values(Since::nothing, Since::plusk, Since::second_window_flux,
                                         Since::second_window_fds, Since::fds_by_another_program)),
    write_back_name);

// A typed writer given the transaction of another file (of another folder, or another spectrum of the same
// folder) refuses, naming the file it was asked to write, and that file keeps every byte; given its own
// transaction it writes (the control that the refusal is the transaction's).
TEST(TypedWriters, RefuseAFileTheirTransactionDoesNotHold) {
  telk::testing::ScratchDir scratch;
  const fs::path a = scratch / "a", b = scratch / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  struct Writer {
    const char* name;
    std::function<Result(const PairRewrite& held, const fs::path& spectrum)> write;
    bool says_why = true;  // the writer returns the refusal's text (SetFitsKeyword has only its status)
  };
  const std::vector<Writer> writers = {
      {"write_keyword",
       [](const PairRewrite& held, const fs::path& s) {
         const fits::KeywordWriteResult r = fits::write_keyword(held, s, "WINKEY", "7", false);
         return r.ok() ? Result::success() : Result::failure(r.message);
       }},
      {"SetFitsKeyword",
       [](const PairRewrite& held, const fs::path& s) {
         uint8_t status = 1;
         int32_t length = 0;
         SetFitsKeyword(held, status, "WINKEY", "7", 0, s, length);
         return status ? Result::success() : Result::failure("status 0");
       },
       false},
      {"WriteMultispecScale",
       [](const PairRewrite& held, const fs::path& s) {
         int32_t header = 2880, pixels = kPixels;
         int16_t orders = kOrders;
         std::string said;
         const bool ok = fits::WriteMultispecScale(held, s, header, pixels, orders, "wtype=multispec", [&](std::string_view t) { said += std::string(t); });
         return ok ? Result::success() : Result::failure(said);
       }},
      {"Write200File",
       [](const PairRewrite& held, const fs::path& s) { return Write200File(held, s, std::string(2880, ' '), {1, 2}); }},
      {"replace_spectrum_and_fds",
       [](const PairRewrite& held, const fs::path& s) {
         return replace_spectrum_and_fds(held, s, s.parent_path() / "a.fds", fds_bytes(3), [&](const fs::path& pending) {
           return write_file_atomically(pending, spectrum_bytes(3, 0.0f));
         });
       }},
      {"WriteSpectrumOrder / SetSpectrumFitsKeyword / SaveWavelengthScale",
       [](const PairRewrite& held, const fs::path& s) {
         SpectrumSlots records;
         int16_t slot = records.append_slot();
         SpectrumLoadContext context;
         std::string said;
         context.show = [&](std::string_view t) { said += std::string(t); };
         if (!LoadFitsSpectrum(records, slot, s, context)) return Result::failure("not loaded: " + said);
         records.record(slot).Flux(1, 1) = 77.0f;
         const auto show = [&](std::string_view t) { said += std::string(t); };
         bool ok = WriteSpectrumOrder(held, s, records, slot, 1, kPixels, show);
         uint8_t status = 1;
         SetSpectrumFitsKeyword(held, status, records, slot, "WINKEY", "7", 0, show);
         ok = ok && status != 0;
         ok = SaveWavelengthScale(held, records, slot, show) && ok;
         return ok ? Result::success() : Result::failure(said);
       }},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    for (const fs::path& other : {b / "s.fits", a / "y.fits"}) {
      SCOPED_TRACE(other.string());
      write_file(a / "x.fits", spectrum_bytes(0, 0.0f));
      write_file(a / "x.fds", fds_bytes(0));
      // The spectrum's header names "a.fds" beside it.
      const fs::path named_fds = other.parent_path() / "a.fds";
      write_file(other, spectrum_bytes(1, 0.0f));
      write_file(fds_name_for(other), fds_bytes(1));
      write_file(named_fds, fds_bytes(1));
      {
        const PairRewrite held(a / "x.fits");
        ASSERT_TRUE(held) << held.problem();
        const Result r = w.write(held, other);
        EXPECT_FALSE(r) << "written under another file's transaction";
        if (w.says_why) {
          EXPECT_NE(r.message().find(other.string() + " not changed: the transaction it was given holds " +
                                   (a / "x.fits").string() + " and its FDS file, not this file"),
                  std::string::npos)
            << r.message();
        }
      }
      EXPECT_EQ(read_file(other), spectrum_bytes(1, 0.0f));
      EXPECT_EQ(read_file(fds_name_for(other)), fds_bytes(1));
      EXPECT_EQ(read_file(named_fds), fds_bytes(1));
      const PairRewrite own(other, named_fds);
      const Result written = w.write(own, other);
      EXPECT_TRUE(written) << "not written under its own transaction: " << written.message();
    }
  }
}

// The largest difference [0.0001 A] between the wavelengths of two records of the pair.
int largest_wavelength_difference(const SpectrumRecord& a, const SpectrumRecord& b) {
  int worst = 0;
  for (int k = 1; k <= kOrders; ++k)
    for (int p = 1; p <= kPixels; ++p)
      worst = std::max(worst, std::abs(a.Wavelength(static_cast<size_t>(p), static_cast<size_t>(k)) -
                                       b.Wavelength(static_cast<size_t>(p), static_cast<size_t>(k))));
  return worst;
}

// The window writers that write back what they read with more of the pair (the shift in the file, the FDS file's
// entries past the spectrum's pixels), each held where it takes the pair while a pair writer makes its whole step
// (TELK-RVSHIFT 30 km/s, further FDS entries of its generation), then let go, 20 trials each. The window's content
// is of the version it loaded, which is no longer the file: under the pair it sees the change and refuses, naming
// the file, and the pair writer's pair stays byte for byte (a window that compared nothing would write its old
// wavelengths over the new pair, or unshift them by a shift they were never read under).
class WindowWriterReadThenWrite : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowWriterReadThenWrite, RefusesWhatAnotherWriterChangedWhileItTookThePair) {
  const std::vector<WindowWriter> writers = window_writers();
  const auto w = std::find_if(writers.begin(), writers.end(), [](const WindowWriter& x) { return x.name == std::string(GetParam()); });
  ASSERT_NE(w, writers.end());
  telk::testing::ScratchDir scratch;
  const fs::path dir = scratch / "pair";
  for (int trial = 1; trial <= kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    fs::create_directories(dir);
    put_first_pair(dir, fds_tail(0));
    SpectrumSlots records;
    const std::optional<int16_t> loaded = load_quietly(records, dir / "a.fits");
    ASSERT_TRUE(loaded);
    const int16_t slot = *loaded;
    if (w->edit) w->edit(records, slot);
    const fs::path said_file = scratch / "said";
    telk::testing::HeldAtFirstExclusiveLock window([&] {
      std::string said;
      const bool done = w->write(records, slot, said);
      write_file(said_file, said);
      return done ? 0 : said.find((dir / "a.fits").string()) != std::string::npos ? 1 : 2;
    });
    TELK_REQUIRE(window.held(), telk::testing::kNoProcessTracing);
    ASSERT_TRUE(pair_writer_step(dir, {true, "30.0"})) << "the pair writer's step";
    const std::string spectrum = read_file(dir / "a.fits"), fds = read_file(dir / "a.fds");
    ASSERT_EQ(window.release(), 1) << read_file(said_file);
    EXPECT_NE(read_file(said_file).find(changed_on_disk_text((dir / "a.fits").string())), std::string::npos)
        << read_file(said_file);
    EXPECT_EQ(read_file(dir / "a.fits"), spectrum) << "the pair writer's spectrum is not as it left it";
    EXPECT_EQ(read_file(dir / "a.fds"), fds) << "the pair writer's FDS file is not as it left it";
    const Files f = files_now(dir);
    EXPECT_EQ(f.spectrum_g, 1);
    EXPECT_EQ(f.fds.substr(4 * static_cast<size_t>(kPixels * kOrders)), fds_tail(1));
    fs::remove_all(dir);
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowWriterReadThenWrite,
                         ::testing::Values("flip all orders with the scale", "save wavelength scale",
                                           "save current wavelengths in FDS",
                                           "store wavelength solution in the FDS file", "global fit"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return name_of(info.param) + "_beside_a_pair_writer";
                         });

// The window's writers of the FDS file ("Save wavelength scale" of a spectrum with its FDS file, "Save current
// Wavelengths in FDS") stopped between their two renames (the window's FDS file in place, the spectrum it goes
// with not yet) while Plusk adds 1 to the spectrum, then let go; 20 trials each. The window holds the pair to its
// last rename, so Plusk waits and adds its 1 to the spectrum the window put in place: Plusk's change and the
// window's wavelengths are both kept, and each program that said it wrote did. (A window write that held no lock
// would have its half-made pair put in place by Plusk, which then says done, and would itself say "not written"
// about wavelengths that stand in the file.)
class WindowFdsWriterStoppedBesidePlusk : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowFdsWriterStoppedBesidePlusk, BothChangesKeptAndEachSaidAsMade) {
  const std::vector<WindowWriter> writers = window_writers();
  const auto w = std::find_if(writers.begin(), writers.end(),
                              [](const WindowWriter& x) { return x.name == std::string(GetParam()); });
  ASSERT_NE(w, writers.end());
  telk::testing::ScratchDir scratch;
  const fs::path dir = scratch / "pair";
  int both = 0;
  for (int trial = 1; trial <= kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    fs::create_directories(dir);
    put_first_pair(dir);
    SpectrumSlots records;
    const std::optional<int16_t> loaded = load_quietly(records, dir / "a.fits");
    ASSERT_TRUE(loaded);
    const int16_t slot = *loaded;
    w->edit(records, slot);
    telk::testing::StalledPairWriter window([&] {
      std::string said;
      return w->write(records, slot, said);
    });
    TELK_REQUIRE(window.stalled(), "the window's write did not come to its stop");
    const fs::path plusk_said = scratch / "plusk";
    const telk::testing::BesideHeld run = telk::testing::run_beside_held(
        [&] {
          const telk::testing::RunResult r =
              telk::testing::run({telk::testing::built_program("Plusk").string(), "1", "a.fits"}, dir, {},
                                 {"TELK_TEST_PAIR_LOCK_WAIT_MS=8000"});
          write_file(plusk_said, r.out + r.err);
          return r.exit_code;
        },
        dir.string(), [&] { return window.release(); });
    const std::string plusk = read_file(plusk_said);
    const Files f = files_now(dir);
    if (run.exit_code == 0) {
      EXPECT_EQ(expect_flux(f, [](int p, int k) { return loaded_value(p, k) + 1.0f; }), "")
          << "Plusk said done, but its change is lost";
    } else {
      EXPECT_NE(plusk.find("a.fits"), std::string::npos) << plusk;
      EXPECT_EQ(expect_flux(f, loaded_value), "") << "Plusk refused, but changed the spectrum";
    }
    if (run.other_done) {
      EXPECT_EQ(f.fds_g, -2) << "the window said written, but its wavelengths are lost";
    } else {
      EXPECT_EQ(f.fds_g, 0) << "the window said not written, but its wavelengths are in the file";
    }
    const ReadSpectrumPair pair(dir / "a.fits");
    EXPECT_TRUE(pair) << pair.problem();
    both += run.exit_code == 0 && run.other_done ? 1 : 0;
    fs::remove_all(dir);
  }
  // Plusk waited for the window each time, then added its 1 on top.
  EXPECT_EQ(both, kTrials);
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowFdsWriterStoppedBesidePlusk,
                         ::testing::Values("save wavelength scale", "save current wavelengths in FDS"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return name_of(info.param); });

// The header editor ("Edit FITS header", Apply&Exit) beside a pair writer held between its renames and beside
// Plusk held at its rename, 20 trials each: the editor opened on the spectrum before the other program started
// waits for the pair at Apply&Exit; it writes its card on top of the other program's change, or refuses naming
// the file where the header it read has changed since (the other program's header is never lost under its rows).
TEST(HeaderEditorBesideAHeldPair, KeepsEveryChangeOrRefusesByName) {
  // The editor's answers: Yes to every question, the messages kept.
  struct Prompts : HeaderEditPrompts {
    std::string said;
    void message(const std::string& text) override { said += text; }
    bool ask_yes_no(const std::string&, const std::string&, bool) override { return true; }
  };
  auto editor = std::make_shared<std::optional<HeaderEditModel>>();
  WindowWriter w{"header editor",
                 [editor](SpectrumSlots& records, int16_t slot) {
                   auto opened = OpenSpectrumHeaderEditor(records, slot, true);
                   if (!opened) return;
                   HeaderEditModel& m = *opened;
                   for (int k = 2; k < m.row_count(); ++k)
                     if (m.row(k).rfind("END", 0) == 0) {
                       m.set_row(k, "EDITKEY =                    7");
                       m.set_row(k + 1, "END");
                       break;
                     }
                   editor->emplace(std::move(*opened));
                 },
                 [editor](SpectrumSlots&, int16_t, std::string& said) {
                   if (!editor->has_value()) return false;
                   Prompts prompts;
                   const bool done = (*editor)->apply(prompts);
                   said = prompts.said;
                   return done;
                 },
                 [](const Files& f) { return f.has_card("EDITKEY =") ? "" : "no EDITKEY card"; }};
  for (const Other other : {Other::PairWriter, Other::Plusk}) {
    SCOPED_TRACE(other == Other::PairWriter ? "beside a pair writer" : "beside Plusk");
    telk::testing::ScratchDir scratch;
    const fs::path dir = scratch / "pair";
    for (int trial = 1; trial <= kTrials; ++trial) {
      SCOPED_TRACE("trial " + std::to_string(trial));
      fs::create_directories(dir);
      editor->reset();
      const Trial t = run_trial(dir, w, other);
      TELK_REQUIRE(t.held, telk::testing::kNoProcessTracing);
      ASSERT_TRUE(editor->has_value()) << "the editor did not open";
      ASSERT_TRUE(t.other_done) << "the other program did not finish its change";
      ASSERT_TRUE(t.window == 0 || t.window == 1) << "the editor's write: " << t.window << " " << t.said;
      const Files f = files_now(dir);
      if (other == Other::PairWriter) {
        EXPECT_EQ(f.spectrum_g, 1) << "the pair writer's change is lost";
      }
      const float added = other == Other::PairWriter ? 1000.0f : 1.0f;
      EXPECT_EQ(expect_flux(f, [&](int p, int k) { return loaded_value(p, k) + added; }), "")
          << "the other program's change is lost";
      if (t.window == 0) {
        EXPECT_EQ(w.kept(f), "") << "the editor said written, but its card is lost";
      }
      const ReadSpectrumPair pair(dir / "a.fits");
      ASSERT_TRUE(pair) << pair.problem();
      EXPECT_EQ(f.fds_g, f.spectrum_g) << "a mixed pair";
      fs::remove_all(dir);
    }
  }
}

// "Save current Wavelengths in FDS" of a spectrum that takes its wavelengths from that FDS file: another program
// changed the shift in the file (TELK-RVSHIFT 0 -> 30 km/s) after the window loaded it. The window's wavelengths
// were read under the old shift: the save refuses, naming the file, and neither file changes; loaded again, the
// window's save goes through and the next load reads its wavelengths again (to the 0.0001 A of the file) under
// the shift now in the file.
TEST(SaveWavelengthsInFds, RefusesAShiftChangedSinceTheLoadAndSavesAfterAReload) {
  telk::testing::ScratchDir dir;
  put_first_pair(dir.path());
  SpectrumSlots records;
  const std::optional<int16_t> first = load_quietly(records, dir / "a.fits");
  ASSERT_TRUE(first);
  const int16_t slot = *first;
  ASSERT_EQ(records.record(slot).StoredRvShift, 0.0);
  {
    const PairRewrite other(dir / "a.fits");
    uint8_t status = 1;
    int32_t length = 0;
    SetFitsKeyword(other, status, "TELK-RVSHIFT", "30.0", 0, dir / "a.fits", length);
    ASSERT_EQ(status, 1);
  }
  const std::string spectrum = read_file(dir / "a.fits"), fds = read_file(dir / "a.fds");
  {
    platform::ScriptedDialogs dialogs;
    DispersionWorkshop ws;
    ws.dialogs = &dialogs;
    std::string said;
    EXPECT_FALSE(SaveWavelengthsInFds(records, slot, ws));
    for (const std::string& t : dialogs.texts()) said += t;
    EXPECT_NE(said.find(changed_on_disk_text((dir / "a.fits").string())), std::string::npos) << said;
    EXPECT_EQ(read_file(dir / "a.fits"), spectrum);
    EXPECT_EQ(read_file(dir / "a.fds"), fds);
  }
  SpectrumSlots shown;
  const std::optional<int16_t> shown_slot = load_quietly(shown, dir / "a.fits");
  ASSERT_TRUE(shown_slot);
  const int16_t loaded = *shown_slot;
  platform::ScriptedDialogs dialogs;
  dialogs.answer(platform::Answer::OK);  // "<file> is created"
  dialogs.answer(platform::Answer::No);  // the header stays
  DispersionWorkshop ws;
  ws.dialogs = &dialogs;
  ASSERT_TRUE(SaveWavelengthsInFds(shown, loaded, ws));
  SpectrumSlots again;
  const std::optional<int16_t> again_slot = load_quietly(again, dir / "a.fits");
  ASSERT_TRUE(again_slot);
  const int16_t reloaded = *again_slot;
  ASSERT_EQ(again.record(reloaded).StoredRvShift, 30.0);
  EXPECT_LE(largest_wavelength_difference(again.record(reloaded), shown.record(loaded)), 1) << "in 0.0001 A";
}

// Two loads of one BITPIX 32 spectrum at once, 20 times: the file is converted once (its ".old" copy is the
// original), and both loads read the exact flux (BZERO + BSCALE x the stored integers).
TEST(BitpixThirtyTwo, TwoLoadsAtOnceConvertOnceAndReadTheExactFlux) {
  telk::testing::ScratchDir dir;
  const fs::path path = dir / "i32.fits";
  std::string image = telk::testing::header({telk::testing::value_card("SIMPLE", "T"),
                                             telk::testing::value_card("BITPIX", "32"),
                                             telk::testing::value_card("NAXIS", "2"),
                                             telk::testing::value_card("NAXIS1", std::to_string(kPixels)),
                                             telk::testing::value_card("NAXIS2", std::to_string(kOrders)),
                                             telk::testing::value_card("BZERO", "4"),
                                             telk::testing::value_card("BSCALE", "1")});
  for (int k = 1; k <= kOrders; ++k)
    for (int p = 1; p <= kPixels; ++p) telk::testing::put32(image, static_cast<uint32_t>(p + 1000 * k), true);
  image.resize((image.size() + 2879) / 2880 * 2880, '\0');
  for (int trial = 1; trial <= kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    write_file(path, image);
    fs::remove(path.string() + ".old");
    std::vector<pid_t> loads;
    for (int n = 0; n < 2; ++n) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        SpectrumSlots records;
        int16_t slot = records.append_slot();
        SpectrumLoadContext context;
        int notices = 0;
        context.show = [&](std::string_view t) { notices += t.find("converted") != std::string_view::npos; };
        if (!LoadFitsSpectrum(records, slot, path, context)) ::_exit(3);
        const SpectrumRecord& r = records.record(slot);
        for (int k = 1; k <= kOrders; ++k)
          for (int p = 1; p <= kPixels; ++p)
            if (r.Flux(static_cast<size_t>(p), static_cast<size_t>(k)) != static_cast<float>(p + 1000 * k + 4))
              ::_exit(4);
        ::_exit(notices);  // 1: this load converted the file
      }
      loads.push_back(pid);
    }
    int conversions = 0;
    for (pid_t pid : loads) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_LE(WEXITSTATUS(status), 1) << (WEXITSTATUS(status) == 4 ? "a load read a wrong flux" : "a load failed");
      conversions += WEXITSTATUS(status);
    }
    EXPECT_EQ(conversions, 1);
    EXPECT_EQ(read_file(path.string() + ".old"), image);
    const fits::HeaderCards h = fits::read_header(path);
    EXPECT_EQ(h.number("BITPIX").value_or(0), -32);
  }
}

}  // namespace
}  // namespace telk::specbench
