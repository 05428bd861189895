// Header summary of group files, concatenation of two spectra (IRAF reads the joined scale back), marks files and
// the conversion of .200 spectra to FITS (IRAF reproduces the FDS wavelengths; astropy reads the data), and two
// joins whose inputs and outputs cross two folders.
#include "specbench/files/group_files.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "common/fits_header.hpp"
#include "common/multispec_wcs.hpp"
#include "common/spectrum_pair.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/convert200.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/dispersion_fit.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/fixed_clock.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::get_float;
using telk::testing::header;
using telk::testing::put_float;
using telk::testing::read_file;
using telk::testing::value_card;
using telk::testing::write_file;

std::tm clock_2024_06_01() { return telk::testing::calendar_time(2024, 6, 1); }

double wave_a(int order, int pixel) { return 4000.0 + 60.0 * order + 0.05 * pixel + 1e-6 * pixel * pixel; }
double wave_b(int order, int pixel) { return 6000.0 + 80.0 * order + 0.07 * pixel - 2e-6 * pixel * pixel; }

class Group : public ::testing::Test {
 protected:
  telk::testing::ScratchDir dir;

  // A -32 spectrum of `orders` x `pixels` (value = 1000 x order + pixel) with extra cards.
  std::filesystem::path spectrum(const std::string& name, int pixels, int orders,
                                 const std::vector<std::string>& extra = {}, int bitpix = -32) {
    std::vector<std::string> cards = {value_card("SIMPLE", "T"), value_card("BITPIX", std::to_string(bitpix)),
                                      value_card("NAXIS", "2"), value_card("NAXIS1", std::to_string(pixels)),
                                      value_card("NAXIS2", std::to_string(orders)), "OBJECT  = 'HD 1234'",
                                      value_card("LTV1", "0."), value_card("LTM1_1", "1.")};
    cards.insert(cards.end(), extra.begin(), extra.end());
    std::string bytes = header(cards);
    for (int o = 1; o <= orders; ++o)
      for (int p = 1; p <= pixels; ++p) {
        if (bitpix == 16)
          telk::testing::put16(bytes, static_cast<int16_t>(o * 100 + p));
        else
          put_float(bytes, static_cast<float>(o * 1000 + p));
      }
    bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
    write_file(dir / name, bytes);
    return dir / name;
  }

  // Gives a spectrum a multispec scale fitted to wave(order, pixel).
  template <typename F>
  void give_multispec(const std::filesystem::path& path, int pixels, int orders, F wave) {
    std::string text = "wtype=multispec";
    std::vector<double> x(pixels), y(pixels), w(pixels);
    for (int o = 1; o <= orders; ++o) {
      for (int p = 1; p <= pixels; ++p) x[p - 1] = p, y[p - 1] = wave(o, p);
      int16_t degree = 4;
      std::string spec;
      ASSERT_TRUE(FitDispersionPolynomial(x, y, pixels, w, degree, spec, static_cast<int16_t>(o)));
      text += spec;
    }
    int32_t hb = 0, px = 0;
    int16_t ord = 0;
    ASSERT_TRUE(fits::WriteMultispecWcs(telk::PairRewrite(path), path, hb, px, ord, {}, clock_2024_06_01));
    bool ok = true;
    fits::WriteWat2Cards(telk::PairRewrite(path), ok, path, hb, text);
    ASSERT_TRUE(ok);
  }

  template <typename F>
  std::string fds_bytes(int pixels, int orders, F wave) {
    std::string b;
    for (int o = 1; o <= orders; ++o)
      for (int p = 1; p <= pixels; ++p) telk::testing::put32(b, static_cast<uint32_t>(std::lround(wave(o, p) * 1e4)), false);
    return b;
  }

