// The .ewR result file byte for byte (read back by Python's struct module), its count rule on damaged files, and
// the names of the side files.
#include "specbench/backend/ew_result_files.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "specbench/backend/tests/backend_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

TEST(EwResultFile, TwoRecordsReadBackByPythonStruct) {
  ScratchDir dir;
  const std::string path = (dir / "star.ewR").string();
  ASSERT_TRUE(AppendEwResultRecord(path, fixtures::EwRecord("53.21", true)).ok());
  // The count takes 4 bytes, the title with its CR LF 105 and one record 110, which makes 219. The
  // second append adds 110 more and no second title.
  EXPECT_EQ(read_file(path).size(), 219u);
  ASSERT_TRUE(AppendEwResultRecord(path, fixtures::EwRecord("7.00", false)).ok());
  ASSERT_EQ(read_file(path).size(), 329u);
  // Python cuts the file at fixed offsets: the count in bytes 0 to 3, the title in 4 to 108, then
  // record k from 109 + 110 k as eleven fields of 10 bytes. The second record therefore covers
  // bytes 219 to 328.
  auto py = telk::testing::run_python(R"PY(
import struct, sys
b = open(sys.argv[1], 'rb').read()
n, = struct.unpack_from('<i', b, 0)
print(n)
print(repr(b[4:109]))
for k in range(n):
    rec = b[109 + 110 * k: 219 + 110 * k]
    print('|'.join(repr(rec[i:i + 10]) for i in range(0, 110, 10)))
)PY",
                                      {path});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  // CR LF sits inside the last 10-byte field, followed by blanks. The record made with false holds
  // zero bytes, not blanks, in the three fields after the first.
  EXPECT_EQ(py.out,
            "2\n"
            "b'EW(mA)   err(mA)  errOld(mA) SN   Intensity  gravW   gravX         centL     FWHM(km/s)  Method "
            "Quality\\r\\n'\n"
            "b'53.21     '|b'1.25      '|b'2.50      '|b'150.0     '|b'0.52300   '|b'5000.1234 '|b'512.25    '|"
            "b'5000.1200 '|b'12.345    '|b'DIRECT    '|b'BEST!\\r\\n   '\n"
            "b'7.00      '|b'\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00'|"
            "b'\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00'|b'\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00'|"
            "b'0.52300   '|b'5000.1234 '|b'512.25    '|b'5000.1200 '|b'12.345    '|b'DIRECT    '|b'BEST!\\r\\n   '\n");
}

TEST(EwResultFile, CountRuleOnDamagedFiles) {
  const std::string title = std::string(kEwResultTitle) + "\r\n";
  const std::string rec_a = EwResultRecordBytes(fixtures::EwRecord("1.00", true));
  const std::string rec_b = EwResultRecordBytes(fixtures::EwRecord("2.00", true));
  const std::string rec_new = EwResultRecordBytes(fixtures::EwRecord("9.99", false));
  // Puts the count in front of the rest in the machine's own byte order, which on a little-endian
  // machine is the '<i' that the Python check reads.
  auto with_count = [&](int32_t n, const std::string& rest) {
    std::string b(4, '\0');
    std::memcpy(b.data(), &n, 4);
    return b + rest;
  };
  struct Case {
    const char* what;
    std::string before;
    int32_t count_after;
    std::string body_after;  // bytes from byte 4 on
  };
  // A count of 0 or less, or above the whole records present, gives way to the number of whole
  // records; a smaller positive count stands. With count 1 and two records the new record takes
  // the place of rec_b and the count becomes 2. A tail too short for a record is dropped.
  const Case cases[] = {
      {"count 0 keeps the records present", with_count(0, title + rec_a + rec_b), 3, title + rec_a + rec_b + rec_new},
      {"negative count", with_count(-4, title + rec_a + rec_b), 3, title + rec_a + rec_b + rec_new},
      {"count above the records present", with_count(7, title + rec_a), 2, title + rec_a + rec_new},
      {"count below the records present is kept", with_count(1, title + rec_a + rec_b), 2, title + rec_a + rec_new},
      {"file shorter than its title", std::string(50, 'x'), 1, title + rec_new},
      {"cut record after the title", with_count(0, title + rec_a.substr(0, 50)), 1, title + rec_new},
      {"empty file", "", 1, title + rec_new},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = (dir / "s.ewR").string();
    write_file(path, c.before);
    ASSERT_TRUE(AppendEwResultRecord(path, fixtures::EwRecord("9.99", false)).ok());
    // The whole file is compared, so bytes of an old record left behind the new one would fail the
    // case.
    EXPECT_EQ(read_file(path), with_count(c.count_after, c.body_after));
  }
}

TEST(EwResultFile, SideFileNames) {
  EXPECT_EQ(EwSideFilePath("/data/n1/star.fits", "ewR"), "/data/n1/star.ewR");
  // Only the part after the last dot of the file name is exchanged; earlier dots belong to the
  // name.
  EXPECT_EQ(EwSideFilePath("/data/n1/star.b.fits", "ew"), "/data/n1/star.b.ew");
  EXPECT_EQ(EwSideFilePath("/data/n1.x/star", "d20"), "/data/n1.x/star.d20");  // not beside another file
  EXPECT_EQ(EwSideFilePath("star", "vld"), "star.vld");                      // not one shared "vld"
}

}  // namespace
}  // namespace telk::specbench
