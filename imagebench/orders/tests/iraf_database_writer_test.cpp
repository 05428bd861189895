// Tests of the IRAF aperture database writer: record bytes, names, the centre replacement, the file handling, the
// line-end converter and the round trip through readers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/text_file.hpp"
#include "imagebench/orders/iraf_database_writer.hpp"
#include "imagebench/orders/mask_file_reader.hpp"
#include "recording_view.hpp"
#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orders {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

// A fixed clock for the record's first line. tm_mon counts from 0, so 11 is December and the line
// reads "09:05 2026-12-13". The writer is handed the function itself and the record text its
// result.
std::tm fixed_time() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 13;
  t.tm_hour = 9;
  t.tm_min = 5;
  return t;
}

// The limits of an order at the middle column: centre 512.3456, the sum over the rows -5..5 (its edges, which the
// record holds, at -5.5..5.5), zones 15..20 both sides.
void middle_limits(float (&L)[7], float centre, float half_aperture) {
  // The indices rise with the row: 0 and 1 bound the lower background zone, 2 and 4 the sum around
  // the centre at 3, 5 and 6 the upper zone.
  L[3] = centre;
  L[0] = centre - 20.0f;
  L[1] = centre - 15.0f;
  L[2] = centre - half_aperture;
  L[4] = centre + half_aperture;
  L[5] = centre + 15.0f;
  L[6] = centre + 20.0f;
}

TEST(DatabaseRecord, UnrotatedRecordBytes) {
  float L[7];
  middle_limits(L, 512.3456f, 5.0f);
  // For K = 2 there are K + 1 = 3 Chebyshev coefficients, followed by the two ends of the interval
  // they are valid on, 1 and 2048.
  const std::vector<double> c{0.5, -1.25, 0.000123, 1, 2048};
  // The middle column is 2048 / 2 = 1024, and low and high are given relative to it: 1 - 1024 =
  // -1023 and 1024. The curve has 7 numbers: the function type, the K + 1 = 3 terms, the
  // interval's two ends and the three coefficients. The text is compared as a whole, because
  // blanks, tabs and the points after whole numbers are part of the format.
  EXPECT_EQ(DatabaseRecordText(3, 2, 2048, 512.3456f, L, c, 1, "star", false, fixed_time()),
            "# 09:05 2026-12-13\n"
            "begin   aperture star  3  1024. 512.3456\n"
            "\timage   star\n"
            "\taperture\t 3 \n"
            "\tbeam     3 \n"
            "\tcenter  1024. 512.3456\n"
            "\tlow     -1023. -5.5 \n"
            "\thigh    1024.  5.5 \n"
            "\tbackground\n"
            "\t\txmin -20 \n"
            "\t\txmax  20 \n"
            "\t\tfunction chebyshev\n"
            "\t\torder  1 \n"
            "\t\tsample -20.00000:-15.00000 15.00000:20.00000\n"
            "\t\tnaverage -3\n"
            "\t\tniterate 0\n"
            "\t\tlow_reject 3.\n"
            "\t\thigh_reject 3.\n"
            "\t\tgrow 0.\n"
            "\taxis\t2\n"
            "\tcurve\t7\n"
            "\t\t1.\n"
            "\t\t3.\n"
            "\t\t1.\n"
            "\t\t2048.\n"
            "\t\t0.500000\n"
            "\t\t-1.250000\n"
            "\t\t0.000123\n"
            "\n");
}

