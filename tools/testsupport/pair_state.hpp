// What a reader loads of a spectrum's pair, for trials of writers beside other programs: the bytes of the
// spectrum's data and of its FDS file read as one pair (under the readers' shared lock), and names for them.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/spectrum_pair.hpp"

namespace telk::testing {

// A spectrum's data (the bytes after its header's END block) and the bytes of its FDS file (the file its
// TELK-FDS-FILE card names, else its FDS name); `problem` says why nothing was read.
struct PairBytes {
  std::string data;
  std::string fds;
  std::string problem;
};

inline std::string pair_state_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

inline PairBytes read_pair_bytes(const std::filesystem::path& spectrum) {
  PairBytes out;
  const ReadSpectrumPair reading(spectrum);
  if (!reading) {
    out.problem = reading.problem();
    return out;
  }
  const std::string bytes = pair_state_file(spectrum);
  std::string fds_card;
  size_t end = std::string::npos;
  for (size_t at = 0; at + 80 <= bytes.size(); at += 80) {
    const std::string card = bytes.substr(at, 80);
    if (card.rfind("TELK-FDS-FILE", 0) == 0) {
      const size_t open = card.find('\''), close = card.find('\'', open + 1);
      if (open != std::string::npos && close != std::string::npos) fds_card = card.substr(open + 1, close - open - 1);
    }
    if (card.rfind("END ", 0) == 0 || card == "END" + std::string(77, ' ')) {
      end = at + 80;
      break;
    }
  }
  if (end == std::string::npos) {
    out.problem = "no header";
    return out;
  }
  while (!fds_card.empty() && fds_card.back() == ' ') fds_card.pop_back();
  const size_t data = (end + 2879) / 2880 * 2880;
  out.data = data < bytes.size() ? bytes.substr(data) : std::string();
  const std::filesystem::path fds =
      fds_card.empty() ? fds_name_for(spectrum) : std::filesystem::path(fds_path_for(spectrum, fds_card));
  out.fds = pair_state_file(fds);
  if (out.data.empty()) out.problem = "no data";
  return out;
}

// Names for a pair read: "<name>" when its data and FDS file are those of one known pair, else "flux of <name>,
// wavelengths of <name>" (a part matching no known pair is "unknown"). The first known pair that matches names a part.
inline std::string pair_label(const PairBytes& got, const std::vector<std::pair<std::string, PairBytes>>& known) {
  if (!got.problem.empty()) return "not loaded (" + got.problem + ")";
  std::string flux = "unknown", waves = "unknown";
  for (auto it = known.rbegin(); it != known.rend(); ++it) {
    if (it->second.data == got.data) flux = it->first;
    if (it->second.fds == got.fds) waves = it->first;
  }
  return flux == waves ? flux : "flux of " + flux + ", wavelengths of " + waves;
}

}  // namespace telk::testing
