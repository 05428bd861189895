// The text side files of equivalent-width measurements byte for byte: the .ew report with its header, the .d20
// block of WIDTH and ERMAK1 records (a long file name), the .vld line under its header, and the Takeda records with
// the species code written back and the walk reaching the list's last line.
#include "specbench/backend/ew_list_files.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;

template <class T>
void put(std::string& s, std::size_t at, T v) {
  std::memcpy(&s[at], &v, sizeof(T));
}

TEST(EwListFiles, ReportFileWithHeader) {
  ScratchDir dir;
  const std::string path = (dir / "star.ew").string();
  const std::string line = EwReportLine(0.5, 5000.0004, 0.2661, 201, "DIRECT ", "BEST!", "/data/star.fits", 3);
  EXPECT_EQ(line, "     0.500   5000.000      0.2661    201.000   DIRECT  BEST! /data/star.fits- 3 \r\n");
  // Every method stands apart from the quality word, in the same columns.
  EXPECT_EQ(EwReportLine(0.5, 5000.0004, 0.2661, 201, "FDIRECT", "BEST!", "/data/star.fits", 3),
            "     0.500   5000.000      0.2661    201.000   FDIRECT BEST! /data/star.fits- 3 \r\n");
  EXPECT_EQ(EwReportLine(0.5, 5000.0004, 0.2661, 201, "BY_HAND", "GOOD ", "/data/star.fits", 3),
            "     0.500   5000.000      0.2661    201.000   BY_HAND GOOD  /data/star.fits- 3 \r\n");
  EXPECT_EQ(EwReportLine(0.5, 5000.0004, 0.2661, 201, "GAUSS  ", "**OR?", "/data/star.fits", 3, "###0.0000"),
            "     0.500   5000.000      0.2661    201.000   GAUSS   **OR? /data/star.fits- 3 \r\n");
  ASSERT_TRUE(AppendEwReportLine(path, line).ok());
  ASSERT_TRUE(AppendEwReportLine(path, line).ok());
  const std::string rule(78, '-');
  EXPECT_EQ(read_file(path), rule + "\r\n  Intensity  Lambda(A)    E.W.(A)  Pixel  Method  Quality  FileName/order\r\n" +
                                 rule + "\r\n" + line + line);
  const std::string gpath = (dir / "g.ew").string();
  ASSERT_TRUE(AppendEwReportLine(gpath, line, true).ok());
  EXPECT_EQ(read_file(gpath).substr(0, 87), std::string(85, '-') + "\r\n");
  EXPECT_EQ(read_file(gpath).substr(87, 76),
            "  Intensity  Lambda(A)    E.W.(A)  Pixel  Method  Quality  FileName/order \r\n");
}

TEST(EwListFiles, D20BlocksOfWidthAndErmakRecords) {
  std::string width(68, ' ');
  const std::string text58 = "Fe 1 5000.123 some text of the list line                  ";
  width.replace(0, 58, text58);
  put<int32_t>(width, 58, 500012);  // 5000.12 A
  put<int16_t>(width, 62, 42);
  width.replace(64, 4, "Fe 1");
  const std::string block = D20Block(width, 0.123456, 0.4996, "/data/a_very_long_spectrum_name.fits", 7, "DIRECT",
                                     "BEST!", "12-13-2026", "22:58");
  EXPECT_EQ(block, "LINE  123.46    500.012 i= 0.500 ~trum_name.fits-7 Fe 1 DIRECT BEST! 12-13-2026 22:58\r\n" +
                       text58 + "\r\n500.012     42\r\n");
  std::string ermak = width + std::string(12, '\0');
  put<float>(ermak, 68, 1.5f);
  put<float>(ermak, 72, -2.25f);
  put<float>(ermak, 76, 10.0f);
  const std::string eblock =
      D20Block(ermak, 0.01, 0.1234, "short.fits", 12, "BY_HND", "GOOD ", "01-02-2027", "03:04");
  EXPECT_EQ(eblock, "LINE   10.00    500.012 i= 0.123      short.fits-12 Fe 1 BY_HND GOOD  01-02-2027 03:04\r\n" +
                        text58 + "\r\n500.012     42  1.50 -2.25 10.00\r\n");
}

