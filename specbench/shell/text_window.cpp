/*
 * Keeps the text of the window and a flag telling whether it is saved, and moves the text to and
 * from files. The caption steers both directions: its ending selects the dialog, and for a CCF
 * mask also the way the file is read. Plain files go through set_text(), which marks a changed
 * text unsaved, while a mask is parsed, sorted, copied to the opener's record and written out anew
 * as the text. Closing relies on the flag and on the result of save(), so save() may report true
 * only after the file is written.
 */
#include "specbench/shell/text_window.hpp"

#include <fstream>
#include <sstream>

#include "common/atomic_file.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "numerics/sorting.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/record_chores.hpp"
#include "specbench/files/text_fields.hpp"

namespace telk::specbench {

namespace {

bool ends(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Folder and name proposed from a caption that is a path (the path keeps its case).
void from_caption(const std::string& caption, TextFileDialogChoice& c) {
  // "/d/m.sel" gives folder "/d" and name "m.sel"; a caption without a slash becomes the name
  // alone and leaves the folder empty.
  const std::string t(text::trim_blanks(caption));
  const size_t slash = t.find_last_of('/');
  if (slash == std::string::npos) {
    c.name = t;
    return;
  }
  c.folder = t.substr(0, slash);
  c.name = t.substr(slash + 1);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Files with CRLF ends leave a '\r' on each line, which would spoil the comparison with the
    // mask title.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

}  // namespace

TextFileDialogChoice TextSaveChoice(const std::string& caption, Edition edition) {
  // Only this copy used for matching is in lower case; from_caption() gets the caption itself, so
  // the proposed name keeps its capitals. The endings are compared without a dot.
  const std::string k = lowercase_ascii(std::string(text::trim_blanks(caption)));
  TextFileDialogChoice c;
  struct Kind {
    const char* tail;
    const char* filter;
    const char* title;
  } kinds[] = {{"ccfm", "All Files (*.*)|*.*|CCFM files (*.ccfm)|*.ccfm", "Save a CCF-mask file "},
               {"pol", "All Files (*.*)|*.*|Polarimetric mask (*.pol)|*.pol", "Save Polarimetric mask file "},
               {"tkm", "All Files (*.*)|*.*|Takeda type mask (*.tkm)|*.tkm", "Save Takeda mask file "},
               {"obs", "All Files (*.*)|*.*|Takeda EW (*.obs)|*.obs", "Save Takeda EW "},
               {"sel", "All Files (*.*)|*.*|Selected lines mask (*.sel)|*.sel", "Save Selected Lines mask file "}};
  const bool classic = edition == Edition::Classic;
  // The classic edition passes over all kinds but "pol" and "tkm", so a ".ccfm" caption drops to
  // the text dialog below, with no folder or name proposed.
  for (const Kind& kind : kinds)
    if (ends(k, kind.tail) && (!classic || std::string(kind.tail) == "pol" || std::string(kind.tail) == "tkm")) {
      c.filter = kind.filter;
      c.title = kind.title;
      from_caption(caption, c);
      return c;
    }
  c.filter = "All Files (*.*)|*.*|txt files (*.txt)|*.txt";
  c.title = "Save Text file ";
  return c;
}

TextFileDialogChoice TextOpenChoice(const std::string& caption, Edition edition) {
  const std::string k = lowercase_ascii(std::string(text::trim_blanks(caption)));
  TextFileDialogChoice c;
  if (ends(k, "pol")) {
    c.filter = "All Files (*.*)|*.*|POL files (*.pol)|*.pol";
    c.title = "Open Polarimetric mask file ";
    from_caption(caption, c);
  } else if (ends(k, "ccfm") && edition != Edition::Classic) {
    c.filter = "All Files (*.*)|*.*|CCFM files (*.ccfm)|*.ccfm";
    c.title = "Open CCF mask file";
  } else {
    c.filter = "All Files (*.*)|*.*|txt files (*.txt)|*.txt";
    c.title = "Open a TXT file ";
  }
  return c;
}

void GapSort(std::vector<float>& keys, std::vector<float>& moved) { numerics::ShellSortPair(keys, moved); }

// Sorts positions and not the lines themselves: each numbered line gets its key and its place in
// the list, GapSort() orders the pairs, and the lines are then fetched by place.
std::string SortLinesByFirstColumn(const std::string& text) {
  std::vector<std::string> kept, numbered;
  std::vector<float> keys, index;
  for (const std::string& line : lines_of(text)) {
    if (text::trim_blanks(line).empty()) continue;
    const auto f = SplitBlankFields(line, 1);
    if (f.empty() || !text::has_leading_number(f[0])) {
      kept.push_back(line);
      continue;
    }
    keys.push_back(static_cast<float>(text::leading_number(f[0])));
    index.push_back(static_cast<float>(numbered.size()));
    numbered.push_back(line);
  }
  GapSort(keys, index);
  std::string out;
  for (const std::string& line : kept) out += line + "\n";
  // Starting from 0 drops lines with key 0 when they come first. After a negative key such as -1
  // the comparison is with -1, and the first line with key 0 is kept.
  float last = 0.0f;
  for (size_t k = 0; k < keys.size(); ++k) {
    if (keys[k] == last) continue;
    out += numbered[static_cast<size_t>(index[k])] + "\n";
    last = keys[k];
  }
  return out;
}

namespace {
constexpr PlacementKeys kTextWindowKeys{"txTop", "txHeight", "txLeft", "txWidth"};
}  // namespace

TextWindowLogic::TextWindowLogic(platform::Dialogs& dialogs, SpectrumSlots* records, int16_t openerSlot)
    : dialogs_(dialogs), records_(records), opener_(openerSlot) {}

TextPlacement TextWindowLogic::load(const platform::Profile& ini) {
  saved_ = true;
  return ReadStoredPlacement(ini, kTextWindowKeys);
}

void TextWindowLogic::set_text(const std::string& text) {
  // Setting the same text again leaves the flag as it was, so a sort that changes nothing does not
  // cause a question on closing.
  if (text != text_) saved_ = false;
  text_ = text;
}

void TextWindowLogic::append(const std::string& text) {
  text_ += text;
  saved_ = false;
}

bool TextWindowLogic::save() {
  const TextFileDialogChoice c = TextSaveChoice(caption, edition);
  platform::FileRequest q;
  q.title = c.title;
  q.filter = c.filter;
  q.filter_index = 2;
  q.folder = c.folder;
  q.default_name = c.name;
  q.confirm_overwrite = true;
  const platform::FileAnswer a = dialogs_.save_file(q);
  // query_close() hands this false on, which keeps the window open after a cancelled dialog.
  if (a.cancelled()) return false;
  // The name is the user's: over an existing spectrum the text goes through the pair's write path, and an FDS file
  // that spectrum named beside it is kept aside.
  if (Result r = write_output(PairRewrite(a.path), a.path, text_, ReplacedFds::kept_aside); !r) {
    dialogs_.message("The text was not saved: " + r.message());
    return false;
  }
  // Set only after the write succeeded; the failure branch leaves the text marked unsaved.
  saved_ = true;
  return true;
}

void TextWindowLogic::open() {
  const TextFileDialogChoice c = TextOpenChoice(caption, edition);
  platform::FileRequest q;
  q.title = c.title;
  q.filter = c.filter;
  q.filter_index = 2;
  q.folder = c.folder;
  q.default_name = c.name;
  q.must_exist = true;
  const platform::FileAnswer a = dialogs_.open_file(q);
  if (a.cancelled()) return;
  // The caption decides how the file is read, not the name of the file picked.
  const bool ccf_mask = ends(lowercase_ascii(std::string(text::trim_blanks(caption))), "ccfm");
  if (ccf_mask && edition != Edition::Classic) return open_ccf_mask(a.path);
  std::ifstream in(a.path, std::ios::binary);
  if (!in) return;
  set_text(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

void TextWindowLogic::open_ccf_mask(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  const std::vector<std::string> all = lines_of(std::string((std::istreambuf_iterator<char>(in)), {}));
  std::vector<std::string> lines;
  for (const std::string& l : all)
    if (!text::trim_blanks(l).empty()) lines.push_back(l);
  // Blank lines are already gone, so a single line is at most the title. Returning here leaves
  // both the text and the opener's record untouched.
  if (lines.size() <= 1) {
    dialogs_.message("ERROR: File is empty");
    return;
  }
  // Slots count from 1. Without records, or with an opener outside 1 to slot_count(), the pointer
  // is null and the mask only fills the text.
  SpectrumRecord* r = records_ && opener_ >= 1 && opener_ <= records_->slot_count() ? &records_->record(opener_) : nullptr;
  // Each line that is not blank, except the title, stands for one chunk.
  int count = static_cast<int>(lines.size()) - 1;
  std::vector<float> start(static_cast<size_t>(count), 0.0f), end(static_cast<size_t>(count), 0.0f);
  // Copies the count and both lists as they are at the moment of the call, so it must be called
  // again after they change.
  auto store = [&] {
    if (!r) return;
    r->MaskEntryCount = static_cast<int16_t>(count);
    r->MaskLambda1 = start;
    r->MaskLambda2 = end;
  };
  // The title is looked for in the first line of the file as read, so a blank line above it makes
  // the mask count as incorrect.
  if (text::trim_blanks(all.front()) != "TELK CCF CHUNKS" && all.front() != "TELK CCF CHUNKS") {
    // Puts the zero-filled chunks into the record before asking. No leaves them there and the text
    // as it was; Yes goes on with an empty list, which replaces them below.
    store();
    if (dialogs_.message("MASK file found. Unfortunately, it is incorrect. Create new mask?", {},
                         platform::MessageButtons::YesNo) != platform::Answer::Yes)
      return;
    count = 0;
    start.clear();
    end.clear();
  } else {
    // Free format: the numbers after the title, two per chunk.
    std::istringstream numbers([&] {
      std::string rest;
      for (size_t k = 1; k < lines.size(); ++k) rest += lines[k] + " ";
      return rest;
    }());
    // The lists were filled with 0, so chunks for which the numbers run out do not hold stray
    // values. "6500.5 6510" followed by "5000 5010.25" reads as starts 6500.5, 5000 and ends 6510,
    // 5010.25.
    for (int k = 0; k < count; ++k) numbers >> start[static_cast<size_t>(k)] >> end[static_cast<size_t>(k)];
    // Sorts by start wavelength and carries each end along, so the pairs stay together.
    GapSort(start, end);
  }
  store();
  std::string t = "TELK CCF CHUNKS\n";
  for (int k = 0; k < count; ++k)
    t += text::general_text_leading_zero(start[static_cast<size_t>(k)], text::FloatWidth::Single) + " " +
         text::general_text_leading_zero(end[static_cast<size_t>(k)], text::FloatWidth::Single) + "\n";
  // Assigned directly and not through set_text(), since the text now stands for the mask just
  // loaded and counts as saved.
  text_ = t;
  saved_ = true;
}

bool TextWindowLogic::query_close() {
  if (caption == kMeasurementCaption || saved_) return true;
  // Anything but Yes closes the window and gives up the changes.
  if (dialogs_.message("Save the text ?", {}, platform::MessageButtons::YesNo) != platform::Answer::Yes) return true;
  return save();
}

void TextWindowLogic::store_placement(platform::Profile& ini, WindowState state, double top, double height,
                                      double left, double width) const {
  // The measures of a minimized or maximized window are not stored, so the last normal placement
  // stays in the settings.
  if (state != WindowState::Normal) return;
  WriteStoredPlacement(ini, kTextWindowKeys, top, height, left, width, PlacementNumbers::Single);
}

}  // namespace telk::specbench