  // IRAF's world coordinates of the pixels of each order asked (listpix).
  std::vector<std::vector<double>> iraf_world(const std::string& image, const std::vector<int>& orders) {
    std::string script = "noao\nonedspec\n";
    for (int o : orders)
      script += "listpix " + image + "[*," + std::to_string(o) + "] wcs=world formats=\"%.12g\" > w" +
                std::to_string(o) + ".txt\n";
    auto r = telk::testing::run_iraf(script, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::vector<double>> out;
    for (int o : orders) {
      std::istringstream lines(read_file(dir / ("w" + std::to_string(o) + ".txt")));
      std::vector<double> v;
      for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        double d = 0;
        if (words >> d) v.push_back(d);
      }
      std::filesystem::remove(dir / ("w" + std::to_string(o) + ".txt"));
      out.push_back(v);
    }
    return out;
  }
};

TEST_F(Group, SummaryWithoutExptimeKeepsTheCallersValues) {
  const auto path = spectrum("a.fits", 10, 3, {value_card("DATAMIN", "5")});
  GroupHeaderSummary s;
  s.exptime = 77;
  s.datamin = -4;
  s.hjd_obs = 9;
  std::string bytes = read_file(path);
  bytes.replace(bytes.find("OBJECT  = 'HD 1234'"), 19, "OBJECT  = '  '     ");
  write_file(path, bytes);
  ReadGroupHeaderSummary(s, path);
  EXPECT_EQ(s.valid, 1);
  EXPECT_EQ(s.header_length, 2880);
  EXPECT_EQ(s.naxis1, 10);
  EXPECT_EQ(s.naxis2, 3);
  EXPECT_EQ(s.naxis3, 1);
  EXPECT_EQ(s.bitpix, -32);
  EXPECT_EQ(s.object, "NoName");
  EXPECT_EQ(s.bscale, 1.0);
  EXPECT_EQ(s.exptime, 77);
  EXPECT_EQ(s.datamin, -4);
  EXPECT_EQ(s.hjd_obs, 9);

  const auto full = spectrum("b.fits", 10, 3,
                             {value_card("EXPTIME", "600"), value_card("DATAMAX", "4e4"), value_card("BSCALE", "0"),
                              "TELK-HJD-OBS= 2459000.5", "TELK-HELIOCORRECTION= -12.5"});
  GroupHeaderSummary t;
  ReadGroupHeaderSummary(t, full);
  EXPECT_EQ(t.object, "HD 1234");
  EXPECT_EQ(t.exptime, 600);
  EXPECT_EQ(t.datamax, 4e4);
  EXPECT_EQ(t.bscale, 1.0);
  EXPECT_EQ(t.hjd_obs, 2459000.5);
  EXPECT_EQ(t.helio_correction, -12.5);
  // telk20t reads neither EXPTIME nor the two TELK- values.
  GroupHeaderSummary classic;
  ReadGroupHeaderSummary(classic, full, Edition::Classic);
  EXPECT_EQ(classic.valid, 1);
  EXPECT_EQ(classic.datamax, 4e4);
  EXPECT_EQ(classic.exptime, 0);
  EXPECT_EQ(classic.hjd_obs, 0);
  EXPECT_EQ(classic.helio_correction, 0);

  write_file(dir / "t.txt", "not a fits file at all");
  GroupHeaderSummary u;
  u.header_length = 99;
  ReadGroupHeaderSummary(u, dir / "t.txt");
  EXPECT_EQ(u.valid, 0);
  EXPECT_EQ(u.header_length, 0);
}

