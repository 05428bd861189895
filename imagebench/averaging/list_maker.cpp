/*
 * Turns a table of spectra into a list in which neighbouring lines with equal chosen words form a
 * group, closed by a line with the group's result name. MakeAveragingList reads the table, has
 * MakeAveragingListText build the text and writes it. ListMakerWindow keeps the choices:
 * choose_table must have put a path in the label before make_list does its work, and make_list
 * then closes the window, which stores the list's file name in the profile. Only adjacent lines
 * are compared, so a table that is not sorted by the chosen words can give the same result name
 * more than once.
 */
#include "imagebench/averaging/list_maker.hpp"

#include <fstream>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "imagebench/shell/shell_helpers.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"

namespace telk::imagebench::averaging {
namespace fs = std::filesystem;

namespace {

constexpr const char* kSection = "MakeListAverageClean";
constexpr const char* kKey = "ResultingFileName";
constexpr std::int16_t kWordLimit = 30;

// Splits at LF and drops one CR before it, so both kinds of line end read alike. A final line end
// adds no empty line: "a\r\nb\r\n" gives two lines. Blank lines inside the text are kept as empty
// strings.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Searches from the start again after each erasure, so an occurrence formed by joining the two
// sides goes too. `what` must not be empty: an empty text is found every time and the loop would
// not end.
void replace_all(std::string& s, const std::string& what) {
  for (std::size_t p; (p = s.find(what)) != std::string::npos;) s.erase(p, what.size());
}

}  // namespace

// Makes the two halves of a pair compare equal: "a_odd1" and "a_even2" both become "a".
std::string DropOddEvenMarkers(const std::string& word) {
  std::string w = word;
  replace_all(w, "_even2");
  replace_all(w, "_odd1");
  return std::string(text::trim_blanks(w));
}

std::string ListMakerMessage(ListMakerOutcome outcome) {
  switch (outcome) {
    case ListMakerOutcome::Done: return "Done";
    case ListMakerOutcome::NoEntries: return "No entries. Check Hdrpeek parameters.";
    case ListMakerOutcome::Incorrect: return "ERROR: File is incorrect.";
    // make_list shows the error text of the write in place of the general one below.
    case ListMakerOutcome::WriteFailed: break;
  }
  return "ERROR: the list could not be written.";
}

std::string MakeAveragingListText(const std::string& table, const ListMakerOptions& o, ListMakerOutcome& outcome) {
  const std::string eol = "\r\n";
  std::string out;
  if (table.empty()) {
    outcome = ListMakerOutcome::Incorrect;
    return out;
  }
  std::vector<std::string> lines = lines_of(table);
  // A table that is not empty has at least one line, so lines[0] exists.
  out += (o.merge_odd_even ? "ODD+EVEN " : "") + lines[0] + eol;
  if (lines.size() < 2 || lines[1].empty()) {
    // The text returned here holds the title line alone, and MakeAveragingList still writes it.
    outcome = ListMakerOutcome::NoEntries;
    return out;
  }
  auto words_of = [&](const std::string& line) {
    std::vector<std::string> w = SplitIntoWords(line, kWordLimit);
    if (o.merge_odd_even && !w.empty()) w[0] = DropOddEvenMarkers(w[0]);
    return w;
  };
  // Joins the chosen ones of the first five words with "_" behind the prefix: prefix "m_", columns
  // 1 and 3 chosen and the words "hd1 b 50" give "m_hd1_50". A chosen column without a word still
  // adds its "_", unless it is the first chosen one.
  auto name_line = [&](const std::vector<std::string>& w) {
    std::string name;
    bool first = true;
    for (std::size_t k = 0; k < 5; ++k) {
      if (!o.active[k]) continue;
      if (!first) name += "_";
      if (k < w.size()) name += w[k];
      first = false;
    }
    return o.prefix + name;
  };
  // The words of the first line of the open group; later lines are compared with them, and the
  // group's name is made from them.
  std::vector<std::string> reference = words_of(lines[1]);
  out += lines[1] + eol;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    std::vector<std::string> w = words_of(lines[i]);
    // A different number of words starts a new group even when the chosen words agree. With no
    // column chosen, the count alone decides.
    bool same = w.size() == reference.size();
    for (std::size_t k = 0; same && k < 5; ++k) {
      if (!o.active[k]) continue;
      const std::string a = k < w.size() ? w[k] : std::string();
      const std::string b = k < reference.size() ? reference[k] : std::string();
      same = a == b;
    }
    if (!same) {
      // The name must be written before `reference` moves on, since it belongs to the group that
      // ends here.
      out += name_line(reference) + eol + eol;
      reference = w;
    }
    // The line goes out as the table has it; dropping the markers affects only the comparison and
    // the names.
    out += lines[i] + eol;
  }
  // No later line closes the last group, so its name is added here, without a line end.
  out += name_line(reference);
  outcome = ListMakerOutcome::Done;
  return out;
}

ListMakerOutcome MakeAveragingList(const fs::path& table, const ListMakerOptions& options, fs::path& list_path,
                                   std::string& error) {
  // By the rule of the path operator, an absolute result name replaces the table's folder.
  list_path = table.parent_path() / options.result_name;
  std::ifstream in(table, std::ios::binary);
  std::string bytes;
  // A table that cannot be opened leaves `bytes` empty, which ends as Incorrect before anything is
  // written.
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  ListMakerOutcome outcome = ListMakerOutcome::Done;
  std::string list = MakeAveragingListText(bytes, options, outcome);
  if (outcome == ListMakerOutcome::Incorrect) return outcome;
  // The name is the user's (the setting): over an existing spectrum the list goes through the pair's write path, and
  // an FDS file that spectrum named beside it is kept aside.
  if (Result r = write_output(PairRewrite(list_path), list_path, list, ReplacedFds::kept_aside); !r) {
    error = r.message();
    return ListMakerOutcome::WriteFailed;
  }
  return outcome;
}

ListMakerWindow::ListMakerWindow(platform::Dialogs& dialogs, platform::Profile& ini) : dialogs_(dialogs), ini_(ini) {
  options.result_name = ini_.get_nonempty(kSection, kKey, "a_files_to_average.txt");
}

void ListMakerWindow::choose_table() {
  platform::FileRequest request;
  request.filter = kFilter;
  request.filter_index = 2;
  platform::FileAnswer a = dialogs_.open_file(request);
  if (a.cancelled()) {
    label_ = kCancelled;
    return;
  }
  label_ = a.path.string();
  panel_ += label_;
}

void ListMakerWindow::make_list() {
  // The label doubles as the state: it holds the table's path unless it shows the prompt or the
  // cancel text.
  if (closed_ || label_ == kPrompt || label_ == kCancelled) return;
  fs::path list_path;
  std::string error;
  ListMakerOutcome outcome = MakeAveragingList(label_, options, list_path, error);
  dialogs_.message(outcome == ListMakerOutcome::WriteFailed ? error : ListMakerMessage(outcome));
  close();
}

void ListMakerWindow::close() {
  // make_list closes the window too, so a later call must not store the name again.
  if (closed_) return;
  closed_ = true;
  ini_.set(kSection, kKey, std::string(text::trim_blanks(options.result_name)));
  (void)ini_.save();
}

}  // namespace telk::imagebench::averaging
