// Files and folders: wildcard listings, console file arguments ("@list" files and patterns), existence tests,
// copy, move and rename that never replace a file by accident, folder creation, and the folder "beside the program"
// where the settings files and logs live.
//
// Paths use "/" and keep their case. Wildcard patterns match file names as `telk::wildcard_match` says ("*", "?",
// letter case ignored, "*.*" matches every name). Listings are sorted by name without regard to case (the order
// the programs always showed), so every run gives the same order.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/spectrum_pair.hpp"

namespace telk::platform {

// Bare names of the plain files (not folders; links to files count) in `folder` (empty: the current folder) that
// match `pattern`, sorted by name without regard to case. Hidden files (names beginning with ".") are found only by
// a pattern that begins with "." itself. A pattern holding "/" searches the folder named by its
// part before the last "/" (relative to `folder`); the names returned are still bare. A missing folder gives none.
std::vector<std::string> find_files(const std::filesystem::path& folder, std::string_view pattern);

// The file list of a folder by patterns, as the file pickers and folder lists show it: `patterns` is split at ";"
// and "," (a run of separators counts as one), at most 10 patterns are taken, each trimmed of blanks; the matches of
// every pattern follow one another in the order given, so a file that matches two patterns is listed twice. An
// empty pattern matches nothing.
std::vector<std::string> list_files(const std::filesystem::path& folder, std::string_view patterns);

// The names that one file argument of a console tool stands for.
struct FileArgument {
  std::vector<std::string> names;
  std::error_code error;  // set when an "@" list file cannot be read; `names` is then empty
};

// Expands one file argument, relative to `working_folder` (empty: the current folder):
//  - "@name" reads the list file `name`: one file name a line, CR LF or LF; each line without its trailing blanks
//    (leading blanks belong to the name); empty and blank lines are skipped, and so are comment lines, whose first
//    character other than a blank or TAB is "#". Names are returned as written, whether the files exist or not.
//  - anything else is a pattern (trailing blanks removed) whose matches are returned sorted (see `find_files`), each
//    with the folder part of the pattern as typed in front of it ("*.fits" gives "a.fits", "raw/*.fits" gives
//    "raw/a.fits"). A name without wildcards is a pattern that matches itself: an existing file gives its name, a
//    name that differs only in letter case gives the file's real name, a missing one gives nothing.
FileArgument expand_file_argument(std::string_view argument, const std::filesystem::path& working_folder = {});

// Expands several file arguments in turn and joins their names. Stops at the first unreadable list file and
// returns its error together with `failed_argument`.
struct FileArguments {
  std::vector<std::string> names;
  std::error_code error;
  std::string failed_argument;
};
FileArguments expand_file_arguments(const std::vector<std::string>& arguments,
                                    const std::filesystem::path& working_folder = {});

// True for an existing plain file (a link to one counts); false for folders and the empty name. A last path
// component with wildcards is true when any file matches it.
bool file_exists(const std::filesystem::path& name);

// True when something of that name exists, folder or file (a file of the name blocks a folder just as well); one
// trailing "/" is ignored; false for the empty name.
bool folder_exists(const std::filesystem::path& name);

// What to do when the target of a copy or move exists already.
enum class IfExists { refuse, replace };

// Copies the file `from` to `to`. With IfExists::refuse an existing `to` is left untouched and std::errc::file_exists
// is returned; the new file is created only when no file of that name exists, and removed again when the copy
// fails. With IfExists::replace the copy is written to a temporary file beside `to` and renamed over it when
// complete, so `to` never holds a partial copy (a link `to` is followed; the replaced file keeps its permission
// bits). Empty error code on success.
// A copy onto a spectrum or an FDS file runs under `held`: the writer's PairRewrite of the pair it writes (of `to`,
// and of `from` where that is read in the same change, held Together), taken before it read what it copies and
// kept until this returns, so that it never lands between the two renames of another program's change of the pair
// (a copy without it does not compile). A `held` that is false copies nothing: std::errc::device_or_resource_busy
// (held.problem() names the file and why). An existing `to` that is a spectrum or an FDS file (pair_file_kind) and
// that `held` does not hold (another pair's transaction) is left untouched: SpectrumCopyError::needs_the_pair; any
// other `to` that `held` does not hold (PairRewrite::holds) is neither made nor replaced: SpectrumCopyError::not_held.
std::error_code copy_file_to(const PairRewrite& held, const std::filesystem::path& from,
                             const std::filesystem::path& to, IfExists if_exists = IfExists::refuse);

// copy_file_to for files that are no spectrum and no FDS file (settings files, logs, lists): the same copy without
// a transaction. A target that names a spectrum or an FDS file (extension .fits, .fit, .fts, .fds or .200 in any
// case, of `to` or of the file a link `to` points to), or that is one whatever its name (pair_file_kind: a FITS
// header, an FDS file a spectrum names), is refused and left untouched: the error's message says that such a file
// is copied or renamed only under its pair's transaction.
std::error_code copy_plain_file_to(const std::filesystem::path& from, const std::filesystem::path& to,
                                   IfExists if_exists = IfExists::refuse);

// The error of copy_plain_file_to onto a spectrum or an FDS file.
const std::error_category& spectrum_copy_category();
// not_held: a copy, rename or move under a transaction that does not hold the file it changes (another file's).
enum class SpectrumCopyError { needs_the_pair = 1, not_held = 2 };
std::error_code make_error_code(SpectrumCopyError e);

// Renames `from` to `to` (both on one file system) without ever replacing an existing `to`
// (std::errc::file_exists; both files stay as they were). Works for files and folders. A rename of a spectrum or
// an FDS file runs under `held`, the renamer's PairRewrite of the folders of both names, as copy_file_to's copy
// does (a rename without it does not compile); a `held` that is false renames nothing:
// std::errc::device_or_resource_busy, and one that does not hold both names renames nothing either:
// SpectrumCopyError::not_held.
std::error_code rename_file(const PairRewrite& held, const std::filesystem::path& from,
                            const std::filesystem::path& to);

// rename_file for files and folders that are no spectrum and no FDS file (logs, settings): the same rename without
// a transaction. A `from` or `to` that names a spectrum or an FDS file (as copy_plain_file_to judges it) is
// refused and both are left as they are: SpectrumCopyError::needs_the_pair.
std::error_code rename_plain_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves the file `from` to `to`: a rename where possible, else (another file system) a complete copy followed by
// deleting `from`. An existing `to` is refused (std::errc::file_exists) unless IfExists::replace is given. Across
// file systems the copy is made whole under a hidden name beside `to` (".<name>.telk-move") and renamed to `to`;
// `from` is deleted last, so a kill never leaves a partial file under either name. A move that a kill cut short
// after its copy was in place (both files whole) is ended by the next move of the same file to the same name,
// which its record beside `to` (".<name>.telk-move-of": which original, which copy) recognises, instead of being
// refused as existing.
// The files moved are spectra, their FDS files and the files beside them, so a move runs under `held`: the mover's
// PairRewrite over what it moves (every pair of the folder it lists the files in, or the files and their targets
// held Together), taken before it listed or read what it moves and kept until this returns, so that no writer of a
// pair is between its two renames there (a move without it does not compile). A `held` that is false moves
// nothing: std::errc::device_or_resource_busy (held.problem() names the file and why); one that does not hold both
// `from` and `to` moves nothing either: SpectrumCopyError::not_held.
std::error_code move_file(const PairRewrite& held, const std::filesystem::path& from, const std::filesystem::path& to,
                          IfExists if_exists = IfExists::refuse);

// Creates `folder` and any missing parents; an existing folder is fine.
std::error_code create_folders(const std::filesystem::path& folder);

// The folder of the running executable (from /proc/self/exe); the current folder when that cannot be read.
std::filesystem::path program_dir();

// The folder for files "beside the program" (settings, logs, databases): `program_dir()` when the program may write
// there (a portable install), else $XDG_CONFIG_HOME/telk/ ($HOME/.config/telk/ when XDG_CONFIG_HOME is unset,
// empty or relative), created when missing. Tests and callers may fix the answer with
// `set_beside_program_dir_override`.
std::filesystem::path beside_program_dir();

// The rule of `beside_program_dir` for a given program folder (the override is not consulted).
std::filesystem::path beside_program_dir_for(const std::filesystem::path& program_folder);

// Makes `beside_program_dir()` return `folder` (tests point it into a scratch folder); nullopt restores the rule.
void set_beside_program_dir_override(std::optional<std::filesystem::path> folder);

// ---------------------------------------------------------------------------------------------------------
// Command lines of the console programs as a Linux shell hands them over.
//
// An unquoted pattern ("*.fits") reaches a program as the run of names the shell expanded it into. The console
// programs fold such a run back into the one file argument it stands for, so counts and positions of the other
// arguments are those of the quoted pattern, and they process the run's names in the order given.

// A run of words: words[first .. first + count - 1].
struct WordRun {
  std::size_t first = 0;
  std::size_t count = 0;
};

// Whether a word may continue a run (the word a run starts or ends with is taken whatever it is).
using RunWordTest = std::function<bool(const std::string& word)>;

// The run that starts at word `at`: that word and the words after it that name existing plain files (or, with
// `joins`, the words after it for which `joins` holds).
WordRun run_forward(const std::vector<std::string>& words, std::size_t at);
WordRun run_forward(const std::vector<std::string>& words, std::size_t at, const RunWordTest& joins);
// The run that ends with the last word: it and the words before it that name existing plain files (or for which
// `joins` holds), leaving at least `keep_before` words in front of the run.
WordRun run_backward(const std::vector<std::string>& words, std::size_t keep_before);
WordRun run_backward(const std::vector<std::string>& words, std::size_t keep_before, const RunWordTest& joins);
// The run from word `at` to the last word.
WordRun run_to_end(const std::vector<std::string>& words, std::size_t at);
// The words of a run.
std::vector<std::string> run_words(const std::vector<std::string>& words, WordRun run);
// The words with the run replaced by its first word (the place of the one file argument).
std::vector<std::string> fold_run(const std::vector<std::string>& words, WordRun run);

// "--help" or "-h": a request for the usage, never a file, keyword or list.
bool is_help_word(std::string_view word);
bool asks_for_help(const std::vector<std::string>& words);
// The first word of a workbench's command line that asks for its usage: "HELP", "/HELP", "/H" or "/?" in any case,
// or the Linux "--help" and "-h".
bool is_workbench_help_word(std::string_view word);

}  // namespace telk::platform
