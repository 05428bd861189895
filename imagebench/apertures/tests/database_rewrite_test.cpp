// Tests of the aperture database rewrite: the rebuilt lines byte for byte, records taken by their place, any line
// ends, the centre written so that the trace reads back unchanged, and the refusals that keep the old file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "imagebench/apertures/database_rewrite.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::apertures {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

// One template record: aperture n, centre row, a Chebyshev trace of the given coefficients over [1, 1024].
std::string record(int n, const std::string& centre, const std::vector<std::string>& coefficients,
                   const std::string& axis = "2") {
  std::ostringstream s;
  s << "# 09:05 2026-12-13\n"
    << "begin\taperture tmpl " << n << " 512. " << centre << "\n"
    << "\timage\ttmpl\n\taperture\t" << n << "\n\tbeam\t" << n << "\n"
    << "\tcenter\t512. " << centre << "\n\tlow\t-511. -3.\n\thigh\t512. 3.\n"
    << "\tbackground\n\t\txmin -10.\n\t\txmax 10.\n\t\tfunction chebyshev\n\t\torder 1\n"
    << "\t\tsample -10:-6 6:10\n\t\tnaverage -3\n\t\tniterate 0\n\t\tlow_reject 3.\n\t\thigh_reject 3.\n"
    << "\t\tgrow 0.\n\taxis\t" << axis << "\n\tcurve\t" << 4 + coefficients.size() << "\n\t\t1.\n\t\t"
    << coefficients.size() << ".\n\t\t1.\n\t\t1024.\n";
  for (const auto& c : coefficients) s << "\t\t" << c << "\n";
  s << "\n";
  return s.str();
}

// An image of `orders` orders over 1024 columns whose limits are the same at every column.
WorkshopGroup group_with(int orders, const std::vector<std::vector<float>>& limits, int col = 512,
                         bool rotated = false) {
  WorkshopGroup g;
  g.cross_cut_column = col;
  g.rotated = rotated;
  WorkshopImageRecord r;
  r.columns = 1024;
  r.order_count = orders;
  r.limits.resize(static_cast<std::size_t>(orders), 7, 1024);
  for (int o = 1; o <= orders; ++o)
    for (int k = 1; k <= 7; ++k)
      for (int c = 1; c <= 1024; ++c) r.L(o, k, c) = limits[static_cast<std::size_t>(o - 1)][static_cast<std::size_t>(k - 1)];
  g.images.push_back(std::move(r));
  return g;
}

const std::vector<float> kExample{70.5f, 75.25f, 81.5f, 85.75f, 90.25f, 96.5f, 101.0f};

// The rebuilt record of the worked example around the template's unchanged lines.
std::string example_output(int n, const std::string& name, bool rotated, const std::string& centre = "85.7500") {
  const std::string nn = " " + std::to_string(n) + " ";
  const std::string pq = rotated ? centre + " 512." : "512. " + centre;
  return "# 09:05 2026-12-13\n"
         "begin   aperture " + name + " " + nn + " " + pq + "\n"
         "\timage   " + name + "\n\taperture\t" + std::to_string(n) + "\n\tbeam\t" + std::to_string(n) + "\n"
         "\tcenter  " + pq + "\n" +
         // The sum's rows -4.25 .. 4.5 around the centre have their edges, which the record holds, at -4.75 and 5.
         (rotated ? "\tlow     -4.75  -511.\n\thigh     5  512.\n" : "\tlow     -511. -4.75 \n\thigh    512.  5 \n") +
         "\tbackground\n\t\txmin -15.25 \n\t\txmax  15.25 \n\t\tfunction chebyshev\n\t\torder 1\n"
         "\t\tsample -15.25000:-10.50000 10.75000:15.25000\n\t\tnaverage -3\n\t\tniterate 0\n\t\tlow_reject 3.\n"
         "\t\thigh_reject 3.\n\t\tgrow 0.\n\taxis\t2\n\tcurve\t5\n\t\t1.\n\t\t1.\n\t\t1.\n\t\t1024.\n\t\t0.\n\n";
}

// SaveMask over `target` as the workshop found it just now (its version taken at once).
Result save_as_found(const std::string& template_path, const std::string& target, const WorkshopGroup& group,
                     int image_index) {
  FileVersion found = read_file_version(target);
  return SaveMask(template_path, found, group, image_index);
}

TEST(SaveMask, WorkedExampleBytesBothRotations) {
  for (bool rotated : {false, true}) {
    ScratchDir dir;
    const auto old_path = (dir / "database" / "aptmpl").string();
    std::filesystem::create_directories(dir / "database");
    write_file(old_path, record(1, "80.", {"0."}));
    // The target's folder does not exist yet: it is created.
    const auto new_path = (dir / "other" / "database" / "apobj001").string();
    const Result r = save_as_found(old_path, new_path, group_with(1, {kExample}, 512, rotated), 1);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(read_file(new_path), example_output(1, "obj001", rotated)) << "rotated " << rotated;
    EXPECT_EQ(read_file(old_path), record(1, "80.", {"0."}));
    // No work files are left beside either file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "database"), {}), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "other" / "database"), {}), 1);
  }
}

