#include "numlib/include/image_arithmetic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "numlib/include/telk95.h"
#include "tools/testsupport/test_support.hpp"

namespace {

using telk::testing::ScratchDir;
using telk::testing::write_file;

TEST(ImageArithmetic, FindGainSumsAndDifferencesOverTheBox) {
  // 4 x 3 frames; the box is columns 2..3, rows 2..3, so the values outside it (1000) must not count.
  const int16_t x1 = 2, x2 = 3, y1 = 2, y2 = 3, columns = 4, rows = 3;
  std::vector<float> A(12, 1000), B(12, 1000), C(12, 1000), D(12, 1000);
  for (int j = 2; j <= 3; ++j)
    for (int i = 2; i <= 3; ++i) {
      const int k = (j - 1) * 4 + (i - 1);
      A[k] = 3;
      B[k] = 1;
      C[k] = 10;
      D[k] = 4;
    }
  A[(3 - 1) * 4 + (3 - 1)] = 5;  // one distinct value shows the box layout of the differences
  double s[6] = {0, 0, 0, 0, 0, 1.5};  // sums are added to what the caller passes
  std::vector<double> D1(4, -1), D2(4, -1);
  FINDGAIN1(&x1, &x2, &y1, &y2, &s[0], &s[1], &s[2], &s[3], &s[4], &s[5], &columns, &rows, A.data(), B.data(),
            C.data(), D.data(), D1.data(), D2.data());
  EXPECT_EQ(std::vector<double>(s, s + 6), (std::vector<double>{14, 4, 40, 16, 10, 25.5}));
  EXPECT_EQ(D1, (std::vector<double>{2, 2, 2, 4}));
  EXPECT_EQ(D2, (std::vector<double>{6, 6, 6, 6}));
}

TEST(ImageArithmetic, SubtractAndDivideWithZeroFlatsAndClamp) {
  std::vector<float> image = {3, 5, 1e30f, -1e30f, 7};
  std::vector<float> flat = {0, 2, 1e-10f, 1e-10f, 0.5f};
  const int32_t n = 5;
  const double constant = 2;
  DIVIMAGE(&n, &constant, image.data(), flat.data());
  EXPECT_EQ(image, (std::vector<float>{6, 5, 1e38f, -1e38f, 28}));
  EXPECT_EQ(flat, (std::vector<float>{1, 2, 1e-10f, 1e-10f, 0.5f}));

  std::vector<float> sub = {1, 1, 0, 0, 10};
  SUBTIMAGE(&n, image.data(), sub.data());
  EXPECT_EQ(image, (std::vector<float>{5, 4, 1e38f, -1e38f, 18}));
}

TEST(ImageArithmetic, ColumnMediansTakeTheUpperMiddle) {
  struct Case { std::vector<float> column; float median; };
  for (const auto& c : {Case{{5, 1, 4, 2}, 4}, Case{{5, 1, 4}, 4}, Case{{9}, 9}}) {
    // Two columns: the second holds the negated values, so mixing up columns or rows shows.
    const int32_t columns = 2;
    const auto rows = static_cast<int16_t>(c.column.size());
    std::vector<float> image;
    for (float v : c.column) {
      image.push_back(v);
      image.push_back(-v);
    }
    std::vector<float> work(rows), result(2, 0);
    MEDIANFILT(&columns, &rows, work.data(), image.data(), result.data());
    EXPECT_EQ(result[0], c.median);
    std::vector<float> neg = c.column;
    for (auto& v : neg) v = -v;
    std::sort(neg.begin(), neg.end());
    EXPECT_EQ(result[1], neg[rows / 2]);
  }
}

TEST(ImageArithmetic, ColumnMediansEqualSortedColumnsForEveryRowCount) {
  // The few-row path (a stack of frames) and the general path must both give the sorted element rows/2 + 1.
  std::mt19937 gen(5);
  std::uniform_int_distribution<int> u(-50, 50);  // many ties
  const int32_t columns = 300;  // more than one block of lanes, not a multiple of it
  for (int16_t rows = 1; rows <= 40; ++rows) {
    SCOPED_TRACE(rows);
    std::vector<float> image(static_cast<size_t>(columns) * rows);
    for (auto& v : image) v = float(u(gen)) * 0.5f;
    std::vector<float> work(rows), result(columns, 1e9f);
    MEDIANFILT(&columns, &rows, work.data(), image.data(), result.data());
    for (int c = 0; c < columns; ++c) {
      std::vector<float> col(rows);
      for (int r = 0; r < rows; ++r) col[r] = image[static_cast<size_t>(r) * columns + c];
      std::sort(col.begin(), col.end());
      ASSERT_EQ(result[c], col[rows / 2]) << "column " << c;
    }
  }
}

TEST(ImageArithmetic, LowerMeanAveragesTheSmallestValues) {
  // 20 rows: 20 - 2 - 1 = 17 smallest values. Column 1 holds 1..20 shuffled, column 2 all 4.
  std::vector<float> col(20);
  std::iota(col.begin(), col.end(), 1.0f);
  std::shuffle(col.begin(), col.end(), std::mt19937(2));
  const int32_t columns = 2;
  const int16_t rows = 20;
  std::vector<float> image;
  for (float v : col) {
    image.push_back(v);
    image.push_back(4);
  }
  std::vector<float> work(20), result(2);
  AVEOFIMG(&columns, &rows, work.data(), image.data(), result.data());
  EXPECT_EQ(result[0], 9.0f);  // (1 + ... + 17) / 17
  EXPECT_EQ(result[1], 4.0f);

  telk95_clear_failure();
  const int16_t one = 1;
  result = {-1, -1};
  AVEOFIMG(&columns, &one, work.data(), image.data(), result.data());  // no value to average
  EXPECT_EQ(telk95_failed(), 1);
  EXPECT_EQ(result, (std::vector<float>{-1, -1}));
  telk95_clear_failure();
}

struct Table {
  int32_t kept = -1;
  std::vector<double> x, y;
};

Table read_table(const std::string& path, int16_t header, int16_t xcol, int16_t ycol, int16_t ncols) {
  int32_t count = 0;
  COUNTFILEROWS(&count, path.data(), static_cast<int32_t>(path.size()));
  const int32_t line_count = count - header;
  Table t;
  t.x.assign(std::max(line_count, 1) + 2, -99);
  t.y.assign(std::max(line_count, 1) + 2, -99);
  char line[81] = {};
  READASC2FILE(t.x.data(), t.y.data(), &line_count, &t.kept, &header, &xcol, &ycol, &ncols, path.data(),
               static_cast<int32_t>(path.size()), line, 80);
  return t;
}

TEST(TextTables, CountSkipsBlankLines) {
  ScratchDir dir;
  const std::string path = (dir / "t.dat").string();
  write_file(path, "a b\n\n  \t \n1,2\r\n3 4\n,\n5");
  int32_t count = -1;
  COUNTFILEROWS(&count, path.data(), static_cast<int32_t>(path.size()));
  EXPECT_EQ(count, 4);
}

TEST(TextTables, ReadsTwoColumnsDroppingRepeatedNeighbours) {
  ScratchDir dir;
  const std::string path = (dir / "t.dat").string();
  write_file(path, "header line\nWave Flux\n1 10\n2 20\n2 25\n\n3 30\n1 40\n");
  Table t = read_table(path, 1, 1, 2, 2);
  EXPECT_EQ(telk95_failed(), 0) << telk95_failure_text();
  ASSERT_EQ(t.kept, 4);
  EXPECT_EQ(std::vector<double>(t.x.begin(), t.x.begin() + 4), (std::vector<double>{1, 2, 3, 1}));
  EXPECT_EQ(std::vector<double>(t.y.begin(), t.y.begin() + 4), (std::vector<double>{10, 20, 30, 40}));
  EXPECT_EQ(t.x[4], -99);  // nothing beyond the kept rows
}

TEST(TextTables, RowNumbersCommentsSeparatorsAndWrappedRows) {
  ScratchDir dir;
  const std::string path = (dir / "t.dat").string();
  // x column 0: x is the row number k, comment rows included in the count. Items split by commas and tabs;
  // items beyond the row's count are ignored; D exponents are read; a number ends where it cannot continue.
  write_file(path, "# title\n! units\n5,\t1.5D2, extra\n# a comment\n7 2.5e1\n\n8 3.25 9\n-1 4x\n");
  Table t = read_table(path, 0, 0, 2, 2);
  EXPECT_EQ(telk95_failed(), 0) << telk95_failure_text();
  ASSERT_EQ(t.kept, 4);
  EXPECT_EQ(std::vector<double>(t.x.begin(), t.x.begin() + 4), (std::vector<double>{1, 3, 4, 5}));
  EXPECT_EQ(std::vector<double>(t.y.begin(), t.y.begin() + 4), (std::vector<double>{150, 25, 3.25, 4}));
}

TEST(TextTables, ShortTablesUnderALongHeaderKeepTheirColumnTitles) {
  // Six header lines (as the workbench reads every "ADP" table), a title line and three rows: the title is found
  // even though the table has fewer rows than header lines, and the row numbers start at the first row.
  ScratchDir dir;
  const std::string path = (dir / "short.adp").string();
  write_file(path, "h1\nh2\nh3\nh4\nh5\nh6\nWave Flux\n4000 1.5\n4001 1.25\n4002 1.125\n");
  Table t = read_table(path, 6, 1, 2, 2);
  EXPECT_EQ(telk95_failed(), 0) << telk95_failure_text();
  ASSERT_EQ(t.kept, 3);
  EXPECT_EQ(std::vector<double>(t.x.begin(), t.x.begin() + 3), (std::vector<double>{4000, 4001, 4002}));
  EXPECT_EQ(std::vector<double>(t.y.begin(), t.y.begin() + 3), (std::vector<double>{1.5, 1.25, 1.125}));
  Table numbered = read_table(path, 6, 0, 2, 2);
  ASSERT_EQ(numbered.kept, 3);
  EXPECT_EQ(std::vector<double>(numbered.x.begin(), numbered.x.begin() + 3), (std::vector<double>{1, 2, 3}));
  telk95_clear_failure();
}

TEST(TextTables, LineBufferKeepsTheTableTitle) {
  // The spectrum workbench takes the trimmed line buffer as the title of the table it loads: the last header
  // line, or without header lines the first line that is no column title. The buffer is a fixed-length text.
  ScratchDir dir;
  struct Case {
    const char* name;
    const char* text;
    int16_t header;
    int32_t buffer_length;
    std::string buffer;  // expected, whole
  };
  const Case cases[] = {
      {"one_header.dat", "HD 12345 order 7\n1 10\n2 20\n", 1, 20, "HD 12345 order 7    "},
      {"titles.dat", "first\r\nsecond header\r\nWave Flux\r\n1 10\r\n", 2, 16, "second header   "},
      {"cut.dat", "a header line longer than the buffer\n1 10\n", 1, 8, "a header"},
      {"no_header.dat", "Wave Flux\n# units\n5 50\n6 60\n", 0, 6, "5 50  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.name).string();
    write_file(path, c.text);
    int32_t count = 0;
    COUNTFILEROWS(&count, path.data(), static_cast<int32_t>(path.size()));
    const int32_t line_count = count - c.header;
    std::vector<double> x(8, -99), y(8, -99);
    int32_t kept = -1;
    const int16_t xcol = 1, ycol = 2, ncols = 2;
    std::string buffer(static_cast<size_t>(c.buffer_length), '*');
    buffer += "guard";  // beyond the buffer's length: never written
    telk95_clear_failure();
    READASC2FILE(x.data(), y.data(), &line_count, &kept, &c.header, &xcol, &ycol, &ncols, path.data(),
                 static_cast<int32_t>(path.size()), buffer.data(), c.buffer_length);
    EXPECT_EQ(telk95_failed(), 0) << telk95_failure_text();
    EXPECT_GE(kept, 1);
    EXPECT_EQ(buffer, c.buffer + "guard");
  }
  // A refused table leaves the buffer as it was.
  const std::string bad = (dir / "bad.dat").string();
  write_file(bad, "title\n1 10\nx 20\n");
  const int32_t line_count = 2;
  const int16_t header = 1, xcol = 1, ycol = 2, ncols = 2;
  std::vector<double> x(4), y(4);
  int32_t kept = -1;
  std::string buffer(10, '*');
  READASC2FILE(x.data(), y.data(), &line_count, &kept, &header, &xcol, &ycol, &ncols, bad.data(),
               static_cast<int32_t>(bad.size()), buffer.data(), 10);
  EXPECT_EQ(telk95_failed(), 1);
  EXPECT_EQ(buffer, std::string(10, '*'));
  telk95_clear_failure();
}

TEST(TextTables, BadFilesAreRefusedWithTheirName) {
  ScratchDir dir;
  struct Case { const char* name; const char* text; int16_t header; int32_t line_count; };
  const Case cases[] = {
      {"nonumber.dat", "1 10\nx 20\n", 0, 2},
      {"short.dat", "1 10\n2 20\n", 0, 5},
      {"missing.dat", nullptr, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.name).string();
    if (c.text) write_file(path, c.text);
    telk95_clear_failure();
    std::vector<double> x(8, -99), y(8, -99);
    int32_t kept = -1;
    const int16_t xcol = 1, ycol = 2, ncols = 2;
    char line[81] = {};
    READASC2FILE(x.data(), y.data(), &c.line_count, &kept, &c.header, &xcol, &ycol, &ncols, path.data(),
                 static_cast<int32_t>(path.size()), line, 80);
    EXPECT_EQ(telk95_failed(), 1);
    EXPECT_NE(std::string(telk95_failure_text()).find(c.name), std::string::npos) << telk95_failure_text();
    EXPECT_EQ(kept, 0);
    EXPECT_EQ(x, std::vector<double>(8, -99));
  }
  telk95_clear_failure();
  int32_t count = -1;
  const std::string missing = (dir / "missing.dat").string();
  COUNTFILEROWS(&count, missing.data(), static_cast<int32_t>(missing.size()));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(telk95_failed(), 1);
  telk95_clear_failure();
}

}  // namespace
