/*
 * Registers and removes file types by editing three kinds of per-user files: a MIME package per
 * extension, a desktop entry per type key, and the shared mimeapps.list. The public functions
 * first reduce the extension to a plain form and derive the MIME type from it, so ".TAB" and "tab"
 * lead to the same files. Associating goes from the type to the entry to the default, while
 * removal starts from the default list to find which entries to trim or delete. Nothing is
 * remembered between calls; an owner key inside a desktop entry marks it as one written here.
 */
#include "platform/file_associations.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "common/atomic_file.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/profile.hpp"

extern char** environ;

namespace telk::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDefaults = "Default Applications";
constexpr std::string_view kEntry = "Desktop Entry";
constexpr std::string_view kOwnerKey = "X-Telk-Type-Key";

fs::path home_folder() {
  // An empty HOME counts as unset, and the password database is asked next. The strings of `entry`
  // point into the local buffer, so pw_dir must become a path of its own before the function
  // returns, which the conversion in the return statement does.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->pw_dir;
  return "/";
}

// An XDG base folder: the variable when it holds an absolute path, else the default below the home folder.
fs::path xdg_folder(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return value;
  return home_folder() / fallback;
}

fs::path config_home() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }
fs::path data_home() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }
fs::path mimeapps_file() { return config_home() / "mimeapps.list"; }
fs::path applications_folder() { return data_home() / "applications"; }
fs::path mime_folder() { return data_home() / "mime"; }

// Extension in lower case without its ".": "" when it holds anything but letters, digits, "_" and "-" (it becomes
// part of file names and of the MIME type).
std::string plain_extension(std::string_view extension) {
  // Only one leading dot is dropped: ".TAB" gives "tab", but "tar.gz" gives "" because of its
  // inner dot.
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  std::string out;
  for (char c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return {};
    out += c;
  }
  return out;
}

// The key becomes a file name and is written unescaped into the desktop entry, so slashes, dots
// and line breaks are refused. Unlike an extension, it keeps its letter case.
bool valid_type_key(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) {
      return false;
    }
  }
  return true;
}

// FITS has a standard MIME type, so it gets no package file and needs no database rebuild. The
// comparison expects the form plain_extension returns, already in lower case.
bool own_mime_type(const std::string& ext) { return ext != "fits"; }

std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t stop = text.find(';', start);
    if (stop == std::string_view::npos) stop = text.size();
    std::string_view item = text.substr(start, stop - start);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!item.empty()) items.emplace_back(item);
    // After the last item `start` is size + 1, which ends the loop. A closing ";" leads to one
    // more, empty item that the test above drops, so "a; b;" yields "a" and "b".
    start = stop + 1;
  }
  return items;
}

std::string join_list(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += item + ";";
  return text;
}

// A text as the value of a desktop entry key: backslashes doubled, line breaks and other control characters as
// blanks.
std::string entry_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) out += ' ';
    else out += c;
  }
  return out;
}

// The program as the first word of an Exec line: in double quotes, with the characters the Exec syntax reserves
// inside quotes escaped by a backslash, "%" doubled, and then escaped once more as a desktop entry value.
std::string exec_program(const fs::path& program) {
  std::string quoted = "\"";
  for (char c : program.string()) {
    // A program /opt/a$b becomes "/opt/a\$b" here, and entry_value then doubles the backslash to
    // give "/opt/a\\$b". The desktop undoes the two layers in the opposite order, so both are
    // needed.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return entry_value(quoted);
}

// Quotes pass unchanged because the result is used only as text between tags; inside an attribute
// value they would need escaping too.
std::string xml_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (static_cast<unsigned char>(c) < 0x20) out += ' ';
    else out += c;
  }
  return out;
}

