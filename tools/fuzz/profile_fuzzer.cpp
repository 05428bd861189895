// INI profiles: reading any file, and setting one key in it. Reading and writing back keeps every byte; a key that
// was set reads back as set; every other key keeps its value.
// Input: a section up to "\n", a key up to "\n", a value up to "\n", then the file.
#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "platform/profile.hpp"
#include "tools/fuzz/fuzz_support.hpp"

using namespace telk;

namespace {

constexpr std::string_view kWhite = " \t\r\v\f";

std::string_view trimmed(std::string_view v) {
  const size_t first = v.find_first_not_of(kWhite);
  if (first == std::string_view::npos) return {};
  return v.substr(first, v.find_last_not_of(kWhite) - first + 1);
}

// Names as the profile compares them: white space around them ignored, letters without case.
bool same_name(std::string_view a, std::string_view b) {
  a = trimmed(a);
  b = trimmed(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

using Values = std::map<std::pair<std::string, std::string>, std::string>;

Values all_values(const platform::Profile& p) {
  Values values;
  for (const auto& section : p.section_names())
    for (const auto& key : p.keys(section)) values[{section, key}] = p.get(section, key);
  return values;
}

// A value that reads back exactly as written: no surrounding white space (blanks, TABs, CR, VT, FF), no
// enclosing quotes, no line breaks.
bool plain_value(std::string_view v) {
  if (v.size() > platform::kValueLimit) return false;
  if (!v.empty() && (kWhite.find(v.front()) != kWhite.npos || kWhite.find(v.back()) != kWhite.npos)) return false;
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) return false;
  return v.find_first_of("\r\n") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const std::string section(in.until('\n'));
  const std::string key(in.until('\n'));
  const std::string value(in.until('\n'));
  const std::string bytes(in.rest());

  platform::Profile p = platform::Profile::parse(bytes);
  TELK_FUZZ_CHECK(p.text() == bytes);  // read and written back unchanged, byte for byte
  const Values before = all_values(p);
  (void)p.find(section, key);
  (void)p.has_section(section);
  if (!p.set(section, key, value)) {
    TELK_FUZZ_CHECK(all_values(p) == before);
    return 0;
  }
  const platform::Profile again = platform::Profile::parse(p.text());
  TELK_FUZZ_CHECK(again.text() == p.text());
  const auto read_back = again.find(section, key);
  TELK_FUZZ_CHECK(read_back.has_value());
  if (plain_value(value)) TELK_FUZZ_CHECK(*read_back == value);
  Values after = all_values(again);
  for (const auto& [name, old_value] : before) {
    if (same_name(name.first, section) && same_name(name.second, key)) continue;
    const auto now = again.find(name.first, name.second);
    TELK_FUZZ_CHECK(now.has_value() && *now == old_value);
  }
  return 0;
}
