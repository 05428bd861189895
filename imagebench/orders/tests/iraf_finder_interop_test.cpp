// The automatic order finder against IRAF on a frame of many orders: IRAF's mkechelle makes the frame, apall finds
// and traces its orders, and our finder does the same from the FITS file as the workbench loads it (the frame
// transposed to DISPAXIS 1 and read as it is, and the frame as made, read with the rotate flag). The two must find
// the same orders at the same places, and apall must extract through our database what it extracts through its own
// traced apertures cut to our limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/image/fits_image_load.hpp"
#include "imagebench/orders/mask_file_reader.hpp"
#include "imagebench/orders/order_finder.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "iraf_peer_helpers.hpp"
#include "recording_view.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orders {
namespace {

using telk::testing::read_file;
using telk::testing::run_iraf;
using telk::testing::ScratchDir;
using telk::testing::write_file;

#if TELK_ORDERS_HAVE_LIBRARY_READER

// mkechelle's frame: 340 columns across the dispersion and 512 lines along it hold 14 whole orders 21 to 26
// rows apart (the orders beyond them fall off the frame); the orders are 5 pixels wide, as wide as the aperture
// half-width Ycut_pm the finder traces with.
constexpr int kAcross = 340;
constexpr int kAlong = 512;
const char* kMakeFrames =
    "noao\nartdata\n"
    "mkechelle (\"ech\", ncols=340, nlines=512, norders=18, width=5., make=yes, list=no, comments=no)\n"
    "imtranspose (\"ech\", \"echt\")\n"
    "hedit (\"echt\", \"DISPAXIS\", \"1\", add=yes, verify=no, update=yes, show=no)\n";

struct Layout {
  const char* image;  // the frame our finder reads and writes the database of
  const char* copy;   // the same pixels under another name, for IRAF's own database
  bool rotated;       // the workbench loads it with the rotate flag (dispersion along the file's second axis)
};
const Layout kLayouts[] = {{"echt", "irft", false}, {"ech", "irf", true}};

// One aperture record of an IRAF database as text, split into its lines.
using Record = std::vector<std::string>;
std::vector<Record> records_of(const std::string& text) {
  std::vector<Record> records;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("begin", 0) == 0) records.emplace_back();
    if (!records.empty()) records.back().push_back(line);
  }
  return records;
}
std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}
// The cross-dispersion entry of a record's "low" or "high" line: the first of the pair on a frame dispersed along
// its second axis, the second one otherwise.
std::string& cross_entry(std::vector<std::string>& words, bool rotated) { return words[rotated ? 1 : 2]; }

class IrafFinder : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    TELK_REQUIRE_PEER("irafcl");
    TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");
  }
  ScratchDir dir;
};

