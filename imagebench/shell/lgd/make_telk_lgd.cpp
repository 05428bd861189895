// Writes the Log2 look-up table "TELK.LGD" that ships beside telk95 (see log2_table.hpp for its contents).
// Usage: telk_make_lgd <output file>
#include <cstdio>

#include "common/atomic_file.hpp"
#include "imagebench/shell/log2_table.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: telk_make_lgd <output file>\n", stderr);
    return 2;
  }
  const auto bytes = telk::imagebench::log2_table_bytes(telk::imagebench::make_log2_table());
  if (auto r = telk::write_file_atomically(argv[1], bytes); !r) {
    std::fprintf(stderr, "%s\n", r.message().c_str());
    return 1;
  }
  return 0;
}
