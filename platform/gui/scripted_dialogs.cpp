/*
 * Answers dialogs from a queue and keeps a record of each, so logic that opens dialogs can run
 * without a user. A dialog method copies its request into a DialogRecord, takes the front answer
 * if it fits, falls back to a default if not, and passes the record to finish, which stores it and
 * reports it when unanswered. Entries behind the front are not looked at, so a misfit blocks them
 * until a dialog it fits comes along or the queue is cleared. The progress class simply logs its
 * calls as events.
 */
#include "platform/gui/scripted_dialogs.hpp"

#include <algorithm>
#include <iostream>

namespace telk::platform {

const char* dialog_kind_name(DialogKind kind) {
  switch (kind) {
    case DialogKind::Message: return "message";
    case DialogKind::Choice: return "choice";
    case DialogKind::Input: return "input";
    case DialogKind::OpenFile: return "open file";
    case DialogKind::SaveFile: return "save file";
    case DialogKind::Folder: return "folder";
  }
  return "?";
}

ScriptedDialogs::ScriptedDialogs() = default;

// `slot` tells which field of an entry counts; the others hold fillers, such as the OK in the
// entries queued below.
void ScriptedDialogs::answer(Answer a) { queue_.push_back(Scripted{Slot::Button, a, 0, false, {}, {}}); }

// The number is not checked here, since the box it has to fit is known only when choose runs.
void ScriptedDialogs::answer_choice(int button, bool dont_ask) {
  queue_.push_back(Scripted{Slot::Choice, Answer::OK, button, dont_ask, {}, {}});
}

void ScriptedDialogs::answer_text(const std::string& text) {
  queue_.push_back(Scripted{Slot::Text, Answer::OK, 0, false, text, {}});
}

void ScriptedDialogs::answer_path(const std::filesystem::path& path) {
  queue_.push_back(Scripted{Slot::Path, Answer::OK, 0, false, {}, path});
}

void ScriptedDialogs::answer_cancel() { queue_.push_back(Scripted{Slot::Cancel, Answer::OK, 0, false, {}, {}}); }

// Removes the front entry only when its slot is in `fits`: input passes Text and Cancel, so a
// queued path stays where it is. On a misfit or an empty queue it only marks the record; the
// caller supplies the fallback answer, and finish does the reporting.
std::optional<ScriptedDialogs::Scripted> ScriptedDialogs::take(DialogRecord& record, std::initializer_list<Slot> fits) {
  if (!queue_.empty() && std::find(fits.begin(), fits.end(), queue_.front().slot) != fits.end()) {
    Scripted s = queue_.front();
    queue_.pop_front();
    return s;
  }
  record.unanswered = true;
  return std::nullopt;
}

// Call this last, with `answer` already set. The record is stored before the handler runs, so the
// handler finds it in records() too. `r` points into records_ and stays valid only until that
// vector grows or is cleared, so a handler must be done with it before it opens another dialog on
// this object.
void ScriptedDialogs::finish(DialogRecord record) {
  records_.push_back(std::move(record));
  const DialogRecord& r = records_.back();
  if (!r.unanswered) return;
  if (on_unanswered_) {
    on_unanswered_(r);
  } else {
    // Without a handler the test at least says which dialog found no answer.
    std::cerr << "ScriptedDialogs: no answer queued for " << dialog_kind_name(r.kind) << " [" << r.caption << "] \""
              << r.text << "\", gave " << r.answer << "\n";
  }
}

// The result is settled in rising priority: the box's default button, then the set default answer
// if the box shows it, then the queued button.
Answer ScriptedDialogs::message(const MessageRequest& request) {
  DialogRecord record;
  record.kind = DialogKind::Message;
  record.text = request.text;
  record.caption = request.caption;
  record.buttons = request.buttons;
  record.icon = request.icon;
  record.default_button = request.default_button;
  // Only a button the box shows can answer it: a queued Yes for an OK box is not taken (the real box could never
  // give it), so the test learns that its script and the logic disagree instead of driving an impossible branch.
  const std::vector<Answer> shown = buttons_of(request.buttons);
  auto on_box = [&](Answer a) { return std::find(shown.begin(), shown.end(), a) != shown.end(); };
  Answer result = answer_at(request.buttons, request.default_button);
  if (default_answer_ && on_box(*default_answer_)) result = *default_answer_;
  // take compares slots only and would remove this entry, so a button the box lacks is caught
  // before take is called.
  if (!queue_.empty() && queue_.front().slot == Slot::Button && !on_box(queue_.front().button)) {
    record.unanswered = true;
  } else if (auto s = take(record, {Slot::Button})) {
    result = s->button;
  }
  record.answer = answer_name(result);
  finish(std::move(record));
  return result;
}

ChoiceAnswer ScriptedDialogs::choose(const ChoiceRequest& request) {
  DialogRecord record;
  record.kind = DialogKind::Choice;
  record.text = request.text;
  record.caption = request.caption;
  record.icon = request.icon;
  record.default_button = request.default_button;
  record.button_texts = request.buttons;
  ChoiceAnswer result;
  // A button number beyond the box's buttons is not a fitting answer (0, closed, always is).
  const int count = static_cast<int>(request.buttons.empty() ? 1 : request.buttons.size());
  if (!queue_.empty() && queue_.front().slot == Slot::Choice &&
      (queue_.front().choice < 0 || queue_.front().choice > count)) {
    record.unanswered = true;
  } else if (auto s = take(record, {Slot::Choice})) {
    result.button = s->choice;
    // A scripted tick has no effect on a box that did not offer the tick box.
    result.dont_ask = request.offer_dont_ask && s->dont_ask;
  }
  record.answer = std::to_string(result.button);
  finish(std::move(record));
  return result;
}

// Starts from Cancel, so a queued Cancel and a missing answer return the same thing; only
// `unanswered` in the record tells them apart.
InputAnswer ScriptedDialogs::input(const InputRequest& request) {
  DialogRecord record;
  record.kind = DialogKind::Input;
  record.text = request.prompt;
  record.caption = request.title;
  record.default_text = request.default_text;
  InputAnswer result{{}, true};
  if (auto s = take(record, {Slot::Text, Slot::Cancel})) {
    if (s->slot == Slot::Text) result = InputAnswer{s->text, false};
  }
  // OK with an empty text is recorded as an empty answer, not as "<cancel>".
  record.answer = result.cancelled ? "<cancel>" : result.text;
  finish(std::move(record));
  return result;
}

// Serves both open and save, which differ only in the recorded kind. The request's filter index is
// returned unchanged, because a queued answer has no field for choosing another filter.
FileAnswer ScriptedDialogs::file_dialog(DialogKind kind, const FileRequest& request) {
  DialogRecord record;
  record.kind = kind;
  record.caption = request.title;
  record.default_text = request.default_name;
  record.filter = request.filter;
  record.filter_index = request.filter_index;
  record.folder = request.folder;
  FileAnswer result;
  result.filter_index = request.filter_index;
  if (auto s = take(record, {Slot::Path, Slot::Cancel})) {
    if (s->slot == Slot::Path) result.path = s->path;
  }
  record.answer = result.cancelled() ? "<cancel>" : result.path.string();
  finish(std::move(record));
  return result;
}

FileAnswer ScriptedDialogs::open_file(const FileRequest& request) { return file_dialog(DialogKind::OpenFile, request); }
FileAnswer ScriptedDialogs::save_file(const FileRequest& request) { return file_dialog(DialogKind::SaveFile, request); }

// An empty path means Cancel here, so a queued empty path is used up and recorded as "<cancel>".
std::filesystem::path ScriptedDialogs::choose_folder(const FolderRequest& request) {
  DialogRecord record;
  record.kind = DialogKind::Folder;
  record.caption = request.title;
  record.folder = request.folder;
  std::filesystem::path result;
  if (auto s = take(record, {Slot::Path, Slot::Cancel})) {
    if (s->slot == Slot::Path) result = s->path;
  }
  record.answer = result.empty() ? "<cancel>" : result.string();
  finish(std::move(record));
  return result;
}

// File and folder dialogs are left out because their records never get a text.
std::vector<std::string> ScriptedDialogs::texts() const {
  std::vector<std::string> out;
  for (const auto& r : records_)
    if (r.kind == DialogKind::Message || r.kind == DialogKind::Choice || r.kind == DialogKind::Input)
      out.push_back(r.text);
  return out;
}

std::size_t ScriptedDialogs::unanswered_count() const {
  return static_cast<std::size_t>(std::count_if(records_.begin(), records_.end(), [](const auto& r) { return r.unanswered; }));
}

// A line reads, for example: message [Save] "Overwrite?" -> Yes
std::string ScriptedDialogs::transcript() const {
  std::string out;
  for (const auto& r : records_) {
    out += dialog_kind_name(r.kind);
    out += " [" + r.caption + "] \"" + r.text + "\" -> " + r.answer;
    if (r.unanswered) out += "  UNANSWERED";
    out += "\n";
  }
  return out;
}

// The default answer and the unanswered handler are kept, so they need not be set again.
void ScriptedDialogs::clear() {
  queue_.clear();
  records_.clear();
}

void ScriptedProgress::begin(const std::string& caption) {
  shown_ = true;
  events_.push_back({Event::Kind::Begin, 0, caption});
}

// The percentage is limited before it is stored: 120 is recorded as 100 and -5 as 0.
void ScriptedProgress::report(int percent, const std::string& text) {
  events_.push_back({Event::Kind::Report, std::clamp(percent, 0, 100), text});
}

void ScriptedProgress::set_caption(const std::string& caption) {
  events_.push_back({Event::Kind::Caption, 0, caption});
}

// Recorded even without an earlier begin, so unbalanced calls show up in events().
void ScriptedProgress::end() {
  shown_ = false;
  events_.push_back({Event::Kind::End, 0, {}});
}

// Gives the limited values, so a report outside 0..100 cannot be recognised from this list.
std::vector<int> ScriptedProgress::percents() const {
  std::vector<int> out;
  for (const auto& e : events_)
    if (e.kind == Event::Kind::Report) out.push_back(e.percent);
  return out;
}

}  // namespace telk::platform