TEST(DatabaseRecord, RotatedRecordAndOddWidthAndSmallOffsets) {
  float L[7];
  middle_limits(L, 100.0f, 0.0f);  // a sum of one row: its edges at -0.5 and 0.5
  // K = 0: one coefficient and the interval, so the curve has 4 + 1 = 5 numbers and the record is
  // two lines shorter than the one above.
  const std::vector<double> c{-0.25, 1, 2049};
  const std::string text = DatabaseRecordText(12, 0, 2049, 100.0f, L, c, 3, "frame", true, fixed_time());
  std::vector<std::string> lines = split_lines(text);
  ASSERT_EQ(lines.size(), 27u);
  // In a rotated record the row comes before the column. The middle of 2049 columns is 1024, with
  // the fraction dropped, so the column numbers are the same as for a width of 2048.
  EXPECT_EQ(lines[1], "begin   aperture frame  12  100.0000 1024.");
  EXPECT_EQ(lines[5], "\tcenter  100.0000 1024.");
  // The edges are written without a zero before the point, while the sample line further down
  // keeps it, as in -0.50000. The two lines use different number formats.
  EXPECT_EQ(lines[6], "\tlow     -.5  -1023.");
  EXPECT_EQ(lines[7], "\thigh     .5  1024.");
  EXPECT_EQ(lines[12], "\t\torder  3 ");
  EXPECT_EQ(lines[19], "\taxis\t1");
  EXPECT_EQ(lines[20], "\tcurve\t5");
  // The number of terms, K + 1 = 1.
  EXPECT_EQ(lines[22], "\t\t1.");
  EXPECT_EQ(lines[25], "\t\t-0.250000");
  EXPECT_EQ(lines[26], "");
  // An offset of -0.5 in the sample line.
  middle_limits(L, 100.0f, 0.5f);
  // Moves the inner edge of the lower zone to half a row from the centre, to get an offset smaller
  // than 1.
  L[1] = 99.5f;
  lines = split_lines(DatabaseRecordText(1, 0, 2048, 100.0f, L, c, 1, "f", false, fixed_time()));
  EXPECT_EQ(lines[13], "\t\tsample -20.00000:-0.50000 15.00000:20.00000");
}

struct StemCase {
  const char* name;
  const char* stem;
};
// Blanks around the name go first, then one ending of .fits, .fts or .imh in either case. ".fit"
// is not among them and stays, as does "fits" without a point, and an inner ".ord" is part of the
// stem.
const StemCase kStems[] = {{"  star.fits ", "star"}, {"hd5.ord.FITS", "hd5.ord"}, {"frame.fts", "frame"},
                           {"old.IMH", "old"},      {"frame.fit", "frame.fit"}, {"plain", "plain"},
                           {"myfits", "myfits"},    {"hd.imh ", "hd"}};

TEST(DatabaseRecord, ImageStems) {
  for (const auto& s : kStems) EXPECT_EQ(DatabaseImageStem(s.name), s.stem) << s.name;
}

TEST(MakeApertureDatabasePath, FolderDatabaseApAndCleanedStem) {
  // Brackets become underscores while the points within the stem stay. The folder part is taken
  // over unchanged, so the point in "/ob.s" below is not mistaken for an ending.
  EXPECT_EQ(MakeApertureDatabasePath("/obs/hd123.b[2].fits"), "/obs/database/aphd123.b_2_");
  EXPECT_EQ(MakeApertureDatabasePath("/obs/hd5.ord.FITS"), "/obs/database/aphd5.ord");
  EXPECT_EQ(MakeApertureDatabasePath("/ob.s/a b,c:d*e"), "/ob.s/database/apa_b_c_d_e");
  // A name without a folder gives a relative path, with no slash in front.
  EXPECT_EQ(MakeApertureDatabasePath("night.fits"), "database/apnight");
}

// A table of `n` orders over `width` columns: centres at 30 + 40 (o - 1), limits at fixed offsets.
Array3<float> table_of(int width, int n) {
  // Counted from 1 as t(column, order, limit), while the offsets array counts from 0. The offsets
  // of the sum, -6 and 7, are uneven so that an exchange of low and high would show. The small
  // slope along the columns makes the old centres differ from column to column.
  Array3<float> t(static_cast<std::size_t>(width), static_cast<std::size_t>(n), 7);
  const float offsets[7] = {-18, -14, -6, 0, 7, 14, 18};
  for (int o = 1; o <= n; ++o)
    for (int c = 1; c <= width; ++c)
      for (int k = 1; k <= 7; ++k) t(c, o, k) = 30.0f + 40.0f * (o - 1) + 0.003f * c + offsets[k - 1];
  return t;
}

// Coefficients (K = 2) of a gentle curve on [1, width] for each order.
Matrix<double> coefficients_of(int width, int n) {
  // One column per order: rows 1 to 3 hold the Chebyshev coefficients, rows 4 and 5 the ends of
  // the interval. The first two coefficients change with the order, so a curve used for the wrong
  // order would be noticed.
  Matrix<double> c(5, static_cast<std::size_t>(n));
  for (int o = 1; o <= n; ++o) {
    c(1, o) = 0.2 * o;
    c(2, o) = 3.0 - o;
    c(3, o) = -0.75;
    c(4, o) = 1;
    c(5, o) = width;
  }
  return c;
}