// Runs a program with its output discarded and waits for it; the MIME database must be rebuilt before the caller
// goes on.
Result run_and_wait(const std::string& program, const std::vector<std::string>& arguments) {
  const fs::path executable = resolve_program(program);
  if (executable.empty()) return Result::failure("cannot run " + program + ": program not found");
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv holds pointers into the strings of `words`, so `words` must not be changed from here
  // until the spawn has returned.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so the message is made from `rc` and not from
  // errno.
  if (rc != 0) return Result::failure("cannot run " + program + ": " + std::generic_category().message(rc));
  int status = 0;
  // A signal handled by this process can interrupt the wait; it is then simply repeated, so that
  // the child's status is still collected.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Result::failure("cannot run " + program + ": " + std::generic_category().message(errno));
  }
  // A child ended by a signal has no exit code, so WIFEXITED is tested first and that case counts
  // as a failure as well.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Result::failure(program + " failed");
  return {};
}

Result rebuild_mime_database() {
  return run_and_wait("update-mime-database", {mime_folder().string()});
}

fs::path package_file(const std::string& ext) { return mime_folder() / "packages" / ("telk-" + ext + ".xml"); }

// The MIME types of one of our desktop entries; nullopt when the entry is missing or not ours.
std::optional<std::vector<std::string>> own_entry_types(const fs::path& entry) {
  const Profile profile = Profile::load(entry);
  // The presence of the owner key is enough; its value is not compared, so an entry of any of our
  // type keys is recognised.
  if (!profile.loaded() || !profile.find(kEntry, kOwnerKey)) return std::nullopt;
  return split_list(profile.get(kEntry, "MimeType", {}, std::string::npos));
}

Result write_entry(const fs::path& entry, std::string_view type_key, std::string_view description,
                   const fs::path& program, const std::vector<std::string>& types) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + entry_value(description) + "\n";
  // The %f stands outside the quoted program and is added after the escaping, since exec_program
  // would double its percent sign and the desktop would no longer put the file's path there.
  text += "Exec=" + exec_program(program) + " %f\n";
  text += "MimeType=" + join_list(types) + "\n";
  text += "NoDisplay=true\n";
  text += "Terminal=false\n";
  text += std::string(kOwnerKey) + "=" + std::string(type_key) + "\n";
  return write_file_atomically(entry, text);
}

Profile load_mimeapps() {
  Profile profile = Profile::load(mimeapps_file());
  profile.set_line_end_for_new_file("\n");
  return profile;
}

std::string failure_text(const std::error_code& ec, const fs::path& folder) {
  return "cannot create " + folder.string() + ": " + ec.message();
}

}  // namespace

std::string mime_type_for_extension(std::string_view extension) {
  const std::string ext = plain_extension(extension);
  if (ext.empty()) return {};
  return own_mime_type(ext) ? "application/x-telk-" + ext : "image/fits";
}

Result associate(std::string_view extension, std::string_view type_key, std::string_view description,
                 const fs::path& program) {
  const std::string ext = plain_extension(extension);
  if (ext.empty()) return Result::failure("cannot associate \"" + std::string(extension) + "\": not an extension");
  if (!valid_type_key(type_key)) {
    return Result::failure("cannot associate " + std::string(extension) + ": bad type name \"" +
                           std::string(type_key) + "\"");
  }
  const std::string mime = mime_type_for_extension(ext);

  if (own_mime_type(ext)) {
    const fs::path package = package_file(ext);
    if (auto ec = create_folders(package.parent_path())) return Result::failure(failure_text(ec, package.parent_path()));
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"" + mime + "\">\n"
        "    <comment>" + xml_text(description) + "</comment>\n"
        "    <glob pattern=\"*." + ext + "\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n";
    if (Result r = write_file_atomically(package, xml); !r) return r;
  }

  // One desktop entry per type key; a key registered for several extensions lists all their types.
  const fs::path entry = applications_folder() / (std::string(type_key) + ".desktop");
  if (auto ec = create_folders(entry.parent_path())) return Result::failure(failure_text(ec, entry.parent_path()));
  // A missing entry, or one without the owner key, gives an empty list, and write_entry then
  // writes the file afresh. In one of ours the earlier types stay: registering "fits" and then
  // "TAB" under one key leaves "image/fits;application/x-telk-tab;", with the name and program of
  // the later call.
  std::vector<std::string> types = own_entry_types(entry).value_or(std::vector<std::string>{});
  bool listed = false;
  for (const std::string& type : types) listed = listed || type == mime;
  if (!listed) types.push_back(mime);
  if (Result r = write_entry(entry, type_key, description, program, types); !r) return r;

  // The entry becomes the default; other programs stay in the list behind it.
  if (auto ec = create_folders(config_home())) return Result::failure(failure_text(ec, config_home()));
  Profile mimeapps = load_mimeapps();
  // The first item of the list is the default. With "a.desktop;TELK.desktop;" in the file,
  // registering TELK gives "TELK.desktop;a.desktop;": our entry moves to the front without
  // appearing twice.
  std::vector<std::string> defaults{entry.filename().string()};
  for (const std::string& id : split_list(mimeapps.get(kDefaults, mime, {}, std::string::npos))) {
    if (id != defaults.front()) defaults.push_back(id);
  }
  mimeapps.set(kDefaults, mime, join_list(defaults));
  if (Result r = mimeapps.save(); !r) return r;

  // The rebuild reads the package file, so it must come after that was written. When it fails the
  // call fails, although the entry and the default are already saved.
  if (own_mime_type(ext)) return rebuild_mime_database();
  return {};
}