TEST_F(Group, ConcatenationOfMultispecSpectraKeepsEveryWavelength) {
  TELK_REQUIRE_PEER("irafcl");
  const int P = 40;
  const auto a = spectrum("a.fits", P, 31);
  const auto b = spectrum("b.fits", P, 20);
  give_multispec(a, P, 31, wave_a);
  give_multispec(b, P, 20, wave_b);
  const std::string a_before = read_file(a), b_before = read_file(b);
  ASSERT_TRUE(ConcatenateFitsSpectra(a, b, dir / "ab.fits").ok());
  EXPECT_EQ(read_file(a), a_before);
  EXPECT_EQ(read_file(b), b_before);
  const std::string out = read_file(dir / "ab.fits");
  EXPECT_EQ(out.size() % 2880, 0u);
  const fits::HeaderCards h = fits::read_header(dir / "ab.fits");
  EXPECT_EQ(h.number("NAXIS2"), 51.0);
  EXPECT_EQ(h.number("BITPIX"), -32.0);
  const std::string joined = fits::JoinWat2Cards(dir / "ab.fits", static_cast<int32_t>(h.header_length()), 51, 0);
  EXPECT_NE(joined.find(" spec51 = "), std::string::npos);
  EXPECT_EQ(joined.find(" spec52 = "), std::string::npos);
  // Data: order 31 of a, then order 1 of b.
  const size_t H = static_cast<size_t>(h.header_length());
  EXPECT_EQ(get_float(out, H + 4 * (30 * P + 4)), 31005.0f);
  EXPECT_EQ(get_float(out, H + 4 * (31 * P + 4)), 1005.0f);

  const auto in_a = iraf_world("a.fits", {1, 17, 31});
  const auto in_b = iraf_world("b.fits", {1, 20});
  const auto joined_w = iraf_world("ab.fits", {1, 17, 31, 32, 51});
  ASSERT_EQ(joined_w.size(), 5u);
  const std::vector<const std::vector<double>*> expected = {&in_a[0], &in_a[1], &in_a[2], &in_b[0], &in_b[1]};
  for (size_t k = 0; k < 5; ++k) {
    ASSERT_EQ(joined_w[k].size(), static_cast<size_t>(P)) << k;
    ASSERT_EQ(expected[k]->size(), static_cast<size_t>(P)) << k;
    for (int p = 0; p < P; ++p) EXPECT_NEAR(joined_w[k][p], (*expected[k])[p], 1e-6) << "order " << k << " pixel " << p;
  }
  // And those are the wavelengths the scales were fitted to.
  EXPECT_NEAR(joined_w[3][9], wave_b(1, 10), 1e-3);
}

TEST_F(Group, ConcatenationMergesFdsFilesAndMayReplaceItsInput) {
  const int P = 8;
  const auto a = spectrum("a.fits", P, 31, {"TELK-FDS-FILE= 'a.fds'"});
  const auto b = spectrum("b.fits", P, 20, {"TELK-FDS-FILE= '../elsewhere/b.fds'"});
  write_file(dir / "a.fds", fds_bytes(P, 31, wave_a));
  write_file(dir / "b.fds", fds_bytes(P, 20, wave_b));
  const std::string b_before = read_file(b);
  ASSERT_TRUE(ConcatenateFitsSpectra(a, b, a).ok());  // the output replaces its first input
  EXPECT_EQ(read_file(b), b_before);
  EXPECT_EQ(read_file(dir / "a.fds"), fds_bytes(P, 31, wave_a) + fds_bytes(P, 20, wave_b));
  const fits::HeaderCards h = fits::read_header(a);
  EXPECT_EQ(h.quoted("TELK-FDS-FILE"), "a.fds");
  EXPECT_EQ(h.number("NAXIS2"), 51.0);
  EXPECT_EQ(h.find("WAT2_001"), 0);
  const std::string out = read_file(a);
  EXPECT_EQ(out.size(), 2880u + (51u * P * 4 + 2879) / 2880 * 2880);
  EXPECT_EQ(get_float(out, 2880 + 4 * (50 * P)), 20001.0f);
  // No stray temporary files.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".telk"), std::string::npos) << e.path();
}

// The renames seen in a folder while it is watched: each name that arrived with the name it left.
class RenamesSeen {
 public:
  explicit RenamesSeen(const std::filesystem::path& folder) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_FROM | IN_MOVED_TO);
  }
  ~RenamesSeen() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool watching() const { return fd_ >= 0; }
  // Every rename within the folder so far, "from -> to", in order.
  std::vector<std::string> renames() {
    std::map<uint32_t, std::string> left;
    alignas(inotify_event) char buffer[65536];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
      for (char* at = buffer; at < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(at);
        const std::string name = e->len ? std::string(e->name) : std::string();
        if (e->mask & IN_MOVED_FROM) left[e->cookie] = name;
        if ((e->mask & IN_MOVED_TO) && left.count(e->cookie)) seen_.push_back(left[e->cookie] + " -> " + name);
        at += sizeof(inotify_event) + e->len;
      }
    return seen_;
  }

 private:
  int fd_ = -1;
  std::vector<std::string> seen_;
};