// Sums c[j] * T_j(t) by the recurrence T_j = 2 t T_(j-1) - T_(j-2), apart from the writer's own
// evaluation so that the tests can check it. For c = {0.2, 2, -0.75} and t = 0.5 the terms are 1,
// 0.5 and 2 * 0.5 * 0.5 - 1 = -0.5, and the sum is 0.2 + 1 + 0.375 = 1.575.
double chebyshev(const std::vector<double>& c, double t) {
  double sum = 0, tm1 = 1, tj = t;
  for (std::size_t j = 0; j < c.size(); ++j) {
    const double tk = j == 0 ? 1 : j == 1 ? t : 2 * t * tj - tm1;
    // tm1 and tj start out as T_0 and T_1, so they move on from j = 2. Moving them earlier would
    // lose T_0 before T_2 is formed from it.
    if (j >= 2) {
      tm1 = tj;
      tj = tk;
    }
    sum += c[j] * tk;
  }
  return sum;
}

TEST(WriteIrafApertureDatabase, ReplacesCentresKeepingOffsetsAndWritesTheFolder) {
  ScratchDir dir;
  const int width = 200, n = 3;
  Array3<float> limits = table_of(width, n);
  const Array3<float> before = limits;
  // The table's own centres at the middle column 100: 30 + 0.003 * 100 = 30.3, and 40 more for
  // each further order.
  const std::vector<float> refs{30.3f, 70.3f, 110.3f};
  // background and name are changed by the call: 0 is raised to 1, the value the order line of the
  // record shows, and the blanks around the name are taken off.
  int background = 0;
  std::string name = " night.fits ";
  const std::string path = MakeApertureDatabasePath((dir.path() / "night.fits").string());
  Result r = WriteIrafApertureDatabase(2, n, width, refs, limits, coefficients_of(width, n), path, background, name,
                                       false, fixed_time);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(background, 1);
  EXPECT_EQ(name, "night.fits");
  for (int o = 1; o <= n; ++o)
    for (int c = 1; c <= width; ++c) {
      SCOPED_TRACE(::testing::Message() << o << " " << c);
      // Maps column 1 to -1 and column 200 to 1, the range the polynomials are defined on.
      const double t = 2.0 * (c - 1) / (width - 1) - 1;
      // The new centre is the reference plus the curve. The old centre of the column does not
      // enter into it.
      const double centre = refs[o - 1] + chebyshev({0.2 * o, 3.0 - o, -0.75}, t);
      EXPECT_NEAR(limits(c, o, 4), centre, 1e-4);
      // The other six limits move along with the centre, so their distances from it stay as they
      // were. The centre itself, 4, is checked above.
      for (int k : {1, 2, 3, 5, 6, 7})
        EXPECT_NEAR(limits(c, o, k) - limits(c, o, 4), before(c, o, k) - before(c, o, 4), 1e-4);
    }
  const std::string bytes = read_file(path);
  EXPECT_EQ(bytes.find('\r'), std::string::npos);
  const auto lines = split_lines(bytes);
  // A record for K = 2 has 29 lines, counting the empty one at its end, so record 2 starts at
  // index 29.
  ASSERT_EQ(lines.size(), 3u * 29u);
  EXPECT_EQ(lines[29], "# 09:05 2026-12-13");
  // The record gives the reference of 70.3 and not the traced centre; a reader adds the curve to
  // it. The comparison stops after "70." and leaves the decimals open.
  EXPECT_EQ(lines[30].substr(0, 35), "begin   aperture night  2  100. 70.");
  EXPECT_EQ(lines[29 + 12], "\t\torder  1 ");
  // The sum's rows -6..7 have their edges at -6.5 and 7.5.
  EXPECT_EQ(lines[29 + 6], "\tlow     -99. -6.5 ");
  EXPECT_EQ(lines[29 + 7], "\thigh    100.  7.5 ");
  // Nothing beside the database but the database itself (no temporary or ".dos" file left over).
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path() / "database")) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST(WriteIrafApertureDatabase, AFolderMadeForTheDatabaseIsSyncedInItsOwnFolder) {
  // The file and its folder are synced; a "database" folder made for it stays only when the image's folder is
  // synced too. Given a batch, the file and the made folder go to it and nothing is synced before its commit.
  const int width = 200, n = 3;
  const std::vector<float> refs{30.3f, 70.3f, 110.3f};
  for (const bool folder_there : {true, false})
    for (const bool batched : {false, true}) {
      SCOPED_TRACE(std::string(folder_there ? "folder there" : "folder made") + (batched ? ", batch" : ""));
      ScratchDir dir;
      if (folder_there) std::filesystem::create_directory(dir / "database");
      const std::string path = MakeApertureDatabasePath((dir.path() / "night.fits").string());
      // The work runs in a child process whose syncs are counted. A gtest failure there would not
      // reach this process, so a step that goes wrong leaves through _exit with a number of its
      // own.
      const int syncs = telk::testing::count_syncs([&] {
        Array3<float> limits = table_of(width, n);
        int background = 0;
        std::string name = "night.fits";
        AtomicFileBatch files;
        // With a null batch the writer puts the file in place itself. With a batch the file
        // appears at commit(), which has to follow within the counted block.
        const Result r = WriteIrafApertureDatabase(2, n, width, refs, limits, coefficients_of(width, n), path,
                                                   background, name, false, fixed_time, batched ? &files : nullptr);
        if (!r) ::_exit(3);
        if (batched && std::filesystem::exists(path)) ::_exit(4);  // in place before the commit
        if (batched && !files.commit()) ::_exit(5);
      });
      if (syncs < 0) GTEST_SKIP() << "no child can be traced here";
      // Two syncs are for the file and the "database" folder; the third is for the image's folder,
      // when "database" had to be made in it. A batch changes when they happen but not how many
      // there are.
      EXPECT_EQ(syncs, folder_there ? 2 : 3);
      EXPECT_EQ(split_lines(read_file(path)).size(), 3u * 29u);
    }
}