// Only the extension is given, so the type's default list has to show which entries are concerned:
// each one of ours is dropped from the list whatever its type key, and the others are kept in
// their order. The desktop entries are changed first, then mimeapps.list, and the MIME package
// goes last.
Result deassociate(std::string_view extension) {
  const std::string ext = plain_extension(extension);
  if (ext.empty()) return Result::failure("cannot remove association \"" + std::string(extension) + "\"");
  const std::string mime = mime_type_for_extension(ext);

  Profile mimeapps = load_mimeapps();
  const auto current = mimeapps.find(kDefaults, mime, std::string::npos);
  std::vector<std::string> kept;
  for (const std::string& id : split_list(current.value_or(""))) {
    const fs::path entry = applications_folder() / id;
    std::optional<std::vector<std::string>> types =
        id.find('/') == std::string::npos ? own_entry_types(entry) : std::nullopt;
    if (!types) {
      kept.push_back(id);  // another program's entry
      continue;
    }
    std::vector<std::string> remaining;
    for (const std::string& type : *types) {
      if (type != mime) remaining.push_back(type);
    }
    // The entry served no other type, so the file itself goes. With
    // "image/fits;application/x-telk-tab;" and "TAB" removed, "image/fits" remains and the entry
    // is only rewritten.
    if (remaining.empty()) {
      std::error_code ec;
      fs::remove(entry, ec);
      if (ec) return Result::failure("cannot remove " + entry.string() + ": " + ec.message());
    } else {
      // The entry stays for the other types of its key.
      Profile updated = Profile::load(entry);
      updated.set(kEntry, "MimeType", join_list(remaining));
      if (Result r = updated.save(); !r) return r;
    }
  }
  // Without a line for this type there is nothing to change, and mimeapps.list is not written. A
  // list left empty is removed together with its key.
  if (current) {
    if (kept.empty()) mimeapps.remove(kDefaults, mime);
    else mimeapps.set(kDefaults, mime, join_list(kept));
    if (Result r = mimeapps.save(); !r) return r;
  }

  if (own_mime_type(ext)) {
    const fs::path package = package_file(ext);
    std::error_code ec;
    // remove returns false without an error when the file was not there; the database is then left
    // as it is, so removing an association twice succeeds.
    if (fs::remove(package, ec)) return rebuild_mime_database();
    if (ec) return Result::failure("cannot remove " + package.string() + ": " + ec.message());
  }
  return {};
}

bool is_associated(std::string_view extension, std::string_view type_key) {
  const std::string mime = mime_type_for_extension(extension);
  if (mime.empty()) return false;
  const std::vector<std::string> defaults =
      split_list(load_mimeapps().get(kDefaults, mime, {}, std::string::npos));
  // Only the first item counts: an entry further back in the list is a mere alternative, and the
  // type is then reported as not associated.
  return !defaults.empty() && defaults.front() == std::string(type_key) + ".desktop";
}

}  // namespace telk::platform
