#include "platform/files.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "common/atomic_file.hpp"
#include "common/list_file.hpp"
#include "common/number_text.hpp"
#include "common/file_names.hpp"
#include "common/text_file.hpp"

namespace telk::platform {
namespace fs = std::filesystem;

namespace {

std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool has_wildcards(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

std::string_view trim_blanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string_view trim_trailing_blanks(std::string_view text) {
  const std::size_t last = text.find_last_not_of(" \t");
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

fs::path within(const fs::path& working_folder, const fs::path& name) {
  if (working_folder.empty() || name.is_absolute()) return name;
  return working_folder / name;
}

std::error_code last_error() { return {errno, std::generic_category()}; }

// The whole file; the error tells a missing list file from an unreadable one.
std::error_code write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

// Copies the open file `in` to a new file `to`; fails with file_exists when `to` exists. O_EXCL makes "create only
// when absent" one step, so a file that appears meanwhile is not overwritten either. A failed copy is removed, so
// no partial copy ever looks like a whole one.
std::error_code copy_to_new_file(int in, const fs::path& to) {
  struct stat st {};
  if (::fstat(in, &st) != 0) return last_error();
  if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) return last_error();
  std::error_code ec;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ec = last_error();
      break;
    }
    if (n == 0) break;
    if ((ec = write_all(out, buffer, static_cast<std::size_t>(n)))) break;
  }
  if (!ec && ::fsync(out) != 0) ec = last_error();
  if (::close(out) != 0 && !ec) ec = last_error();
  if (ec) ::unlink(to.c_str());
  return ec;
}

// Renames only when `to` does not exist; a plain POSIX rename would silently replace it.
std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return last_error();
  // The file system cannot rename without replacing: a hard link fails on an existing name just as well.
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return last_error();
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (::unlink(from.c_str()) != 0) {
        const std::error_code ec = last_error();
        ::unlink(to.c_str());
        return ec;
      }
      return {};
    }
    if (errno == EEXIST) return last_error();
  }
  // Neither is possible (a folder, or a file system without links): look first, then rename.
  if (::lstat(to.c_str(), &st) == 0) return std::make_error_code(std::errc::file_exists);
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

std::optional<fs::path>& override_folder() {
  static std::optional<fs::path> folder;
  return folder;
}

}  // namespace

std::vector<std::string> find_files(const fs::path& folder, std::string_view pattern) {
  fs::path search = folder.empty() ? fs::path(".") : folder;
  std::string_view name_pattern = pattern;
  if (const std::size_t slash = pattern.rfind('/'); slash != std::string_view::npos) {
    search = slash == 0 ? fs::path("/") : search / std::string(pattern.substr(0, slash));
    name_pattern = pattern.substr(slash + 1);
  }
  std::vector<std::string> names;
  if (name_pattern.empty()) return names;
  std::error_code ec;
  for (fs::directory_iterator it(search, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Names beginning with "." are the hidden files here (and the temporary files of an interrupted write are
    // among them): a search skips them, as the file search always skipped hidden files, unless the pattern itself
    // asks for such a name.
    if (name.front() == '.' && name_pattern.front() != '.') continue;
    if (!wildcard_match(name_pattern, name)) continue;
    std::error_code status_ec;
    if (it->is_regular_file(status_ec)) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string fa = folded(a), fb = folded(b);
    return fa != fb ? fa < fb : a < b;
  });
  return names;
}

std::vector<std::string> list_files(const fs::path& folder, std::string_view patterns) {
  constexpr std::size_t kMaxPatterns = 10;
  std::vector<std::string> names;
  std::size_t taken = 0;
  std::size_t start = 0;
  while (start < patterns.size() && taken < kMaxPatterns) {
    const std::size_t first = patterns.find_first_not_of(";,", start);
    if (first == std::string_view::npos) break;
    std::size_t stop = patterns.find_first_of(";,", first);
    if (stop == std::string_view::npos) stop = patterns.size();
    ++taken;
    const std::string_view pattern = trim_blanks(patterns.substr(first, stop - first));
    if (!pattern.empty()) {
      const std::vector<std::string> found = find_files(folder, pattern);
      names.insert(names.end(), found.begin(), found.end());
    }
    start = stop;
  }
  return names;
}

FileArgument expand_file_argument(std::string_view argument, const fs::path& working_folder) {
  FileArgument result;
  if (!argument.empty() && argument.front() == '@') {
    std::string bytes;
    // A device, a pipe or a line longer than any name is refused: "@/dev/zero" would be read without end.
    result.error = read_list_bytes(within(working_folder, std::string(argument.substr(1))), bytes);
    if (result.error) return result;
    for (const std::string& line : split_lines(bytes)) {
      const std::string_view name = trim_trailing_blanks(line);
      // Blank lines and comments may stand anywhere in the list, as in any list a user keeps by hand.
      const std::size_t first = name.find_first_not_of(" \t");
      if (first == std::string_view::npos || name[first] == '#') continue;
      result.names.emplace_back(name);
    }
    return result;
  }

  const std::string_view pattern = trim_trailing_blanks(argument);
  if (pattern.empty()) return result;
  const std::size_t slash = pattern.rfind('/');
  const std::string_view prefix = slash == std::string_view::npos ? std::string_view() : pattern.substr(0, slash + 1);
  const std::string_view name_pattern = pattern.substr(prefix.size());
  const fs::path search = within(working_folder, std::string(prefix));
  if (!has_wildcards(name_pattern)) {
    std::error_code ec;
    if (fs::is_regular_file(search / std::string(name_pattern), ec)) {
      result.names.emplace_back(pattern);
      return result;
    }
  }
  for (const std::string& name : find_files(search, name_pattern)) result.names.push_back(std::string(prefix) + name);
  return result;
}

FileArguments expand_file_arguments(const std::vector<std::string>& arguments, const fs::path& working_folder) {
  FileArguments result;
  for (const std::string& argument : arguments) {
    FileArgument one = expand_file_argument(argument, working_folder);
    if (one.error) {
      result.error = one.error;
      result.failed_argument = argument;
      return result;
    }
    result.names.insert(result.names.end(), one.names.begin(), one.names.end());
  }
  return result;
}

bool file_exists(const fs::path& name) {
  if (name.empty()) return false;
  const std::string last = name.filename().string();
  if (has_wildcards(last)) return !find_files(name.parent_path(), last).empty();
  std::error_code ec;
  return fs::is_regular_file(name, ec);
}

bool folder_exists(const fs::path& name) {
  std::string text = name.string();
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text.empty()) return false;
  std::error_code ec;
  return fs::exists(text, ec);
}