TEST(WriteIrafApertureDatabase, RefusalsChangeNothingAndKeepTheOldFile) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path() / "database");
  const std::string path = (dir.path() / "database" / "apx").string();
  write_file(path, "# old\nbegin\n");
  const int width = 50, n = 2;
  const std::vector<float> refs{30, 70};
  auto bad_nan = coefficients_of(width, n);
  // The bad value sits in the last order, whose turn comes after a good one. A writer that changed
  // the limits order by order while checking would already have altered order 1.
  bad_nan(2, 2) = std::nan("");
  auto bad_interval = coefficients_of(width, n);
  bad_interval(5, 1) = 1;  // interval 1..1
  const auto good = coefficients_of(width, n);
  Array3<float> nan_limit = table_of(width, n);
  nan_limit(width / 2, 2, 6) = std::nanf("");  // a limit of the last order at the middle column
  struct Refused {
    const Matrix<double>* coefficients;
    Array3<float> limits;
  };
  const Refused refused[] = {{&bad_nan, table_of(width, n)}, {&bad_interval, table_of(width, n)}, {&good, nan_limit}};
  for (const Refused& c : refused) {
    Array3<float> limits = c.limits;
    int background = 0;
    // The leading blank shows whether the name was touched, since a successful call takes it off.
    std::string name = " x.fits";
    EXPECT_FALSE(WriteIrafApertureDatabase(2, n, width, refs, limits, *c.coefficients, path, background, name, false,
                                           fixed_time)
                     .ok());
    for (std::size_t i = 0; i < limits.size(); ++i)
      ASSERT_TRUE(std::memcmp(&limits.data()[i], &c.limits.data()[i], sizeof(float)) == 0) << i;
    EXPECT_EQ(background, 0);
    EXPECT_EQ(name, " x.fits");
    EXPECT_EQ(read_file(path), "# old\nbegin\n");
  }
  // Sizes that do not agree with the table.
  Array3<float> limits = table_of(width, n);
  int background = 2;
  std::string name = "x";
  // The table and the references hold two orders, but three are asked for.
  EXPECT_FALSE(WriteIrafApertureDatabase(2, 3, width, refs, limits, coefficients_of(width, 3), path, background,
                                         name, false, fixed_time)
                   .ok());
  // An empty path writes nothing and changes nothing.
  EXPECT_TRUE(WriteIrafApertureDatabase(2, n, width, refs, limits, coefficients_of(width, n), "", background, name,
                                        false, fixed_time)
                  .ok());
  EXPECT_EQ(limits, table_of(width, n));
  // A folder that cannot be made: the parent of "database" is a file.
  write_file(dir / "file", "x");
  // No folder can be made below a regular file, so the failure comes from the file system and not
  // from the numbers.
  EXPECT_FALSE(WriteIrafApertureDatabase(2, n, width, refs, limits, coefficients_of(width, n),
                                         (dir.path() / "file" / "database" / "apx").string(), background, name,
                                         false, fixed_time)
                   .ok());
}

