// Renamo: replaces blanks, TABs, commas, "?", "%", ":" and code 1 in file names by "_".
#include <cstdio>
#include <iostream>
#include <string>

#include "consoletools/toolkit/image_tools.hpp"

namespace ct = telk::consoletools;

int main(int argc, char** argv) {
  if (argc < 2) {
    for (const char* line : {"Renamo fitsfile", "   ",
                             "The program replaces symbols of SPACE, TAB, COMMA, ?, % and : with _",
                             "EXAMPLE: renamo *.fits"})
      std::cout << ' ' << line << '\n';
    return 1;
  }
  const std::string pattern = std::string(argv[1]).substr(0, 80);
  int failures = 0;
  for (const std::string& name : ct::search_pattern(ct::trim_right(pattern))) {
    std::string renamed = name;
    const auto slash = renamed.rfind('/');
    for (size_t i = slash == std::string::npos ? 0 : slash + 1; i < renamed.size(); ++i) {
      char& ch = renamed[i];
      if (ch == ' ' || ch == '\t' || ch == ',' || ch == '?' || ch == '%' || ch == ':' || ch == '\x01') ch = '_';
    }
    if (renamed == name) continue;
    auto moved = ct::rename_without_replacing(name, renamed);
    if (!moved.empty()) {
      std::cout << " >> " << name << " not renamed: " << moved << '\n';
      ++failures;
      continue;
    }
    std::cout << ' ' << renamed << '\n';
  }
  if (failures > 0) {
    std::cout << ' ' << failures << " file(s) failed" << '\n';
    return 1;
  }
  return 0;
}