TEST(EwListFiles, ValdLineUnderItsHeader) {
  ScratchDir dir;
  std::string rec(122, '\0');
  std::string text;
  for (int i = 0; i < 106; ++i) text += static_cast<char>('A' + i % 26);
  rec.replace(0, 106, text);
  const std::string line = VldLine(rec, 0.0004);  // an EW below 1 mA
  EXPECT_EQ(line, text.substr(0, 68) + "     .40" + text.substr(74) + "\r\n");
  const std::string path = (dir / "s.vld").string();
  ASSERT_TRUE(AppendVldLine(path, line).ok());
  ASSERT_TRUE(AppendVldLine(path, VldLine(rec, 12.5)).ok());
  EXPECT_EQ(read_file(path), std::string(kVldHeader) + line + text.substr(0, 68) + " 12500.00" + text.substr(74) +
                                 "\r\n");
}

SpectrumRecord takeda_record() {
  SpectrumRecord r;
  r.PixelCount = 100;
  r.CurrentOrder = 1;
  r.OrderCount = 1;
  r.Wavelength = Matrix<int32_t>(100, 1);
  for (int i = 1; i <= 100; ++i) r.Wavelength(i, 1) = 50000000 + 1000 * (i - 1);  // 0.1 A per pixel
  r.ListWavelengths = {5001.0, 5003.5, 5009.8};
  r.ListNames = {"Fe 1      ", "?? ?      ", "Fe 2      "};
  r.ListCodes = {"26.00", "99.00", "26.01"};
  r.ListColumnB = {12.0f, 7.0f, 1234.0f};
  r.ListColumnC = {2.176, 0.5, 3.0};
  r.ListColumnD = {-1.234, 0.0, -12.5};
  r.ListLabels.assign(3, "");
  return r;
}

TEST(EwListFiles, TakedaRecordsKeepTheCodeAndReachTheListEnd) {
  ScratchDir dir;
  SpectrumRecord r = takeda_record();
  const std::string tkm = (dir / "s.tkm").string(), obs = (dir / "s.obs").string();
  // Window 5002.0 .. 5009.9 A: lines 2 and 3, the list's last line included.
  double x1 = 21.2, x2 = 99.6;
  TakedaWrite w = AppendEwToTakedaLists(r, x1, x2, tkm, obs, 0.05432, false);
  ASSERT_TRUE(w.written.ok());
  EXPECT_EQ(x1, 21.0);
  EXPECT_EQ(x2, 100.0);
  EXPECT_EQ(read_file(obs), "   7   54.3  99.00 5003.500  0.500  0.000\r\n");
  EXPECT_EQ(w.text,
            "0007  54.3  1  5002.000  5009.900        21       100\r\n"
            "1234  54.3  1  5002.000  5009.900        21       100\r\n");
  EXPECT_EQ(r.ListLabels, (std::vector<std::string>{"", "@", "@"}));
  // With the text window showing the .obs file the mask records go to the file and the .obs record is the text.
  r = takeda_record();
  x1 = 1, x2 = 15;  // 5000.0 .. 5001.4 A: line 1 only
  w = AppendEwToTakedaLists(r, x1, x2, tkm, obs, 0.0123, true);
  ASSERT_TRUE(w.written.ok());
  EXPECT_EQ(w.text, "  12   12.3  26.00 5001.000  2.176 -1.234\r\n");
  EXPECT_EQ(read_file(tkm), "0012  12.3  1  5000.000  5001.400         1        15\r\n");
  // Without codes the species follows the name.
  r = takeda_record();
  r.ListCodes.clear();
  EXPECT_EQ(ObsRecord(r, 1, 0.01).substr(13, 5), "26.00");
  EXPECT_EQ(ObsRecord(r, 2, 0.01).substr(13, 5), "26.01");
  // No line in the window, or a window of one pixel: nothing.
  r = takeda_record();
  x1 = 40, x2 = 60;  // 5003.9 .. 5005.9
  EXPECT_TRUE(AppendEwToTakedaLists(r, x1, x2, tkm, obs, 0.01, false).text.empty());
  x1 = 40.2, x2 = 39.8;
  EXPECT_TRUE(AppendEwToTakedaLists(r, x1, x2, tkm, obs, 0.01, false).text.empty());
}

}  // namespace
}  // namespace telk::specbench