// An independent reading of the written file: per record the centre, low, high, sample and the curve, the trace
// evaluated in double precision.
struct ParsedRecord {
  double centre = 0, low = 0, high = 0, sample[4] = {};
  std::vector<double> curve;
};

// Goes by the first word of each line and passes over lines it does not know. The whole word is
// compared, so "low_reject" is not taken for "low". The second number of center, low and high is
// used as the row, which fits records of an image that is not rotated; in a rotated record the row
// comes first.
std::vector<ParsedRecord> parse_database(const std::string& bytes) {
  std::vector<ParsedRecord> records;
  std::istringstream in(bytes);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "begin") records.emplace_back();
    // The time line of the first record stands before any "begin", when there is no record to fill
    // yet.
    if (records.empty()) continue;
    ParsedRecord& r = records.back();
    double first = 0;
    if (key == "center") words >> first >> r.centre;
    if (key == "low") words >> first >> r.low;
    if (key == "high") words >> first >> r.high;
    if (key == "sample") {
      std::string a, b;
      words >> a >> b;
      // Each word is a pair such as "-20.00000:-15.00000", cut at the colon into the outer and
      // inner edge of a zone.
      r.sample[0] = std::stod(a.substr(0, a.find(':')));
      r.sample[1] = std::stod(a.substr(a.find(':') + 1));
      r.sample[2] = std::stod(b.substr(0, b.find(':')));
      r.sample[3] = std::stod(b.substr(b.find(':') + 1));
    }
    if (key == "curve") {
      int count = 0;
      words >> count;
      // Takes the following lines from the same stream as the outer loop, which then goes on after
      // the curve. Without this the bare numbers would be read as keys and dropped.
      for (int k = 0; k < count && std::getline(in, line); ++k) r.curve.push_back(std::stod(line));
    }
  }
  return records;
}

TEST(WriteIrafApertureDatabase, RoundTripGivesTheSameLimitsAtEveryColumn) {
  ScratchDir dir;
  const int width = 300, n = 4;
  Array3<float> limits = table_of(width, n);
  std::vector<float> refs;
  // Taken at the middle column, the one the record's centre refers to.
  for (int o = 1; o <= n; ++o) refs.push_back(limits(width / 2, o, 4));
  int background = 1;
  std::string name = "rt.fits";
  const std::string path = MakeApertureDatabasePath((dir.path() / name).string());
  ASSERT_TRUE(WriteIrafApertureDatabase(2, n, width, refs, limits, coefficients_of(width, n), path, background, name,
                                        false, fixed_time)
                  .ok());
  const auto records = parse_database(read_file(path));
  ASSERT_EQ(records.size(), static_cast<std::size_t>(n));
  for (int o = 1; o <= n; ++o) {
    const ParsedRecord& r = records[o - 1];
    ASSERT_EQ(r.curve.size(), 7u);
    ASSERT_EQ(r.curve[0], 1.0);
    // Skips the type, the number of terms and the two ends of the interval; what remains are the
    // coefficients.
    const std::vector<double> c(r.curve.begin() + 4, r.curve.end());
    for (int col = 1; col <= width; ++col) {
      SCOPED_TRACE(::testing::Message() << o << " " << col);
      // The general form for an interval read from the file. With 1 and 300 it is (2 col - 301) /
      // 299, which gives -1 at column 1 and 1 at column 300.
      const double t = (2.0 * col - (r.curve[3] + r.curve[2])) / (r.curve[3] - r.curve[2]);
      const double centre = r.centre + chebyshev(c, t);
      // low and high are the edges, half a row outside the first and last rows of the sum.
      const double expected[7] = {centre + r.sample[0],   centre + r.sample[1], centre + r.low + 0.5, centre,
                                  centre + r.high - 0.5, centre + r.sample[2], centre + r.sample[3]};
      // The tolerance leaves room for the float table and for the decimals the record rounds off,
      // five in the sample line and six in the curve.
      for (int k = 1; k <= 7; ++k) EXPECT_NEAR(limits(col, o, k), expected[k - 1], 2e-4) << k;
    }
  }

#if TELK_ORDERS_HAVE_LIBRARY_READER
  // The same file through the mask reader and the numerical library, and once more written for an image held
  // rotated, whose record gives the centre, low and high first.
  for (const bool rotated : {false, true}) {
    SCOPED_TRACE(rotated ? "rotated" : "as held");
    if (rotated) {
      // Writing a second time over the same limits gives the same table, because the centre is
      // worked out from the reference and the curve and not added to the old one. The file from
      // the first pass is replaced.
      ASSERT_TRUE(WriteIrafApertureDatabase(2, n, width, refs, limits, coefficients_of(width, n), path, background,
                                            name, true, fixed_time)
                      .ok());
    }
    ApertureTable table;
    testing::RecordingView view;
    MaskReadSettings s;
    s.image_width = width;
    s.image_height = 200;
    s.rotated = rotated;
    auto read = ReadMaskFile(path, table, s, false, false, view);
    ASSERT_TRUE(read.ok) << (view.messages.empty() ? "" : view.messages[0]);
    ASSERT_EQ(read.order_count, n);
    EXPECT_TRUE(table.from_database);
    for (int o = 1; o <= n; ++o)
      for (int col = 1; col <= width; ++col)
        for (int k = 1; k <= 7; ++k) EXPECT_NEAR(table.at(col, o, k), limits(col, o, k), 2e-4) << o << col << k;
  }
#endif
}