// The joined file is made once: the working file the join builds beside the output is the file that lands on it
// (renamed, not read back and written again under another temporary name).
TEST_F(Group, ConcatenationWithoutFdsFilesPutsItsOwnWorkingFileInPlace) {
  const int P = 8;
  const auto a = spectrum("a.fits", P, 3);
  const auto b = spectrum("b.fits", P, 2);
  RenamesSeen seen(dir.path());
  ASSERT_TRUE(seen.watching());
  ASSERT_TRUE(ConcatenateFitsSpectra(a, b, dir / "ab.fits").ok());
  std::vector<std::string> landing;
  for (const std::string& r : seen.renames())
    if (r.ends_with(" -> ab.fits")) landing.push_back(r);
  EXPECT_EQ(landing, std::vector<std::string>{".ab.fits.telk-join -> ab.fits"});
  EXPECT_EQ(fits::read_header(dir / "ab.fits").number("NAXIS2"), 5.0);
  EXPECT_EQ(get_float(read_file(dir / "ab.fits"), 2880 + 4 * (3 * P)), 1001.0f);
}

TEST_F(Group, ConcatenationRefusesWhatItCannotJoin) {
  const auto a = spectrum("a.fits", 8, 3);
  const auto b16 = spectrum("b16.fits", 8, 2, {value_card("BZERO", "32768"), value_card("BSCALE", "2")}, 16);
  struct Case {
    const char* name;
    std::filesystem::path second;
    const char* needle;
  } cases[] = {
      {"BITPIX 8", spectrum("b8.fits", 8, 2, {}, 8), "BITPIX=8"},
      {"other width", spectrum("w.fits", 9, 2), "NAXIS1=9"},
      {"other scaling", spectrum("s.fits", 8, 2, {value_card("BZERO", "10")}), "BSCALE/BZERO"},
      {"mixed scale forms", spectrum("f.fits", 8, 2, {"TELK-FDS-FILE= 'f.fds'"}), "different kinds"},
      {"missing file", dir / "none.fits", "not a valid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = ConcatenateFitsSpectra(a, c.second, dir / "out.fits");
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.message().find(c.needle), std::string::npos) << r.message();
    EXPECT_FALSE(std::filesystem::exists(dir / "out.fits"));
  }
  // BITPIX 16 joins, its values converted with its own BSCALE and BZERO.
  ASSERT_TRUE(ConcatenateFitsSpectra(a, b16, dir / "out.fits").ok());
  const std::string out = read_file(dir / "out.fits");
  EXPECT_EQ(get_float(out, 2880 + 4 * (3 * 8 + 2)), 32768.0f + 2.0f * 103.0f);
  EXPECT_EQ(get_float(out, 2880 + 4 * 2), 1003.0f);
}