TEST(SaveMask, RecordsTakeTheLimitsOfTheirPlaceAndKeepTheirNumbers) {
  ScratchDir dir;
  const auto path = (dir / "apobj").string();
  write_file(path, record(3, "80.", {"0."}) + record(1, "180.", {"0."}) + record(2, "280.", {"0."}));
  std::vector<std::vector<float>> limits;
  for (float base : {0.0f, 100.0f, 200.0f}) {
    std::vector<float> l;
    for (float v : kExample) l.push_back(v + base);
    limits.push_back(l);
  }
  ASSERT_TRUE(save_as_found(path, path, group_with(3, limits), 1).ok());
  const std::string expected = example_output(3, "obj", false, "85.7500") +
                               example_output(1, "obj", false, "185.7500") + example_output(2, "obj", false, "285.7500");
  EXPECT_EQ(read_file(path), expected);
}

TEST(SaveMask, CrLfAndCrTemplatesGiveTheSameBytes) {
  ScratchDir dir;
  const std::string lf = record(1, "80.", {"0."});
  std::string crlf, cr;
  for (char ch : lf) {
    crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    cr += ch == '\n' ? '\r' : ch;
  }
  for (const std::string& bytes : {crlf, cr}) {
    write_file(dir / "aptmpl", bytes);
    ASSERT_TRUE(save_as_found((dir / "aptmpl").string(), (dir / "apobj001").string(), group_with(1, {kExample}), 1).ok());
    EXPECT_EQ(read_file(dir / "apobj001"), example_output(1, "obj001", false));
  }
}

TEST(SaveMask, InPlaceChangesOnlyTheEightKindsAndLeavesNoTail) {
  ScratchDir dir;
  const auto path = (dir / "apobj").string();
  // Comment lines before the first record pass unchanged, whatever their key; the longer old text leaves no tail.
  const std::string head = "# a comment\ncenter 1 2\nsample x\n";
  const std::string old = head + record(1, "85.75", {"0."}) + record(2, "185.75", {"0."});
  write_file(path, old + std::string(5000, '#'));
  std::vector<float> second;
  for (float v : kExample) second.push_back(v + 100.0f);
  ASSERT_TRUE(save_as_found(path, path, group_with(2, {kExample, second}), 1).ok());
  const std::string now = read_file(path);
  std::istringstream a(old + std::string(5000, '#') + "\n"), b(now);
  std::string la, lb;
  int changed = 0, lines = 0;
  while (std::getline(a, la) && std::getline(b, lb)) {
    ++lines;
    if (la == lb) continue;
    ++changed;
    const auto key = lb.substr(lb.find_first_not_of('\t'));
    EXPECT_TRUE(key.rfind("begin", 0) == 0 || key.rfind("image", 0) == 0 || key.rfind("center", 0) == 0 ||
                key.rfind("low ", 0) == 0 || key.rfind("high ", 0) == 0 || key.rfind("xmin", 0) == 0 ||
                key.rfind("xmax", 0) == 0 || key.rfind("sample", 0) == 0)
        << lb;
  }
  EXPECT_EQ(changed, 16);
  EXPECT_EQ(now.substr(0, head.size()), head);
  EXPECT_EQ(now.find('\r'), std::string::npos);
  EXPECT_EQ(now.back(), '\n');
  EXPECT_EQ(now.size(), now.find(std::string(5000, '#')) + 5001);
}

TEST(SaveMask, RefusalsKeepTheOldFile) {
  struct Case {
    const char* what;
    std::string template_text;
    int orders;
    std::string target;
  };
  const std::vector<Case> cases{
      {"aperture 0", record(0, "80.", {"0."}), 1, "apobj"},
      {"aperture beyond the orders", record(2, "80.", {"0."}), 1, "apobj"},
      {"no aperture number", "# x\nbegin aperture tmpl\n", 1, "apobj"},
      {"more records than orders", record(1, "80.", {"0."}) + record(1, "80.", {"0."}), 1, "apobj"},
      {"a trace the reader refuses", "# x\nbegin aperture tmpl 1 512. 80.\n\timage\n", 1, "apobj"},
      {"a target name without \"ap\"", record(1, "80.", {"0."}), 1, "a"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    write_file(dir / "aptmpl", c.template_text);
    write_file(dir / c.target, "old bytes\n");
    std::vector<std::vector<float>> limits(static_cast<std::size_t>(c.orders), kExample);
    const Result r = save_as_found((dir / "aptmpl").string(), (dir / c.target).string(), group_with(c.orders, limits), 1);
    EXPECT_FALSE(r.ok()) << c.what;
    EXPECT_FALSE(r.message().empty()) << c.what;
    EXPECT_EQ(read_file(dir / c.target), "old bytes\n") << c.what;
  }
  ScratchDir dir;
  EXPECT_FALSE(save_as_found((dir / "missing").string(), (dir / "apobj").string(), group_with(1, {kExample}), 1).ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "apobj"));
  EXPECT_FALSE(save_as_found((dir / "missing").string(), (dir / "apobj").string(), group_with(1, {kExample}), 2).ok());
}

