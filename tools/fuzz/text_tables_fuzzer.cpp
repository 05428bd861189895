// Two-column text tables: COUNTFILEROWS and READASC2FILE on any file, with any header and column choice.
// Input: header, columns, x-column, y-column, row-count and title-length bytes, then the file.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "numlib/include/image_arithmetic.h"
#include "numlib/include/telk95.h"
#include "tools/fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  telk::fuzz::Input in(data, size);
  const int16_t header = static_cast<int16_t>(in.byte() % 5) - 1;
  const int16_t columns = static_cast<int16_t>(in.byte() % 6);
  const int16_t x_column = static_cast<int16_t>(in.byte() % 7) - 1;
  const int16_t y_column = static_cast<int16_t>(in.byte() % 7) - 1;
  const uint8_t rows_byte = in.byte();
  const int32_t title_length = in.byte() % 100;
  const std::string path = telk::fuzz::scratch_file("table.txt", in.rest()).string();
  const auto length = static_cast<int32_t>(path.size());

  telk95_clear_failure();
  int32_t count = -1;
  COUNTFILEROWS(&count, path.data(), length);
  TELK_FUZZ_CHECK(count >= 0);
  // Callers pass the count less the header lines; the byte also tries other counts.
  const int32_t line_count = rows_byte < 128 ? std::max(0, count - std::max<int16_t>(header, 0)) : rows_byte % 40;
  std::vector<double> x(static_cast<size_t>(std::max(line_count, 1)), -3.0), y = x;
  std::string title(static_cast<size_t>(title_length), '#');
  int32_t kept = -1;
  telk95_clear_failure();
  READASC2FILE(x.data(), y.data(), &line_count, &kept, &header, &x_column, &y_column, &columns, path.data(), length,
               title.data(), title_length);
  TELK_FUZZ_CHECK(kept >= 0 && kept <= line_count);
  TELK_FUZZ_CHECK(title.size() == static_cast<size_t>(title_length));
  telk95_clear_failure();
  return 0;
}