TEST_F(Group, MarksFileUpdatesOneOrderInPlace) {
  SpectrumSlots slots;
  const int16_t slot = slots.append_slot();
  slots.record(slot).OrderCount = 5;
  const auto path = dir / "Star.DCM";
  const std::vector<float> x = {10.5f, 20.5f, 30.5f}, y = {1.f, 2.f, 3.f};
  ASSERT_TRUE(WriteOrderMarksFile(path, slots, slot, 2, 3.0f, x, y).ok());
  EXPECT_TRUE(std::filesystem::exists(path));  // the name keeps its case
  std::string b = read_file(path);
  ASSERT_EQ(b.size(), 120u);
  auto le_float = [&](size_t at) { return get_float(b, at, false); };
  EXPECT_EQ(b.substr(0, 4), std::string("\5\0\0\0", 4));
  for (int q = 1; q <= 5; ++q) EXPECT_EQ(le_float(4 + 4 * (q - 1)), q == 2 ? 3.0f : 0.0f) << q;
  EXPECT_EQ(le_float(112), 30.5f);
  EXPECT_EQ(le_float(116), 3.0f);
  ASSERT_TRUE(WriteOrderMarksFile(path, slots, slot, 2, 1.0f, std::vector<float>{7.f}, std::vector<float>{8.f}).ok());
  b = read_file(path);
  ASSERT_EQ(b.size(), 120u);
  EXPECT_EQ(le_float(8), 1.0f);
  EXPECT_EQ(le_float(4 + 20 + 8), 7.0f);
  EXPECT_EQ(le_float(112), 30.5f);  // the old third pair stays, unread
  // A mark count that is no count (NaN) or more than the values given (huge, infinite) writes nothing.
  const std::string before = read_file(path);
  struct Bad {
    float count;
    const char* message;
  };
  const char* const fewer = ": fewer mark values than the mark count";
  for (Bad c : {Bad{std::nanf(""), ": the mark count is not a number"}, Bad{1e30f, fewer}, Bad{INFINITY, fewer},
                Bad{4.0f, fewer}}) {
    const Result r = WriteOrderMarksFile(path, slots, slot, 2, c.count, x, y);
    EXPECT_FALSE(r.ok()) << c.count;
    EXPECT_EQ(r.message(), path.string() + c.message);
  }
  EXPECT_EQ(read_file(path), before);

  // Line marks: decimal commas, text lines skipped.
  std::vector<std::string> shown;
  auto sink = [&](std::string_view t) { shown.emplace_back(t); };
  write_file(dir / "m.lin", "5895,92 NaD2\r\nsodium\n5889.95\n-3\n");
  slots.record(slot).LineMarksPath = (dir / "m.lin").string();
  ASSERT_TRUE(LoadLineMarksFile(slots, slot, sink));
  EXPECT_EQ(slots.record(slot).LineMarks, (std::vector<float>{5889.95f, 5895.92f}));
  write_file(dir / "t.lin", "abc\ndef 5\n");
  slots.record(slot).LineMarksPath = (dir / "t.lin").string();
  EXPECT_FALSE(LoadLineMarksFile(slots, slot, sink));
  EXPECT_EQ(shown, std::vector<std::string>{"File access error"});
  EXPECT_TRUE(slots.record(slot).LineMarksPath.empty());
  EXPECT_TRUE(slots.record(slot).LineMarks.empty());

  // A number no 32-bit mark holds (1e-320 and 1e-39 would become marks at 0 or lose their digits, 1e39 an
  // infinite mark) is refused with its line; the smallest and largest that a mark holds are kept.
  shown.clear();
  write_file(dir / "u.lin", "5889.95\n1e-320 tiny\r\n1E-39\n1.2e-38\n 1e39\n3.4e38\n");
  slots.record(slot).LineMarksPath = (dir / "u.lin").string();
  ASSERT_TRUE(LoadLineMarksFile(slots, slot, sink));
  EXPECT_EQ(slots.record(slot).LineMarks, (std::vector<float>{1.2e-38f, 5889.95f, 3.4e38f}));
  EXPECT_EQ(shown, std::vector<std::string>{(dir / "u.lin").string() +
                                            ": 3 line(s) refused, their wavelength is beyond what a mark holds "
                                            "(1.2e-38 to 3.4e+38 A):\r\nline 2: 1e-320 tiny\r\nline 3: 1E-39\r\n"
                                            "line 5: 1e39"});
  // Nothing else in the file: refused as a file without wavelengths.
  shown.clear();
  write_file(dir / "z.lin", "1e-320\n");
  slots.record(slot).LineMarksPath = (dir / "z.lin").string();
  EXPECT_FALSE(LoadLineMarksFile(slots, slot, sink));
  EXPECT_EQ(shown, (std::vector<std::string>{(dir / "z.lin").string() +
                                                 ": 1 line(s) refused, their wavelength is beyond what a mark holds "
                                                 "(1.2e-38 to 3.4e+38 A):\r\nline 1: 1e-320",
                                             "File access error"}));
  EXPECT_TRUE(slots.record(slot).LineMarks.empty());
}

