/*
 * Turns a list of spectra into joined FITS files and reports the result. ReadConcatenationList
 * resolves the names and cuts the rows into groups, ConcatenateListedFiles makes one output per
 * group while collecting log lines, and ConcatenateFitsFilesCommand wraps both between a file
 * dialog and one closing message. Row numbers count from 1 over the whole list and do not restart
 * in a group, in the log as well. A failed group is counted and logged without stopping the
 * others.
 */
#include "specbench/common_window/fits_concatenation.hpp"

#include <algorithm>
#include <cctype>

#include "common/file_names.hpp"
#include "common/spectrum_pair.hpp"
#include "common/text_file.hpp"
#include "platform/files.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/files/group_files.hpp"
#include "specbench/files/text_fields.hpp"

namespace telk::specbench {

namespace {

// Only the last four letters are compared, without the dot, so "a.FITS" and "afits" both pass. A
// shorter name cannot match and gets the extension.
bool ends_with_fits_ci(const std::string& s) {
  if (s.size() < 4) return false;
  std::string tail = s.substr(s.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == "fits";
}

std::filesystem::path in_list_folder(const std::filesystem::path& folder, const std::string& name) {
  if (is_absolute_path(name)) return name;
  return folder / name;
}

}  // namespace

// The result is cleared first, so an unreadable list leaves it empty. Two rows, a name, one row
// and another name give the groups 1..2 and 3..3 with no row left over.
bool ReadConcatenationList(const std::filesystem::path& list, ConcatenationList& out) {
  out = ConcatenationList{};
  auto lines = read_text_lines(list);
  if (!lines) return false;
  const std::filesystem::path folder = list.parent_path();
  int group_start = 1;
  for (std::size_t k = 1; k < lines->size(); ++k) {
    const std::vector<std::string> fields = SplitBlankFields((*lines)[k], 100);
    if (fields.size() >= 2) {
      out.rows.push_back(in_list_folder(folder, fields.back()));
    } else if (fields.size() == 1) {
      std::string name = fields.front();
      if (!ends_with_fits_ci(name)) name += ".fits";
      const int last = static_cast<int>(out.rows.size());
      // A name line with no row above it (two name lines in a row) closes an empty group: nothing to make.
      if (last >= group_start) out.groups.push_back({group_start, last, in_list_folder(folder, name)});
      group_start = last + 1;
    }
  }
  // With five rows and the last group ending at row 3, group_start is 4 and two rows are left
  // unclosed.
  out.unclosed_rows = static_cast<int>(out.rows.size()) - group_start + 1;
  return true;
}

ConcatenationOutcome ConcatenateListedFiles(const std::filesystem::path& list, platform::Progress* progress) {
  ConcatenationOutcome outcome;
  ConcatenationList l;
  if (!ReadConcatenationList(list, l)) return outcome;
  outcome.read = true;
  outcome.groups = static_cast<int>(l.groups.size());
  outcome.unclosed_rows = l.unclosed_rows;
  std::vector<std::string> log;
  log.push_back("Spectra = " + std::to_string(l.rows.size()));
  log.push_back("Group   = " + std::to_string(l.groups.size()));
  if (progress) progress->begin("Processing...");
  const auto row = [&](int k) { return l.rows[static_cast<std::size_t>(k - 1)]; };
  int done = 0;
  for (const ConcatenationGroup& g : l.groups) {
    const std::string out = g.output.string();
    std::filesystem::path kept_fds;  // the FDS file of a spectrum the output replaced, kept aside
    if (g.first_row == g.last_row) {
      log.push_back(" copy " + row(g.first_row).string() + " to " + out);
      // The copy replaces the output spectrum: under the pairs of the row and the output, held as one, so that it
      // never lands between the two renames of another program's change of the output (which would put its own
      // spectrum over the copy said made).
      const PairRewrite held({row(g.first_row), g.output}, PairRewrite::Together{});
      // Without the hold nothing is copied and the error code stays empty, which is why the test
      // below looks at held as well and takes the cause from it.
      const std::error_code ec =
          held ? platform::copy_file_to(held, row(g.first_row), g.output, platform::IfExists::replace)
               : std::error_code{};
      if (!held || ec) {
        log.push_back(out + " Skipped: " + (held ? ec.message() : held.problem()));
        ++outcome.groups_failed;
      }
    } else {
      for (int k = g.first_row; k <= g.last_row; ++k) log.push_back(std::to_string(k) + " " + row(k).string());
      // The first join reads two rows; each later one reads the output made so far and adds a row
      // to it. For rows 1 to 3 that is 1 + 2 into the output, then output + 3 into the output, so
      // the order of rows matters.
      for (int k = g.first_row + 1; k <= g.last_row; ++k) {
        const std::filesystem::path first = k == g.first_row + 1 ? row(g.first_row) : g.output;
        std::filesystem::path kept;
        const Result r = ConcatenateFitsSpectra(first, row(k), g.output, &kept);
        // A later join that reports no kept file must not wipe out the path reported by an earlier
        // one.
        if (!kept.empty()) kept_fds = kept;
        if (!r) {
          std::string line = out + " Skipped: " + r.message();
          // A failure after the first join leaves a shorter file behind. If row 3 of the group
          // 1..3 fails, the log says the file holds rows 1 to 2 only.
          if (k > g.first_row + 1)
            line += " (the file holds rows " + std::to_string(g.first_row) + " to " + std::to_string(k - 1) + " only)";
          log.push_back(line);
          ++outcome.groups_failed;
          // Going on would join later rows with one missing between them, and would count the same
          // group as failed more than once.
          break;
        }
      }
    }
    log.push_back(out + kept_fds_note(kept_fds));
    log.push_back("");
    // Failed groups count as done too, so the progress still reaches 100.
    ++done;
    if (progress) progress->report(done * 100 / static_cast<int>(l.groups.size()));
  }
  if (l.unclosed_rows > 0) {
    const int first = static_cast<int>(l.rows.size()) - l.unclosed_rows + 1;
    for (int k = first; k <= static_cast<int>(l.rows.size()); ++k)
      log.push_back(std::to_string(k) + " " + row(k).string() + " Skipped: no output name follows it");
  }
  if (progress) progress->end();
  outcome.log_text = join_lines(log, LineEnd::CrLf);
  // The suffix is added to the whole name: "list.txt" gets "list.txt.log".
  outcome.log_written = static_cast<bool>(write_text_lines(std::filesystem::path(list.string() + ".log"), log));
  return outcome;
}

void ConcatenateFitsFilesCommand(platform::Dialogs& dialogs, platform::Progress* progress,
                                 const std::filesystem::path& current_folder) {
  platform::FileRequest request;
  request.title = "Select a File with the FileNames list (Use Hdrpeek to make it)";
  request.folder = current_folder;
  request.filter = "All Files (*.*)|*.*|TXT files (*.txt)|*.txt";
  request.filter_index = 2;
  request.must_exist = true;
  const platform::FileAnswer answer = dialogs.open_file(request);
  if (answer.cancelled()) return;
  const std::string list = answer.path.string();
  const ConcatenationOutcome o = ConcatenateListedFiles(answer.path, progress);
  if (!o.read) {
    dialogs.message("Cannot read the list " + list);
    return;
  }
  // Both closing messages below send the user to the log, so a log that could not be written is
  // reported instead of them.
  if (!o.log_written) {
    dialogs.message("Cannot write the log " + list + ".log");
    return;
  }
  // Rows without an output name also rule out the plain success message, even when every group was
  // made.
  if (o.groups_failed == 0 && o.unclosed_rows == 0) {
    dialogs.message("All Done. See " + list + ".log for details");
    return;
  }
  std::string text = "Done with failures: ";
  if (o.groups_failed > 0)
    text += std::to_string(o.groups_failed) + " of " + std::to_string(o.groups) + " output file(s) not made";
  if (o.groups_failed > 0 && o.unclosed_rows > 0) text += ", ";
  if (o.unclosed_rows > 0) text += std::to_string(o.unclosed_rows) + " file(s) without an output name";
  dialogs.message(text + ". See " + list + ".log for details");
}

}  // namespace telk::specbench
