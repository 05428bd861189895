// The averaging of .200 and .100 pairs (AddRmvv, add and mean modes, one or two outputs) on any two files. A pair
// that is refused writes no output; sums and means of any integers stay integers of the file's range.
// Input: a mode byte (bit 0: ".100" files, else ".200"; bit 1: mean; bit 2: two outputs), a median-window byte,
// two bytes of the first file's length, the first file, then the second file.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imagebench/averaging/averaging_kernels.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "tools/fuzz/fuzz_support.hpp"

using namespace telk;
using namespace telk::imagebench::averaging;

namespace {

class QuietHost : public AveragingHost {
 public:
  void append_log(std::string_view) override {}
  void message(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t mode = in.byte();
  const double window = 3 + in.byte() % 40;
  const size_t length = static_cast<size_t>(in.byte()) << 8 | in.byte();
  const std::string_view rest = in.rest();
  const std::string_view first = rest.substr(0, std::min(length, rest.size()));
  const std::string_view second = rest.substr(first.size());
  const std::string ext = (mode & 1) != 0 ? ".100" : ".200";
  const std::string a = fuzz::scratch_file("a" + ext, first).string();
  const std::string b = fuzz::scratch_file("b" + ext, second).string();
  const std::string out1 = (fuzz::scratch_folder() / ("o" + ext)).string();
  const std::string out2 = (mode & 4) != 0 ? (fuzz::scratch_folder() / ("p" + ext)).string() : std::string("NONE");
  std::error_code ec;
  std::filesystem::remove(out1, ec);
  std::filesystem::remove(out2, ec);

  QuietHost host;
  imagebench::FitsModule fits{[](std::string_view) {}};
  KernelOptions options;
  options.ave_coe = (mode & 2) != 0 ? 2 : 1;
  const PairOutcome outcome = AddRmvv(host, fits, options, a, b, out1, out2, window, 3);
  if (outcome.status != KernelStatus::Done) TELK_FUZZ_CHECK(!std::filesystem::exists(out1, ec));
  return 0;
}