TEST_F(Group, FirstMatchingEntryOfAFolder) {
  std::filesystem::create_directories(dir / "sub.fits");
  write_file(dir / "b.FITS", "");
  write_file(dir / "c.txt", "");
  std::string result = "unchanged";
  FindFirstMatchingEntry(dir / "none", "*.fits", result);
  EXPECT_EQ(result, "unchanged");
  FindFirstMatchingEntry(dir.path(), "*.zzz", result);
  EXPECT_EQ(result, "unchanged");
  FindFirstMatchingEntry(dir.path(), "*.fits", result);  // folders count, letter case does not
  EXPECT_EQ(result, (dir / "b.FITS").string());
  FindFirstMatchingEntry(dir.path(), "s*", result);
  EXPECT_EQ(result, (dir / "sub.fits").string());
}

// A .200 file: header cards, then little-endian 32-bit integers.
std::filesystem::path write200(const std::filesystem::path& path, int pixels, int orders, int32_t base = 123456) {
  std::string b = header({value_card("SIMPLE", "T"), value_card("BITPIX", "32"), value_card("NAXIS", "2"),
                          value_card("NAXIS1", std::to_string(pixels)), value_card("NAXIS2", std::to_string(orders)),
                          value_card("BZERO", "0."), value_card("BSCALE", "1."), "OBJECT  = 'VEGA'"});
  for (int o = 1; o <= orders; ++o)
    for (int p = 1; p <= pixels; ++p) telk::testing::put32(b, static_cast<uint32_t>(base + 1000 * o + p - 50), false);
  write_file(path, b);
  return path;
}

TEST_F(Group, Convert200WithoutFdsNamesAndConvertsTheData) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  write200(dir / "star.200", 60, 3);
  write_file(dir / "star.fits", "x");  // a non-empty file of the first name
  write_file(dir / "star.fits.fits", "");  // an empty one is overwritten
  platform::ScriptedDialogs dialogs;
  Convert200Context ctx{&dialogs, {}, clock_2024_06_01};
  const Convert200Outcome out = Convert200ToFits(dir / "star.200", {}, 60, 3, ctx);
  ASSERT_EQ(out.status, Convert200Outcome::Status::Done) << out.message;
  EXPECT_EQ(out.fits_path, dir / "star.fits.fits");
  EXPECT_EQ(read_file(dir / "star.fits"), "x");
  EXPECT_TRUE(std::filesystem::exists(dir / "star.200"));
  EXPECT_TRUE(dialogs.records().empty());
  const std::string fitsname = out.fits_path.string();
  auto r = telk::testing::run_python(
      "import sys\nfrom astropy.io import fits\n"
      "h = fits.open(sys.argv[1], do_not_scale_image_data=True)\n"
      "d = h[0].data\nprint(h[0].header['BITPIX'], h[0].header['OBJECT'], d.dtype.str, d.shape)\n"
      "print(repr(float(d[0,0])), repr(float(d[2,59])))\n",
      {fitsname});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "-32 VEGA >f4 (3, 60)\n124407.0 126466.0\n");
}

TEST_F(Group, Convert200FitsTheFdsAndIrafReproducesIt) {
  TELK_REQUIRE_PEER("irafcl");
  const int P = 60, R = 3;
  write200(dir / "star.200", P, R);
  // A wavelength scale of degree 3: fits at the first try.
  auto wave = [](int o, int p) { return 5000.0 + 40.0 * o + 0.031 * p + 3e-6 * p * p - 1e-9 * p * p * p; };
  write_file(dir / "star.fds", fds_bytes(P, R, wave));
  platform::ScriptedDialogs dialogs;
  dialogs.answer_choice(2);  // keep the .200 file
  std::vector<std::string> labels;
  Convert200Context ctx{&dialogs, [&](const std::string& t) { labels.push_back(t); }, clock_2024_06_01};
  const Convert200Outcome out = Convert200ToFits(dir / "star.200", dir / "star.fds", P, R, ctx);
  ASSERT_EQ(out.status, Convert200Outcome::Status::Done) << out.message;
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Selected 200 file successfully converted to FITS. Remove the 200 file?"});
  EXPECT_FALSE(std::filesystem::exists(dir / "star.fits.log"));
  EXPECT_TRUE(std::filesystem::exists(dir / "star.200"));
  EXPECT_EQ(labels.front(), "WAIT!  Do wavelength fit - trying polydeg= 5");
  EXPECT_EQ(labels.back(), "Done!");
  const auto w = iraf_world("star.fits", {1, 2, 3});
  for (int o = 1; o <= R; ++o) {
    ASSERT_EQ(w[o - 1].size(), static_cast<size_t>(P));
    for (int p = 1; p <= P; ++p)
      EXPECT_NEAR(w[o - 1][p - 1], std::lround(wave(o, p) * 1e4) / 1e4, 0.001) << o << " " << p;
  }
}

