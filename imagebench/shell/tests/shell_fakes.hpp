// Stand-ins for the header layer and the image display in tests of the shell's logic, and a small builder of FITS
// files with literal cards.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/fits_keyword_writer.hpp"
#include "imagebench/shell/image_services.hpp"

namespace telk::imagebench::testing {

// Header facts by path, as a test declares them; unknown files have no FITS header.
class CannedHeaders : public HeaderAccess {
 public:
  std::map<std::string, HeaderFacts> facts;
  std::vector<std::string> reads;
  HeaderFacts read(const std::filesystem::path& path) override {
    reads.push_back(path.string());
    auto it = facts.find(path.string());
    return it == facts.end() ? HeaderFacts{} : it->second;
  }
  bool set_keyword(const std::filesystem::path& path, const std::string& keyword, const std::string& value,
                   bool quoted) override {
    return fits::write_keyword(PairRewrite(path), path, keyword, value, quoted).ok();
  }
};

// An image display whose pixels are a function of (column, row) in the file's own orientation.
class FakeDisplay : public ImageDisplay {
 public:
  std::function<float(int column, int row)> file_pixel = [](int c, int r) { return static_cast<float>(c + 1000 * r); };
  std::string fail_with;
  std::vector<ImageReadRequest> requests;
  int renders = 0;
  int kept_scrolls = 0;
  std::set<std::string, std::less<>> commands;
  std::vector<std::string> ran;

  std::string read(const ImageReadRequest& r) override {
    requests.push_back(r);
    if (!fail_with.empty()) return fail_with;
    transposed_ = r.transpose;
    n1_ = r.transpose ? r.naxis2 : r.naxis1;
    n2_ = r.transpose ? r.naxis1 : r.naxis2;
    return {};
  }
  std::int32_t naxis1() const override { return n1_; }
  std::int32_t naxis2() const override { return n2_; }
  float pixel(std::int32_t c, std::int32_t r) const override { return transposed_ ? file_pixel(r, c) : file_pixel(c, r); }
  void render_whole() override { ++renders; }
  void keep_scroll_position_on_next_render() override { ++kept_scrolls; }
  bool handles(std::string_view command) const override { return commands.count(command) != 0; }
  void run(std::string_view command) override { ran.emplace_back(command); }
  std::map<std::string, bool, std::less<>> checks;
  std::optional<bool> checked(std::string_view command) const override {
    auto it = checks.find(command);
    return it == checks.end() ? std::nullopt : std::optional<bool>(it->second);
  }
  std::array<std::string, 5> panels;
  std::string status_panel(int i) const override { return panels[static_cast<std::size_t>(i)]; }

 private:
  bool transposed_ = false;
  std::int32_t n1_ = 0;
  std::int32_t n2_ = 0;
};

// One 80-column card.
inline std::string card(const std::string& text) {
  std::string c = text;
  c.resize(80, ' ');
  return c;
}

// A header of the given cards, END and blank padding to 2880 bytes.
inline std::string header_block(const std::vector<std::string>& cards) {
  std::string h;
  for (const auto& c : cards) h += card(c);
  h += card("END");
  h.resize((h.size() + 2879) / 2880 * 2880, ' ');
  return h;
}

}  // namespace telk::imagebench::testing