struct LineEndCase {
  const char* name;
  const char* in;
  bool to_crlf;
  const char* out;
};
// A lone CR counts as a line end, a last line without one gains it, and empty lines stay. Text
// that already has the wanted ends must come out the same, with no CR doubled.
const LineEndCase kLineEnds[] = {
    {"CrLfToLf", "a\r\nb\r\n", false, "a\nb\n"},
    {"LastLineGainsLf", "a\r\nb", false, "a\nb\n"},
    {"LoneCrToLf", "a\rb\r\n", false, "a\nb\n"},
    {"CrLfStaysCrLf", "a\r\nb\r\n", true, "a\r\nb\r\n"},
    {"LfToCrLf", "a\nb\n", true, "a\r\nb\r\n"},
    {"EmptyLinesKept", "a\n\nb\n", false, "a\n\nb\n"},
};

TEST(ConvertLineEnds, ChangesEveryLineEnd) {
  for (const auto& c : kLineEnds) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir / "src", c.in);
    // The last argument says whether the source is removed after a successful conversion. Here it
    // is false, so the source must still be there.
    ASSERT_TRUE(ConvertLineEnds((dir / "src").string(), (dir / "dst").string(), c.to_crlf, false).ok());
    EXPECT_EQ(read_file(dir / "dst"), c.out);
    EXPECT_TRUE(std::filesystem::exists(dir / "src"));
  }
  ScratchDir dir;
  write_file(dir / "src.dos", "x\r\n");
  ASSERT_TRUE(ConvertLineEnds((dir / "src.dos").string(), (dir / "dst").string(), false, true).ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "src.dos"));
  Result missing = ConvertLineEnds((dir / "none").string(), (dir / "dst").string(), false, true);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message().rfind("Error: ", 0), 0u);
  // 2 is ENOENT, the system's number for a missing file; it stands on its own line after the
  // message.
  EXPECT_NE(missing.message().find("\nNumber: 2"), std::string::npos) << missing.message();
  // The target still holds the earlier conversion: a missing source must not empty or remove it.
  EXPECT_EQ(read_file(dir / "dst"), "x\n");
  // A target that cannot be written reports its own cause and number, and the source stays.
  write_file(dir / "src.dos", "x\r\n");
  // The target's folder does not exist, which gives the same number 2 as a missing source. The
  // source is removed only once the target has been written, so no text is lost here.
  Result unwritable = ConvertLineEnds((dir / "src.dos").string(), (dir / "none" / "dst").string(), false, true);
  ASSERT_FALSE(unwritable.ok());
  EXPECT_EQ(unwritable.message().rfind("Error: ", 0), 0u);
  EXPECT_NE(unwritable.message().find("No such file or directory\nNumber: 2"), std::string::npos)
      << unwritable.message();
  EXPECT_TRUE(std::filesystem::exists(dir / "src.dos"));
}

}  // namespace
}  // namespace telk::orders