namespace {

// The one copy of a file (see copy_file_to), for both the copy under a pair's transaction and the plain one.
std::error_code copy_bytes(const fs::path& from, const fs::path& to, IfExists if_exists) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return last_error();
  std::error_code ec;
  if (if_exists == IfExists::refuse) {
    ec = copy_to_new_file(in, to);
  } else {
    // The copy goes to a fresh file beside the target and replaces it only when complete. A link is followed, so
    // the file it points to is replaced and the link stays; a replaced file keeps its permission bits.
    static unsigned counter = 0;
    fs::path target = to;
    std::error_code link_ec;
    if (fs::is_symlink(fs::symlink_status(to, link_ec))) {
      fs::path resolved = fs::weakly_canonical(to, link_ec);
      if (!link_ec) target = resolved;
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    fs::path temp;
    do {
      temp = folder / ("." + target.filename().string() + ".telk-copy-" + std::to_string(::getpid()) + "-" +
                       std::to_string(counter++));
      ::lseek(in, 0, SEEK_SET);
      ec = copy_to_new_file(in, temp);
    } while (ec == std::errc::file_exists);
    struct stat old_stat {};
    if (!ec && ::stat(target.c_str(), &old_stat) == 0 && S_ISREG(old_stat.st_mode) &&
        ::chmod(temp.c_str(), old_stat.st_mode & 07777) != 0) {
      ec = last_error();
    }
    if (!ec && ::rename(temp.c_str(), target.c_str()) != 0) ec = last_error();
    if (ec) ::unlink(temp.c_str());
  }
  ::close(in);
  return ec;
}

// Whether a file of this name is a spectrum or an FDS file (the extensions the workbenches read them by).
bool names_spectrum_or_fds(const fs::path& name) {
  const std::string text = name.filename().string();
  for (const char* ext : {"fits", "fit", "fts", "fds", "200"})
    if (extension_equals(text, ext)) return true;
  return false;
}

class SpectrumCopyCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "telk spectrum copy"; }
  std::string message(int e) const override {
    if (e == static_cast<int>(SpectrumCopyError::not_held))
      return "the transaction it was given holds other files, not this one";
    return "a spectrum or an FDS file is copied or renamed only under the transaction of its pair";
  }
};

}  // namespace

const std::error_category& spectrum_copy_category() {
  static const SpectrumCopyCategory category;
  return category;
}

std::error_code make_error_code(SpectrumCopyError e) { return {static_cast<int>(e), spectrum_copy_category()}; }