TEST_P(IrafFinder, FindsTheOrdersApallFindsAndApallExtractsThroughOurDatabase) {
  const Layout layout = GetParam();
  const std::string image = layout.image, copy = layout.copy;
  auto made = run_iraf(kMakeFrames, dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;

  // The workbench's load: the header read by the FITS module, the data with the layout's rotate flag; rows of
  // the image in memory then run across the orders.
  std::vector<std::string> messages;
  imagebench::FitsModule fits([&](std::string_view text) { messages.emplace_back(text); });
  imagebench::FitsImageReader reader;
  ResultOf<imagebench::LoadedImage> loaded =
      imagebench::LoadFitsImage(fits, reader, dir / (image + ".fits"), true, layout.rotated);
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  Matrix<float>& pixels = loaded->pixels;
  ASSERT_EQ(pixels.size1(), static_cast<std::size_t>(kAlong));
  ASSERT_EQ(pixels.size2(), static_cast<std::size_t>(kAcross));
  const int middle = kAlong / 2;

  // The orders on the frame: the peaks of the middle column, found independently of both searches.
  int orders = 0;
  for (int r = 2; r < kAcross; ++r) {
    const float v = pixels(middle, r);
    if (v > 50 && v > pixels(middle, r - 1) && v >= pixels(middle, r + 1)) ++orders;
  }
  ASSERT_GE(orders, 12);

  // IRAF: find (nfind = the orders on the frame), recenter and trace with a Chebyshev curve of four terms, on a
  // copy of the frame so that its database and ours stand side by side.
  const std::string find_trace =
      "apall (\"" + copy + "\", output=\"\", apertures=\"\", references=\"\", interactive=no, find=yes, "
      "recenter=yes, resize=no, edit=no, trace=yes, fittrace=no, extract=no, review=no, nfind=" +
      std::to_string(orders) + ", lower=-5., upper=5., t_function=\"chebyshev\", t_order=4, "
      "b_sample=\"-10:-6,6:10\")\n";
  auto traced = run_iraf("imcopy (\"" + image + "\", \"" + copy + "\", verbose=no)\nimred\nechelle\n" + find_trace,
                         dir.path());
  ASSERT_EQ(traced.exit_code, 0) << traced.out << traced.err;
  const auto iraf_database = dir / "database" / ("ap" + copy);
  ASSERT_TRUE(std::filesystem::exists(iraf_database)) << traced.out << traced.err;

  // Our finder as the user runs it: the smoothing window about two order spacings, find, Accept.
  MaskMarks marks;
  MaskCreateSettings create;
  create.FindingStep = 10;
  OrderFinderContext ctx{pixels, marks, create, 5, {}, {}, {}};
  ctx.files.image_path = dir / (image + ".fits");
  ctx.files.image_name = image + ".fits";
  ctx.files.rotated = layout.rotated;
  platform::ScriptedDialogs dialogs;
  platform::ScriptedProgress progress;
  orders::testing::RecordingView view;
  OrderFinderHost host;
  OrderFinder finder(ctx, dialogs, progress, view, host);
  finder.load();
  finder.window_text = "44";
  finder.find();
  ASSERT_EQ(finder.candidates().size(), static_cast<std::size_t>(orders)) << finder.listing;
  dialogs.answer(platform::Answer::OK);  // "<n> orders found and saved to ..."
  ASSERT_TRUE(finder.accept().ok()) << dialogs.transcript();
  const auto our_database = dir / "database" / ("ap" + image);
  ASSERT_TRUE(std::filesystem::exists(our_database));

  // Both databases through the mask reader, as the image is held.
  MaskReadSettings s;
  s.image_width = kAlong;
  s.image_height = kAcross;
  s.rotated = layout.rotated;
  ApertureTable ours, iraf;
  orders::testing::RecordingView our_view, iraf_view;
  ASSERT_TRUE(ReadMaskFile(our_database.string(), ours, s, false, false, our_view).ok);
  ASSERT_TRUE(ReadMaskFile(iraf_database.string(), iraf, s, false, false, iraf_view).ok);
  ASSERT_EQ(ours.order_count(), orders);
  ASSERT_EQ(iraf.order_count(), orders);

  // One to one: each of IRAF's orders has exactly one of ours within 0.1 px at the middle column, and no two of
  // IRAF's share one; then the traces agree to 0.2 px from the first to the last column.
  std::vector<int> partner(static_cast<std::size_t>(orders) + 1, 0), taken(static_cast<std::size_t>(orders) + 1, 0);
  double worst_middle = 0, worst_trace = 0;
  for (int i = 1; i <= orders; ++i) {
    SCOPED_TRACE("IRAF aperture " + std::to_string(i));
    int near = 0;
    for (int o = 1; o <= orders; ++o)
      if (std::fabs(ours.at(middle, o, 4) - iraf.at(middle, i, 4)) < 0.1) {
        ++near;
        partner[static_cast<std::size_t>(i)] = o;
      }
    ASSERT_EQ(near, 1) << "IRAF's centre " << iraf.at(middle, i, 4);
    const int o = partner[static_cast<std::size_t>(i)];
    ASSERT_EQ(taken[static_cast<std::size_t>(o)]++, 0) << "our order " << o << " paired twice";
    worst_middle = std::max(worst_middle, std::fabs(static_cast<double>(ours.at(middle, o, 4) - iraf.at(middle, i, 4))));
    for (int x = 1; x <= kAlong; ++x) {
      const double d = std::fabs(static_cast<double>(ours.at(x, o, 4) - iraf.at(x, i, 4)));
      worst_trace = std::max(worst_trace, d);
      EXPECT_LT(d, 0.2) << "column " << x;
    }
  }
  RecordProperty("worst_middle_difference_px", std::to_string(worst_middle));
  RecordProperty("worst_trace_difference_px", std::to_string(worst_trace));

  // IRAF's traced apertures cut to our low and high limits: the cross-dispersion entries of each record's "low"
  // and "high" lines replaced by those of our paired order's record.
  const std::vector<Record> our_records = records_of(read_file(our_database));
  std::vector<Record> iraf_records = records_of(read_file(iraf_database));
  ASSERT_EQ(our_records.size(), static_cast<std::size_t>(orders));
  ASSERT_EQ(iraf_records.size(), static_cast<std::size_t>(orders));
  std::string edited;
  int edits = 0;
  for (int i = 1; i <= orders; ++i) {
    const Record& mine = our_records[static_cast<std::size_t>(partner[static_cast<std::size_t>(i)] - 1)];
    for (std::string& line : iraf_records[static_cast<std::size_t>(i - 1)]) {
      std::vector<std::string> words = words_of(line);
      if (words.size() == 3 && (words[0] == "low" || words[0] == "high")) {
        const auto our_line = std::find_if(mine.begin(), mine.end(), [&](const std::string& l) {
          const auto w = words_of(l);
          return !w.empty() && w[0] == words[0];
        });
        ASSERT_NE(our_line, mine.end());
        std::vector<std::string> our_words = words_of(*our_line);
        ASSERT_EQ(our_words.size(), 3u);
        // apall traced with -5..5: every cut must change the record.
        EXPECT_NE(cross_entry(words, layout.rotated), cross_entry(our_words, layout.rotated)) << line;
        cross_entry(words, layout.rotated) = cross_entry(our_words, layout.rotated);
        ++edits;
        line = "\t" + words[0] + "\t" + words[1] + " " + words[2];
      }
      edited += line + "\n";
    }
  }
  ASSERT_EQ(edits, 2 * orders);
  write_file(iraf_database, edited);

  // apall extracts both frames through their databases as they stand: no find, recenter, resize or trace.
  const auto extract_only = [](const std::string& name) {
    return "apall (\"" + name + "\", output=\"" + name + "_ex\", apertures=\"\", format=\"echelle\", references=\"\", profiles=\"\", interactive=no, "
      "find=no, recenter=no, resize=no, edit=no, trace=no, fittrace=no, extract=yes, extras=no, review=no, "
      "background=\"none\", weights=\"none\", clean=no, nsubaps=1)\n";
  };
  auto extracted = run_iraf("noao\ntwodspec\napextract\n" + extract_only(image) + extract_only(copy), dir.path());
  ASSERT_EQ(extracted.exit_code, 0) << extracted.out << extracted.err;
  const auto our_spectra = dir / (image + "_ex.fits");
  const auto iraf_spectra = dir / (copy + "_ex.fits");
  ASSERT_TRUE(std::filesystem::exists(our_spectra)) << extracted.out << extracted.err;
  ASSERT_TRUE(std::filesystem::exists(iraf_spectra)) << extracted.out << extracted.err;
  const std::vector<double> through_ours = orders::testing::row_sums(our_spectra);
  const std::vector<double> through_iraf = orders::testing::row_sums(iraf_spectra);
  ASSERT_EQ(through_ours.size(), static_cast<std::size_t>(orders));
  ASSERT_EQ(through_iraf.size(), static_cast<std::size_t>(orders));
  double worst_flux = 0;
  for (int i = 1; i <= orders; ++i) {
    const int o = partner[static_cast<std::size_t>(i)];
    const double a = through_ours[static_cast<std::size_t>(o - 1)], b = through_iraf[static_cast<std::size_t>(i - 1)];
    ASSERT_GT(b, 0.0);
    EXPECT_NEAR(a / b, 1.0, 0.005) << "IRAF aperture " << i << " / our order " << o;
    worst_flux = std::max(worst_flux, std::fabs(a / b - 1.0));
  }
  RecordProperty("worst_flux_ratio_deviation", std::to_string(worst_flux));
  std::printf("[%s] %d orders; worst |ours - IRAF|: %.4f px middle, %.4f px along; worst flux ratio - 1: %.5f\n",
              image.c_str(), orders, worst_middle, worst_trace, worst_flux);
}

INSTANTIATE_TEST_SUITE_P(Layouts, IrafFinder, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                           return std::string(info.param.rotated ? "AsMadeRotated" : "Transposed");
                         });

#endif

}  // namespace
}  // namespace telk::orders