TEST_F(Group, Convert200FdsProblems) {
  const int P = 30, R = 2;
  write200(dir / "star.200", P, R);
  platform::ScriptedDialogs dialogs;
  Convert200Context ctx{&dialogs, {}, clock_2024_06_01};
  // A short FDS file: "Try another FDS file" writes nothing.
  write_file(dir / "bad.fds", "1234");
  dialogs.answer_choice(1);
  Convert200Outcome out = Convert200ToFits(dir / "star.200", dir / "bad.fds", P, R, ctx);
  EXPECT_EQ(out.status, Convert200Outcome::Status::RetryFds);
  EXPECT_FALSE(std::filesystem::exists(dir / "star.fits"));
  EXPECT_EQ(dialogs.texts().back(), (dir / "bad.fds").string() + " is incorrect FDS file");

  // A noisy scale that no degree fits: at degree 10 "Use TELK-FDS-FILE keyword" copies an FDS file of another
  // folder beside the FITS file and names it bare.
  std::filesystem::create_directories(dir / "cal");
  auto noisy = [](int o, int p) { return 5000.0 + o + 0.03 * p + ((p * 7919) % 13) * 0.004; };
  write_file(dir / "cal" / "n.fds", fds_bytes(P, R, noisy));
  dialogs.clear();
  dialogs.answer_choice(4);
  out = Convert200ToFits(dir / "star.200", dir / "cal" / "n.fds", P, R, ctx);
  ASSERT_EQ(out.status, Convert200Outcome::Status::Done) << out.message;
  ASSERT_EQ(dialogs.texts().size(), 1u);
  EXPECT_EQ(dialogs.texts()[0], "Wavelength solution problem: Pdeg=10 is not enough. See " + (dir / "star.fits").string() +
                                    ".log file");
  EXPECT_EQ(read_file(dir / "n.fds"), read_file(dir / "cal" / "n.fds"));
  const fits::HeaderCards h = fits::read_header(dir / "star.fits");
  EXPECT_EQ(h.quoted("TELK-FDS-FILE"), "n.fds");
  EXPECT_EQ(h.find("WAT2_001"), 0);
  EXPECT_EQ(h.number("BITPIX"), -32.0);
  EXPECT_EQ(read_file(dir / "star.fits").size() % 2880, 0u);
  // The log names the pixels, CR LF ended.
  const std::string log = read_file(dir / "star.fits.log");
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
  EXPECT_EQ(log.substr(0, 4), " 1  ");
}

// Whether process `pid` holds a lock of a file or folder now (a line of /proc/locks naming it, not one of a lock
// it waits for): the folder it holds, or the turnstile where it waits for one.
bool joins_crossed_holds_a_lock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream words(line);
    std::string number, kind, advisory, mode, who;
    words >> number >> kind;
    if (kind == "->") continue;
    words >> advisory >> mode >> who;
    if (who == std::to_string(pid)) return true;
  }
  return false;
}

// A child process that runs `work` (exit 0 when it says true), with the pair locks' wait set to 15 s (far longer
// than the trial's steps take): two joins that each held one folder and waited for the other would end with one of
// them refusing.
pid_t joins_crossed_child(const std::function<bool()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("TELK_TEST_PAIR_LOCK_WAIT_MS", "15000", 1);
    ::_exit(work() ? 0 : 1);
  }
  return pid;
}