std::error_code copy_file_to(const PairRewrite& held, const fs::path& from, const fs::path& to, IfExists if_exists) {
  if (!held) return std::make_error_code(std::errc::device_or_resource_busy);
  // A spectrum or an FDS file is replaced only under its own pair's transaction: another pair's does not hold it.
  if (!pair_file_kind(to).empty() && !held.holds(to)) return make_error_code(SpectrumCopyError::needs_the_pair);
  // Nor is any other file made or replaced under a transaction that does not hold it.
  if (!held.holds(to)) return make_error_code(SpectrumCopyError::not_held);
  return copy_bytes(from, to, if_exists);
}

namespace {

// Whether `name`, or the file a link `name` points to, is a spectrum or an FDS file: by the name the workbenches
// read such a file by (a new file is one too), or, for a file that is there, by what the pair's recogniser finds it
// to be (a spectrum by its header, an FDS file that a spectrum beside it names).
bool is_spectrum_or_fds(const fs::path& name) {
  std::error_code ec;
  const fs::path resolved = fs::is_symlink(fs::symlink_status(name, ec)) ? fs::weakly_canonical(name, ec) : name;
  return names_spectrum_or_fds(name) || names_spectrum_or_fds(resolved) || !pair_file_kind(name).empty();
}

}  // namespace

std::error_code copy_plain_file_to(const fs::path& from, const fs::path& to, IfExists if_exists) {
  if (is_spectrum_or_fds(to)) return make_error_code(SpectrumCopyError::needs_the_pair);
  return copy_bytes(from, to, if_exists);
}

std::error_code rename_file(const PairRewrite& held, const fs::path& from, const fs::path& to) {
  if (!held) return std::make_error_code(std::errc::device_or_resource_busy);
  if (!held.holds(from) || !held.holds(to)) return make_error_code(SpectrumCopyError::not_held);
  return rename_no_replace(from, to);
}

std::error_code rename_plain_file(const fs::path& from, const fs::path& to) {
  if (is_spectrum_or_fds(from) || is_spectrum_or_fds(to)) return make_error_code(SpectrumCopyError::needs_the_pair);
  return rename_no_replace(from, to);
}

namespace {

// Who a file is: device, inode, size and modification time ("" when it is not there).
std::string move_identity_of(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
         std::to_string(st.st_mtim.tv_sec) + " " + std::to_string(st.st_mtim.tv_nsec);
}

// Which file a name holds: device and inode ("" when it is not there).
std::string move_inode_of(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return {};
  return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
}

fs::path hidden_beside(const fs::path& target, const char* suffix) {
  return target.parent_path() / ("." + target.filename().string() + suffix);
}

// A move to another file system: the copy is made whole under a hidden name beside the target, a record of the
// move says which original it copies and which file the copy is, the copy is renamed to the target, and only then
// is the original removed. A kill at any step leaves the original whole under its name and never a partial file
// under the target's; one after the copy was put in place leaves both whole, and the next move of the same file
// to the same target ends it by removing the original (which it recognises by the record) instead of refusing.
std::error_code move_across_file_systems(const fs::path& from, const fs::path& to) {
  const fs::path copy = hidden_beside(to, ".telk-move"), record = hidden_beside(to, ".telk-move-of");
  if (const ResultOf<std::string> text = read_file_bytes(record); text) {
    const size_t cut = text->find('\n');
    const std::string original = text->substr(0, cut);
    std::string copied = cut == std::string::npos ? std::string() : text->substr(cut + 1);
    copied = copied.substr(0, copied.find('\n'));
    if (!original.empty() && original == move_identity_of(from) && !copied.empty() && copied == move_inode_of(to)) {
      // The copy of this very file is in place already: the move that a kill cut short ends here.
      if (::unlink(from.c_str()) != 0) return last_error();
      ::unlink(record.c_str());
      return {};
    }
  }
  // What a move cut short left that is not this one's (a partial copy, a record of another original) goes.
  ::unlink(copy.c_str());
  ::unlink(record.c_str());
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return last_error();
  if (std::error_code ec = copy_bytes(from, copy, IfExists::refuse); ec) return ec;
  // The copy keeps the original's permission bits and times, as a rename would.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::chmod(copy.c_str(), st.st_mode & 07777) != 0 || ::utimensat(AT_FDCWD, copy.c_str(), times, 0) != 0) {
    const std::error_code ec = last_error();
    ::unlink(copy.c_str());
    return ec;
  }
  if (Result r = write_file_atomically(record, move_identity_of(from) + "\n" + move_inode_of(copy) + "\n"); !r) {
    ::unlink(copy.c_str());
    return std::make_error_code(std::errc::io_error);
  }
  if (std::error_code ec = rename_no_replace(copy, to); ec) {
    ::unlink(copy.c_str());
    ::unlink(record.c_str());
    return ec;
  }
  sync_folder(to.has_parent_path() ? to.parent_path() : fs::path("."));
  if (::unlink(from.c_str()) != 0) return last_error();
  sync_folder(from.has_parent_path() ? from.parent_path() : fs::path("."));
  ::unlink(record.c_str());
  return {};
}

}  // namespace

