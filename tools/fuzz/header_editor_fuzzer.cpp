// The header editor's apply on any file and any edits: rows typed, cleared and inserted, then "Apply&Exit". A
// header that is written is one the editor's own check accepts, and the file becomes that header followed by every
// byte that followed the old one; a refused apply leaves the file exactly as it was.
// Input: a header-length byte (in 2880-byte blocks, 1..4), an edit count byte, then per edit a command byte, a
// row byte and a text up to "\n"; the rest is the file.
#include <cstdint>
#include <string>
#include <vector>

#include "common/header_edit_model.hpp"
#include "tools/fuzz/fuzz_support.hpp"

using namespace telk;

namespace {

class YesPrompts : public HeaderEditPrompts {
 public:
  void message(const std::string&) override {}
  bool ask_yes_no(const std::string&, const std::string&, bool) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const int64_t header_length = 2880 * (1 + in.byte() % 4);
  const int edits = in.byte() % 8;
  struct Edit {
    uint8_t command, row;
    std::string text;
  };
  std::vector<Edit> list;
  for (int e = 0; e < edits; ++e) {
    const uint8_t command = in.byte(), row = in.byte();
    list.push_back({command, row, std::string(in.until('\n'))});
  }
  const std::string before(in.rest());
  const auto path = fuzz::scratch_file("edit.fits", before);
  HeaderEditOptions options;
  options.silent_mode = (edits & 1) != 0;
  auto model = HeaderEditModel::open(path, header_length, options);
  if (!model.ok()) {
    TELK_FUZZ_CHECK(static_cast<int64_t>(before.size()) < header_length);
    return 0;
  }
  YesPrompts prompts;
  for (const Edit& e : list) {
    const int k = 1 + e.row % (model->row_count() + 1);
    switch (e.command % 3) {
      case 0:
        if (k <= model->row_count()) model->set_row(k, e.text);
        break;
      case 1:
        if (k <= model->row_count()) model->clear(k, prompts);
        break;
      default:
        if (k <= model->row_count()) model->insert(k, prompts);
        break;
    }
  }
  const bool written = model->apply(prompts);
  const std::string after = fuzz::file_bytes(path);
  if (!written) {
    TELK_FUZZ_CHECK(after == before);
    return 0;
  }
  const std::string& header = model->header_bytes();
  TELK_FUZZ_CHECK(static_cast<int64_t>(header.size()) == model->header_length());
  TELK_FUZZ_CHECK(after == header + before.substr(static_cast<size_t>(header_length)));
  TELK_FUZZ_CHECK(HeaderEditModel::check_header(header, static_cast<int64_t>(before.size()) - header_length).ok());
  return 0;
}
