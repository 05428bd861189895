// Renamo: replaces blanks, TABs, commas, "?", "%", ":" and code 1 in file names by "_".
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/spectrum_pair.hpp"
#include "consoletools/toolkit/image_tools.hpp"
#include "platform/files.hpp"

namespace ct = telk::consoletools;

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool help = telk::platform::asks_for_help(args);
  if (args.empty() || help) {
    for (const char* line : {"Renamo fitsfile", "   ",
                             "The program replaces symbols of SPACE, TAB, COMMA, ?, % and : with _",
                             "EXAMPLE: Renamo *.fits"})
      std::cout << ' ' << line << '\n';
    return help ? 0 : 1;
  }
  // The file argument: a quoted pattern (taken whole, a path of any length), or the names the shell expanded an
  // unquoted one into.
  const std::vector<std::string> run = telk::platform::run_words(args, telk::platform::run_to_end(args, 0));
  const std::vector<std::string> names =
      run.size() == 1 ? ct::search_pattern(ct::trim_right(run.front())) : run;
  if (names.empty()) {
    std::cerr << " File not found: " << run.front() << '\n';
    return 1;
  }
  int failures = 0;
  // A spectrum and its FDS file that a kill left with their new pair waiting under the old names: the pairs of a
  // folder are settled (put in place) before any of its files is renamed, and its lock is kept meanwhile, so that
  // no new pair is left behind under a name that no longer exists and no writer is between its two renames.
  std::map<std::string, std::unique_ptr<telk::PairRewrite>> folders;
  for (const std::string& name : names) {
    std::string renamed = name;
    const auto slash = renamed.rfind('/');
    for (size_t i = slash == std::string::npos ? 0 : slash + 1; i < renamed.size(); ++i) {
      char& ch = renamed[i];
      if (ch == ' ' || ch == '\t' || ch == ',' || ch == '?' || ch == '%' || ch == ':' || ch == '\x01') ch = '_';
    }
    if (renamed == name) continue;
    const std::string folder = std::filesystem::path(name).parent_path().string();
    auto& held = folders[folder];
    if (!held) held = std::make_unique<telk::PairRewrite>(folder, telk::PairRewrite::WholeFolder{});
    if (!*held) {
      std::cerr << " >> " << name << " not renamed: " << held->problem() << '\n';
      ++failures;
      continue;
    }
    auto moved = ct::rename_without_replacing(name, renamed);
    if (!moved.empty()) {
      std::cerr << " >> " << name << " not renamed: " << moved << '\n';
      ++failures;
      continue;
    }
    std::cout << ' ' << renamed << '\n';
  }
  if (failures > 0) {
    std::cerr << ' ' << failures << " file(s) failed" << '\n';
    return 1;
  }
  return 0;
}
