/*
 * Supplies the site list and translates between typed text and the object service's addresses and
 * answers. Two paths meet here: an identifier goes out as a page or script address, and six text
 * fields come back, either from the script answer or from a paste. No request is sent from this
 * code; it builds and reads strings, and the sole shared state is the constant site table.
 */
#include "specbench/velocity/object_lookup.hpp"

#include <cmath>
#include <sstream>

#include "common/number_text.hpp"
#include "specbench/files/text_fields.hpp"

namespace telk::specbench {

// Built once, on the first call, so the returned reference and the name pointers in it stay valid
// for later callers.
const std::vector<ObservatoryRow>& ObservatoryTable() {
  static const std::vector<ObservatoryRow> table = {
      {"SAO RAS  (Russia)", 41.44125, 43.653333333333, 2.07},
      {"Terskol  (Russia)", 42.5002777777778, 43.2727777777778, 3.1},
      {"Torun Ruvo(Poland)", 18.55458331, 53.096, 0.11},
      {"ESO-La Silla (2.2m) Chile", -70.7346, -29.2543, 2.335},
      {"ESO-VLT2 (8m) Chile", -70.403, -24.6254, 2.63543},
      {"CFHT (Hawaii)", -155.4117, 19.827, 4.215},
      {"McDonald (USA)", -104.0216667, 30.6716667, 2.075},
      {"Pic du Midi(France)", 0.00944444, 42.93666667, 2.87},
      {"BOAO(South Korea)", 128.976577777778, 36.164775, 1.124},
      {"RTT150(Turkey)", 30.3355555555556, 36.8241666666667, 2.45},
      {"San Pedro Martir", -115.463611, 31.0441667, 2.83},
      {"Las Campanas, Clay", -70.6938028, -29.015121, 2.63543},
      {"OCA, Hexapode", -70.1963888889, -24.5980555556, 2.817},
      {"HARPS-North, TNG", -17.889055555556, 28.754, 2.3872},
      {"CrAO ZTSH", 34.015833333333, 44.728055555556, 0.6},
  };
  return table;
}

// Keeps the table's order, so list index i is table row i. The appended name has index 15 and no
// table row behind it, so check for it before indexing the table.
std::vector<std::string> ObservatoryListNames() {
  std::vector<std::string> names;
  for (const ObservatoryRow& row : ObservatoryTable()) names.emplace_back(row.name);
  names.emplace_back("Last entry");
  return names;
}

// Bytes are read as unsigned: as signed chars, the bytes of non-ASCII UTF-8 text would be negative
// and count as below 0x20.
bool HasControlCharacter(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// The high four bits choose the first digit and the low four the second: "+" is 0x2B and gives
// "%2B".
std::string percent(unsigned char c) {
  static const char* hex = "0123456789ABCDEF";
  return std::string{'%', hex[c >> 4], hex[c & 15]};
}

// Trailing slashes are dropped because the paths passed in begin with their own.
std::string join_base(std::string_view base, std::string_view path) {
  std::string b(base);
  while (!b.empty() && b.back() == '/') b.pop_back();
  return b + std::string(path);
}

}  // namespace

std::string SimbadPageUrl(std::string_view base, std::string_view identifier) {
  std::string query;
  for (unsigned char c : text::trim_blanks(identifier)) {
    // Tested before the unreserved set, which also contains "_" and would keep it as it is.
    if (c == '_' || c == ' ')
      query += '+';
    else if (unreserved(c))
      query += static_cast<char>(c);
    else
      query += percent(c);
  }
  return join_base(base, "/simbad/sim-id?Ident=") + query;
}

std::string SimbadScriptUrl(std::string_view base, std::string_view identifier) {
  std::string id;
  for (unsigned char c : text::trim_blanks(identifier)) id += unreserved(c) ? std::string(1, c) : percent(c);
  // The double quotes around the format are sent encoded: a bare quote is not allowed in a query.
  return join_base(base, "/simbad/sim-script?script=") + "format%20object%20%22" +
         "%25IDLIST%281%29%20%7c%20%25COO%28A%20D%29%20$" + "%20%25SP" + "%22" + "%0a" + id;
}

std::optional<LookedUpPosition> ParseSimbadAnswer(std::string_view answer) {
  std::istringstream lines{std::string(answer)};
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (text::trim_blanks(line).empty()) continue;
    if (text::upper_ascii(line.substr(0, 6)) == "FORMAT") continue;
    const std::size_t bar = line.find('|');
    const std::size_t dollar = line.find('$');
    if (bar == std::string::npos || dollar == std::string::npos) continue;
    // The length dollar - bar takes in the "$" itself; a "$" ahead of the bar gives an empty part.
    const std::string part = dollar > bar ? line.substr(bar + 1, dollar - bar) : std::string();
    const std::vector<std::string> f = SplitBlankFields(part, 6);
    auto field = [&](std::size_t i) { return i < f.size() ? f[i] : std::string(); };
    LookedUpPosition p;
    p.ra_hour = field(0);
    p.ra_min = field(1);
    p.ra_sec = field(2);
    // The sign is read from the text because rounding the degrees loses it near zero: "-00" gives
    // "0" with negative set.
    p.negative = !field(3).empty() && field(3)[0] == '-';
    p.dec_deg = text::integer_text(text::round_half_even(std::fabs(text::leading_number(field(3)))));
    p.dec_min = field(4);
    p.dec_sec = field(5);
    return p;
  }
  return std::nullopt;
}

std::optional<PastedPosition> PasteCoordinates(std::string_view text) {
  const std::vector<std::string> f = SplitBlankFields(text, 6);
  if (f.size() < 6) return std::nullopt;
  PastedPosition p{f[0], f[1], f[2], false, f[3], f[4], f[5]};
  // The sign is removed here since it has its own box: "-05" becomes "05" with negative set.
  if (p.dec_deg[0] == '-' || p.dec_deg[0] == '+') {
    p.negative = p.dec_deg[0] == '-';
    p.dec_deg.erase(0, 1);
  }
  return p;
}

}  // namespace telk::specbench
