// Renamo: replaces blanks, TABs, commas, "?", "%", ":" and code 1 in file names by "_".
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <utility>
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
  std::vector<std::pair<std::string, std::string>> renames;
  for (const std::string& name : names) {
    std::string renamed = name;
    const auto slash = renamed.rfind('/');
    for (size_t i = slash == std::string::npos ? 0 : slash + 1; i < renamed.size(); ++i) {
      char& ch = renamed[i];
      if (ch == ' ' || ch == '\t' || ch == ',' || ch == '?' || ch == '%' || ch == ':' || ch == '\x01') ch = '_';
    }
    if (renamed != name) renames.emplace_back(name, renamed);
  }
  if (renames.empty()) return 0;
  int failures = 0;
  // Every folder a file is renamed in is held from before the first rename to the last, all of them by one object
  // (in the one order every transaction takes folders in): two runs that cross the same two folders then take them
  // one after the other, instead of each holding one and waiting for the other until one of them gives up.
  std::vector<std::filesystem::path> files;
  for (const auto& [name, renamed] : renames) files.emplace_back(name);
  const telk::PairRewrite all(files, telk::PairRewrite::Together{});
  if (!all) {
    for (const auto& [name, renamed] : renames)
      std::cerr << " >> " << name << " not renamed: " << all.problem() << '\n';
    std::cerr << ' ' << renames.size() << " file(s) failed" << '\n';
    return 1;
  }
  // A spectrum and its FDS file that a kill left with their new pair waiting under the old names: the pairs of a
  // folder are settled (put in place) before any of its files is renamed, under the locks held above, so that no
  // new pair is left behind under a name that no longer exists and no writer is between its two renames.
  std::map<std::string, std::unique_ptr<telk::PairRewrite>> folders;
  for (const auto& [name, renamed] : renames) {
    const std::string folder = std::filesystem::path(name).parent_path().string();
    auto& held = folders[folder];
    if (!held) held = std::make_unique<telk::PairRewrite>(folder, telk::PairRewrite::WholeFolder{});
    if (!*held) {
      std::cerr << " >> " << name << " not renamed: " << held->problem() << '\n';
      ++failures;
      continue;
    }
    auto moved = ct::rename_without_replacing(*held, name, renamed);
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