// An unedited database, read as the workshop reads it and rewritten in place at the middle column and at column
// 100, reads back to the same limits at every column: the centre written is the centre without the trace's offset.
TEST(SaveMask, UneditedCurvedDatabaseReadsBackTheSame) {
  for (bool rotated : {false, true}) {
    for (int col : {512, 100}) {
      ScratchDir dir;
      const auto path = (dir / "apobj").string();
      write_file(path, record(1, "300.25", {"2.5", "6.", "-3.75"}, rotated ? "1" : "2") +
                           record(2, "400.5", {"0.5", "-4.", "2.25", "1.5"}, rotated ? "1" : "2"));
      WorkshopImageRecord before;
      before.columns = 1024;
      before.database_path = path;
      ASSERT_TRUE(ReadWorkshopLimits(before, rotated).ok());
      ASSERT_EQ(before.order_count, 2);
      WorkshopGroup g;
      g.cross_cut_column = col;
      g.rotated = rotated;
      g.images.push_back(before);
      ASSERT_TRUE(save_as_found(path, path, g, 1).ok());
      // The aperture spans the dispersion from column 1 to the last column, whatever the cross-cut column.
      const std::string text = read_file(path);
      if (col == 100 && !rotated) {
        EXPECT_NE(text.find("\tlow     -99. "), std::string::npos) << text;
        EXPECT_NE(text.find("\thigh    924. "), std::string::npos) << text;
      }
      WorkshopImageRecord after;
      after.columns = 1024;
      after.database_path = path;
      ASSERT_TRUE(ReadWorkshopLimits(after, rotated).ok()) << read_file(path);
      ASSERT_EQ(after.order_count, 2);
      double worst = 0;
      for (int o = 1; o <= 2; ++o)
        for (int k = 1; k <= 7; ++k)
          for (int c = 1; c <= 1024; ++c) worst = std::max(worst, double(std::fabs(after.L(o, k, c) - before.L(o, k, c))));
      EXPECT_LT(worst, 1e-3) << "column " << col << " rotated " << rotated;
      // The curve is far from 0 at column 100: the trace moved nowhere.
      EXPECT_GT(std::fabs(before.L(1, 4, 100) - 300.25f), 1.0f);
    }
  }
}

// Writes the template `text` to `path`, reads it, moves every order 10.5 rows up and widens its aperture and
// background (so that the "center", "low", "high" and "sample" lines all change), saves it over itself and reads it
// back. Returns the largest difference between the limits read back and the edited ones (1e30 after a failed step,
// which is reported); `rewritten` receives the new file.
double edited_limits_read_back(const std::string& path, const std::string& text, bool rotated, std::string& rewritten) {
  write_file(path, text);
  WorkshopImageRecord before;
  before.columns = 1024;
  before.database_path = path;
  if (!ReadWorkshopLimits(before, rotated).ok() || before.order_count != 2) {
    ADD_FAILURE() << "the template does not read with two orders:\n" << text;
    return 1e30;
  }
  const float widen[8] = {0.0f, -2.0f, -1.0f, -1.25f, 0.0f, 0.75f, 1.0f, 2.0f};
  WorkshopGroup g;
  g.cross_cut_column = 100;
  g.rotated = rotated;
  g.images.push_back(before);
  for (int o = 1; o <= 2; ++o)
    for (int k = 1; k <= 7; ++k)
      for (int col = 1; col <= 1024; ++col) g.images[0].L(o, k, col) += 10.5f + widen[k];
  if (Result saved = save_as_found(path, path, g, 1); !saved) {
    ADD_FAILURE() << saved.message();
    return 1e30;
  }
  rewritten = read_file(path);
  WorkshopImageRecord after;
  after.columns = 1024;
  after.database_path = path;
  if (!ReadWorkshopLimits(after, rotated).ok() || after.order_count != 2) {
    ADD_FAILURE() << "the rewrite does not read back with two orders:\n" << rewritten;
    return 1e30;
  }
  double worst = 0;
  for (int o = 1; o <= 2; ++o)
    for (int k = 1; k <= 7; ++k)
      for (int col = 1; col <= 1024; ++col)
        worst = std::max(worst, double(std::fabs(after.L(o, k, col) - g.images[0].L(o, k, col))));
  return worst;
}

