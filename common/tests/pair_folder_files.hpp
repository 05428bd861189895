// The files of the pair writers' folder tables: a header-only spectrum naming its FDS file, and a folder's content.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "tools/testsupport/test_support.hpp"

namespace telk::pair_folder_files {

inline std::string card(const std::string& text) {
  std::string c = text;
  c.resize(80, ' ');
  return c;
}

// A header-only FITS file (a spectrum to the pair's recogniser) that names `fds` as its FDS file, or none.
inline std::string fits_naming(const std::string& fds, const std::string& object) {
  std::string h = card("SIMPLE  =                    T") + card("BITPIX  =                  -32") +
                  card("NAXIS   =                    0") + card("OBJECT  = '" + object + "'");
  if (!fds.empty()) h += card("TELK-FDS-FILE= '" + fds + "'");
  h += card("END");
  h.resize(2880, ' ');
  return h;
}

// Every entry of a folder (links as the name they point to) with its bytes.
inline std::map<std::string, std::string> files_in(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(dir))
    files[e.path().filename().string()] = e.is_symlink() ? "-> " + std::filesystem::read_symlink(e.path()).string()
                                                          : telk::testing::read_file(e.path());
  return files;
}

}  // namespace telk::pair_folder_files