std::error_code move_file(const PairRewrite& held, const fs::path& from, const fs::path& to, IfExists if_exists) {
  if (!held) return std::make_error_code(std::errc::device_or_resource_busy);
  if (!held.holds(from) || !held.holds(to)) return make_error_code(SpectrumCopyError::not_held);
  std::error_code ec;
  if (if_exists == IfExists::replace) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    ec = last_error();
  } else {
    ec = rename_no_replace(from, to);
    if (!ec) return {};
  }
  if (ec != std::errc::cross_device_link) return ec;
  if (if_exists == IfExists::refuse) return move_across_file_systems(from, to);
  // Another file system, over the target: a whole copy replaces it (through a file beside it), and the original is
  // deleted only once the copy is in place.
  ec = copy_bytes(from, to, if_exists);
  if (ec) return ec;
  if (::unlink(from.c_str()) != 0) return last_error();
  return {};
}

std::error_code create_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec && !fs::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  return ec;
}

fs::path program_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) return exe.parent_path();
  return fs::current_path(ec);
}

fs::path beside_program_dir_for(const fs::path& program_folder) {
  std::error_code ec;
  if (!program_folder.empty() && fs::is_directory(program_folder, ec) &&
      ::faccessat(AT_FDCWD, program_folder.c_str(), W_OK, AT_EACCESS) == 0) {
    return program_folder;
  }
  fs::path config;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    std::string home_dir = home != nullptr ? home : "";
    if (home_dir.empty()) {
      // No HOME: the password database knows the user's home folder.
      passwd entry{};
      passwd* found = nullptr;
      char buffer[4096];
      if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        home_dir = found->pw_dir;
      }
    }
    config = fs::path(home_dir) / ".config";
  }
  const fs::path folder = config / "telk";
  fs::create_directories(folder, ec);
  return folder;
}

fs::path beside_program_dir() {
  if (override_folder()) return *override_folder();
  return beside_program_dir_for(program_dir());
}

void set_beside_program_dir_override(std::optional<fs::path> folder) { override_folder() = std::move(folder); }

namespace {

bool names_plain_file(const std::string& word) {
  std::error_code ec;
  return fs::is_regular_file(word, ec);
}

}  // namespace

WordRun run_forward(const std::vector<std::string>& words, std::size_t at) {
  return run_forward(words, at, names_plain_file);
}

WordRun run_forward(const std::vector<std::string>& words, std::size_t at, const RunWordTest& joins) {
  WordRun r{at, 0};
  if (at >= words.size()) return r;
  r.count = 1;
  while (at + r.count < words.size() && joins(words[at + r.count])) ++r.count;
  return r;
}

WordRun run_backward(const std::vector<std::string>& words, std::size_t keep_before) {
  return run_backward(words, keep_before, names_plain_file);
}

WordRun run_backward(const std::vector<std::string>& words, std::size_t keep_before, const RunWordTest& joins) {
  if (words.size() <= keep_before) return WordRun{words.size(), 0};
  WordRun r{words.size() - 1, 1};
  while (r.first > keep_before && joins(words[r.first - 1])) {
    --r.first;
    ++r.count;
  }
  return r;
}

WordRun run_to_end(const std::vector<std::string>& words, std::size_t at) {
  if (at >= words.size()) return WordRun{at, 0};
  return WordRun{at, words.size() - at};
}

std::vector<std::string> run_words(const std::vector<std::string>& words, WordRun run) {
  if (run.first >= words.size()) return {};
  const std::size_t end = std::min(words.size(), run.first + run.count);
  return std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(run.first),
                                  words.begin() + static_cast<std::ptrdiff_t>(end));
}

std::vector<std::string> fold_run(const std::vector<std::string>& words, WordRun run) {
  if (run.count <= 1 || run.first >= words.size()) return words;
  std::vector<std::string> out(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(run.first + 1));
  const std::size_t end = std::min(words.size(), run.first + run.count);
  out.insert(out.end(), words.begin() + static_cast<std::ptrdiff_t>(end), words.end());
  return out;
}

bool is_help_word(std::string_view word) { return word == "--help" || word == "-h"; }

bool is_workbench_help_word(std::string_view word) {
  const std::string up = text::upper_ascii(word);
  return up == "HELP" || up == "/HELP" || up == "/H" || up == "/?" || is_help_word(word);
}

bool asks_for_help(const std::vector<std::string>& words) {
  for (const std::string& w : words)
    if (is_help_word(w)) return true;
  return false;
}

}  // namespace telk::platform