// Waits until `pid` holds a lock, at most `seconds`: whether it does.
bool joins_crossed_wait_for_lock(pid_t pid, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!joins_crossed_holds_a_lock(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::usleep(2000);
  }
  return true;
}

int joins_crossed_exit_code(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A third program holds d1 while the first join (into d2) starts and the second (into d1) comes to wait for d1;
// then it lets go. Before, the first join held d2 (its output's folder) and waited to read d1 while the second,
// let in first, held d1 and waited to read d2: each waited for the other until the first refused. Now each takes
// both folders in one order, so one waits for the other.
TEST(JoinsCrossed, TwoJoinsCrossingTwoFoldersBothFinish) {
  ASSERT_TRUE(std::ifstream("/proc/locks").good());
  telk::testing::ScratchDir dir;
  std::filesystem::create_directory(dir / "d1");
  std::filesystem::create_directory(dir / "d2");
  const auto spectrum = [](float v) {
    return telk::testing::float_image(40, 2, [v](int p, int k) { return v + static_cast<float>(p + 100 * k); });
  };
  telk::testing::write_file(dir / "d1" / "a.fits", spectrum(0));
  telk::testing::write_file(dir / "d1" / "b.fits", spectrum(1000));
  telk::testing::write_file(dir / "d2" / "c.fits", spectrum(2000));
  telk::testing::write_file(dir / "d2" / "e.fits", spectrum(3000));
  // The third program: holds d1 until its stop file goes.
  const std::filesystem::path stop = dir / "stop";
  telk::testing::write_file(stop, "");
  const pid_t holder = joins_crossed_child([&] {
    const PairRewrite held(dir / "d1" / "x.fits");
    telk::testing::write_file(dir / "holding", "");
    while (std::filesystem::exists(stop)) ::usleep(1000);
    return static_cast<bool>(held);
  });
  const auto holding = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(dir / "holding") && std::chrono::steady_clock::now() < holding) ::usleep(1000);
  ASSERT_TRUE(std::filesystem::exists(dir / "holding"));
  const pid_t first = joins_crossed_child(
      [&] { return ConcatenateFitsSpectra(dir / "d1" / "a.fits", dir / "d1" / "b.fits", dir / "d2" / "o.fits").ok(); });
  // The first join holds a folder (d2), or waits for d1 at its turnstile.
  EXPECT_TRUE(joins_crossed_wait_for_lock(first, 10)) << "the first join neither holds nor waits";
  const pid_t second = joins_crossed_child(
      [&] { return ConcatenateFitsSpectra(dir / "d2" / "c.fits", dir / "d2" / "e.fits", dir / "d1" / "p.fits").ok(); });
  // The second join waits for d1 at its turnstile, unless the first waits there already (then it waits behind it,
  // holding nothing to see); 3 s at most.
  joins_crossed_wait_for_lock(second, 3);
  std::filesystem::remove(stop);
  EXPECT_EQ(joins_crossed_exit_code(holder), 0);
  EXPECT_EQ(joins_crossed_exit_code(first), 0) << "the first join refused";
  EXPECT_EQ(joins_crossed_exit_code(second), 0) << "the second join refused";
  // Each output holds both its inputs' orders.
  for (const auto& [output, first_value] :
       {std::pair{dir / "d2" / "o.fits", 0.0f}, std::pair{dir / "d1" / "p.fits", 2000.0f}}) {
    SCOPED_TRACE(output.string());
    ASSERT_TRUE(std::filesystem::exists(output));
    const std::string bytes = telk::testing::read_file(output);
    ASSERT_GE(bytes.size(), 2880u + 4u * 40u * 4u);
    EXPECT_EQ(telk::testing::get_float(bytes, 2880), first_value + 101.0f);
    EXPECT_EQ(telk::testing::get_float(bytes, 2880 + 4 * 40 * 2), first_value + 1000.0f + 101.0f);
  }
}

}  // namespace
}  // namespace telk::specbench
