// ScriptedDialogs: the Dialogs of tests. It records every dialog that the logic shows (kind, texts, buttons)
// and answers from a queue the test fills beforehand. A dialog for which the queue holds no fitting answer is
// recorded as unanswered, gets the default answer, and is reported through the unanswered handler, so a test
// fails with the text of the dialog nobody answered instead of hanging or passing by accident.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/dialogs.hpp"

namespace telk::platform {

enum class DialogKind { Message, Choice, Input, OpenFile, SaveFile, Folder };
const char* dialog_kind_name(DialogKind kind);

// What one dialog showed and how it was answered.
struct DialogRecord {
  DialogKind kind = DialogKind::Message;
  std::string text;     // message text or input prompt (file and folder dialogs: empty)
  std::string caption;  // window title
  MessageButtons buttons = MessageButtons::OK;  // Message only
  MessageIcon icon = MessageIcon::None;         // Message and Choice
  int default_button = 1;                       // Message and Choice
  std::vector<std::string> button_texts;        // Choice only
  std::string default_text;                     // Input: default text; file dialogs: proposed name
  std::string filter;                           // file dialogs
  int filter_index = 1;                         // file dialogs
  std::filesystem::path folder;                 // file and folder dialogs
  bool unanswered = false;  // the queue held no fitting answer; the default answer was given
  std::string answer;       // the answer given, as text ("Yes", "2", the typed text, a path, "<cancel>")
};

class ScriptedDialogs : public Dialogs {
 public:
  ScriptedDialogs();

  // --- Answers, consumed in order. Each answer fits certain dialog kinds; a dialog that finds an answer of
  //     another kind at the front of the queue is unanswered and leaves the queue as it is. So does a message box
  //     that finds a button it does not show, and a choice box that finds a button number beyond its buttons.
  // A standard message box: the button pressed.
  void answer(Answer a);
  // A box with the caller's captions: button number (1 = leftmost, 0 = closed) and the "Don't ask" box.
  void answer_choice(int button, bool dont_ask = false);
  // An input box: OK with this text.
  void answer_text(const std::string& text);
  // An open or save dialog: this file; a folder dialog: this folder.
  void answer_path(const std::filesystem::path& path);
  // An input box, file dialog or folder dialog: Cancel.
  void answer_cancel();

  // --- Defaults for unanswered dialogs. Without a set default (or with one the box does not show), a message box
  //     gives its default button, a choice box 0 (closed), an input box and file and folder dialogs Cancel.
  void set_default_answer(Answer a) { default_answer_ = a; }
  // Called with the record of every unanswered dialog, e.g. [](const DialogRecord& r) { ADD_FAILURE() << ...; }.
  // Without a handler a line naming the dialog goes to standard error.
  void on_unanswered(std::function<void(const DialogRecord&)> handler) { on_unanswered_ = std::move(handler); }

  // --- What happened.
  const std::vector<DialogRecord>& records() const { return records_; }
  // The texts of all message and choice boxes and input prompts, in order.
  std::vector<std::string> texts() const;
  std::size_t unanswered_count() const;
  std::size_t pending_answers() const { return queue_.size(); }
  // One line per record: kind, caption, text, answer (and "UNANSWERED"); for failure messages.
  std::string transcript() const;
  void clear();

  // --- Dialogs
  Answer message(const MessageRequest& request) override;
  ChoiceAnswer choose(const ChoiceRequest& request) override;
  InputAnswer input(const InputRequest& request) override;
  FileAnswer open_file(const FileRequest& request) override;
  FileAnswer save_file(const FileRequest& request) override;
  std::filesystem::path choose_folder(const FolderRequest& request) override;
  using Dialogs::input;
  using Dialogs::message;

 private:
  enum class Slot { Button, Choice, Text, Path, Cancel };
  struct Scripted {
    Slot slot = Slot::Button;
    Answer button = Answer::OK;
    int choice = 0;
    bool dont_ask = false;
    std::string text;
    std::filesystem::path path;
  };

  // The front answer when it is one of `fits`; otherwise records the dialog as unanswered.
  std::optional<Scripted> take(DialogRecord& record, std::initializer_list<Slot> fits);
  void finish(DialogRecord record);
  FileAnswer file_dialog(DialogKind kind, const FileRequest& request);

  std::deque<Scripted> queue_;
  std::vector<DialogRecord> records_;
  std::optional<Answer> default_answer_;
  std::function<void(const DialogRecord&)> on_unanswered_;
};

// Progress of tests: records every call.
class ScriptedProgress : public Progress {
 public:
  struct Event {
    enum class Kind { Begin, Report, Caption, End } kind;
    int percent = 0;
    std::string text;  // caption for Begin and Caption, the report's text for Report
  };
  void begin(const std::string& caption) override;
  void report(int percent, const std::string& text = {}) override;
  void set_caption(const std::string& caption) override;
  void end() override;

  const std::vector<Event>& events() const { return events_; }
  bool shown() const { return shown_; }
  // The percentages reported, in order.
  std::vector<int> percents() const;

 private:
  std::vector<Event> events_;
  bool shown_ = false;
};

}  // namespace telk::platform