// Lines whose values are split by commas (as the library reader allows: "center 512.,300.25", "low,-511.,-3.")
// are the lines the reader reads, and the rewrite recognises exactly those: edited limits read back as given,
// with and without rotation. Lines whose first word only begins like one of them pass unchanged.
TEST(SaveMask, CommaSeparatedLinesReadBackToTheLimits) {
  struct Edit {
    std::string from, to;
  };
  const std::vector<std::vector<Edit>> cases{
      {{"\tcenter\t512. 300.25\n", "\tcenter\t512.,300.25\n"}, {"\tcenter\t512. 400.5\n", "\tcenter\t512.,400.5\n"}},
      {{"\tlow\t-511. -3.\n", "\tlow,-511.,-3.\n"}, {"\thigh\t512. 3.\n", "\thigh\t512.,3.\n"}},
      {{"\tlow\t-511. -3.\n", "\tlowest 1 2\n\tlow\t-511.,-3.\n"},
       {"\thigh\t512. 3.\n", "\thigh_x 1 2\n\t,high,512.,3.\n"},
       {"\tcenter\t512. 300.25\n", "\tcenter_x 1 2\n\tcenter\t512. 300.25\n"},
       {"\t\tsample -10:-6 6:10\n", "\t\tsamples 1\n\t\tsample,-10:-6,6:10\n"}},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    for (bool rotated : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "case " << c << " rotated " << rotated);
      ScratchDir dir;
      const auto path = (dir / "apobj").string();
      std::string text = record(1, "300.25", {"2.5", "6.", "-3.75"}, rotated ? "1" : "2") +
                         record(2, "400.5", {"0.5", "-4.", "2.25", "1.5"}, rotated ? "1" : "2");
      for (const Edit& e : cases[c]) {
        for (std::size_t at = text.find(e.from); at != std::string::npos; at = text.find(e.from, at + e.to.size()))
          text.replace(at, e.from.size(), e.to);
      }
      std::string now;
      EXPECT_LT(edited_limits_read_back(path, text, rotated, now), 1e-3) << now;
      for (const char* decoy : {"\tlowest 1 2\n", "\thigh_x 1 2\n", "\tcenter_x 1 2\n", "\t\tsamples 1\n"})
        EXPECT_EQ(now.find(decoy) != std::string::npos, text.find(decoy) != std::string::npos) << decoy;
    }
  }
}

// Records the library reader splits in its own way: the rewrite finds the same records, lines and numbers, so that
// edited limits read back as given. Each case is one change to a two-record template.
TEST(SaveMask, RecordsSplitAsTheReaderSplitsThemReadBackToTheLimits) {
  struct Case {
    const char* what;
    std::string from, to, to_rotated;  // the rotated reader takes the first values: the change stands there
  };
  const std::vector<Case> cases{
      // An indented "begin" is no record to the reader: it passes the line over.
      {"indented begin", "\tbeam\t1\n", "\tbeam\t1\n  begin\taperture tmpl 9 512. 1.\n", ""},
      // The reader reads a Fortran exponent ("D") in its numbers.
      {"Fortran exponent", "\tcenter\t512. 300.25\n", "\tcenter\t512. 3.0025D2\n", "\tcenter\t5.12D2 300.25\n"},
      // The first of two center lines counts.
      {"second center", "\tcenter\t512. 300.25\n", "\tcenter\t512. 300.25\n\tcenter\t17. 17.\n", ""},
      // Lines after the curve's values and before the next record are no part of a record.
      {"lines after the curve", "\t\t-3.75\n\n", "\t\t-3.75\n\tcenter 1 2\n\tlow 1 2\n\n", ""},
      // Edges given high below low: the reader turns them into limits 3 above 5, which come back that way.
      {"edges high below low", "\tlow\t-511. -3.\n\thigh\t512. 3.\n", "\tlow\t-511. 6.\n\thigh\t512. -6.\n",
       "\tlow\t6. -511.\n\thigh\t-6. 512.\n"},
  };
  for (const Case& c : cases) {
    for (bool rotated : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", rotated " << rotated);
      ScratchDir dir;
      const auto path = (dir / "apobj").string();
      std::string text = record(1, "300.25", {"2.5", "6.", "-3.75"}, rotated ? "1" : "2") +
                         record(2, "400.5", {"0.5", "-4.", "2.25", "1.5"}, rotated ? "1" : "2");
      const std::size_t at = text.find(c.from);
      ASSERT_NE(at, std::string::npos);
      text.replace(at, c.from.size(), rotated && !c.to_rotated.empty() ? c.to_rotated : c.to);
      std::string now;
      EXPECT_LT(edited_limits_read_back(path, text, rotated, now), 1e-3) << now;
    }
  }
}

}  // namespace
}  // namespace telk::apertures
