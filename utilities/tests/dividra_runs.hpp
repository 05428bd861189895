// Running the built Dividra in a folder, and the console text its tests expect.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/testsupport/test_support.hpp"

namespace telk::utilities::testing {

inline telk::testing::RunResult dividra(const std::filesystem::path& cwd, std::vector<std::string> args) {
  args.insert(args.begin(), telk::testing::built_program("Dividra").string());
  return telk::testing::run(args, cwd);
}

// The lines as the console shows them on this platform: each ended by a line feed.
inline std::string lf_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

}  // namespace telk::utilities::testing
