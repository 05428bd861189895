/*
 * Runs the dialog that picks spectrum files and loads them into slots, or picks a divisor file. ok
 * turns the selection into a queue, and continue_opening works through it, checking each file
 * before it is loaded. A .200 file outside the classic edition suspends the queue in the second
 * stage, until second_stage_ok has converted it and resumes with the next file. finish_opening
 * then closes the dialog and shows the loaded slots. title_ is both the caption and, when nothing
 * is selected in the list, the path that ok opens.
 */
#include "specbench/shell/open_dialog.hpp"

#include <algorithm>

#include "common/file_names.hpp"
#include "common/fits_header.hpp"
#include "common/fits_header_info.hpp"
#include "common/fits_keyword_writer.hpp"
#include "common/number_text.hpp"
#include "platform/files.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/record_chores.hpp"
#include "specbench/files/convert200.hpp"
#include "specbench/files/file200.hpp"
#include "specbench/files/fits_header_access.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/shell/activity_log.hpp"

namespace telk::specbench {

namespace {

bool ends_ci(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && text::upper_ascii(s.substr(s.size() - tail.size())) == text::upper_ascii(tail);
}

// Orders names without regard to case, so "b.fits" comes before "C.fits"; names that differ only
// in case may come in either order.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end(),
            [](const std::string& a, const std::string& b) { return lowercase_ascii(a) < lowercase_ascii(b); });
  return v;
}

constexpr const char* kClassicTitle = " Load *.100(200)";

}  // namespace

OpenDialogLogic::OpenDialogLogic(std::string openRequest, int16_t pendingIndex, OpenDialogServices services)
    : request_(std::move(openRequest)), asking_window_(pendingIndex), s_(std::move(services)) {}

void OpenDialogLogic::message(const std::string& text) { s_.dialogs->message(text); }

std::string OpenDialogLogic::joined(const std::string& name) const { return (folder_ / name).string(); }

void OpenDialogLogic::load() {
  // ok compares title_ with these starting texts to see that no file has been chosen yet, so a
  // changed text must be changed there as well.
  title_ = classic() ? kClassicTitle : "Select a spectrum to load";
  if (classic()) patterns_ = "*.200";
  auto_rv_shift = s_.settings->AutoRVshift;
  std::filesystem::path start;
  // A divisor is looked for beside the spectrum of the asking window. An index outside the slots
  // leaves start empty, which leads to the home folder below.
  if (divisor_request()) {
    if (asking_window_ >= 1 && asking_window_ <= s_.records->slot_count())
      start = folder_part_with_slash(s_.records->record(asking_window_).FilePath);
    title_ = "set DIVISOR spectrum";
  } else {
    // The folder spectra were last opened from; the folder the program was started in only when none is known
    // (a start from a file manager or a launcher says nothing about where the user works).
    std::error_code ec;
    start = s_.settings->Default100Dir;
    if (s_.started_with_command_line && (start.empty() || !std::filesystem::is_directory(start, ec)))
      start = s_.current_folder;
  }
  if (start.empty() || !std::filesystem::is_directory(start)) {
    // The folder cannot be used: home, which becomes the default folder too.
    s_.settings->Default100Dir = s_.home.string();
    start = s_.home;
  }
  set_folder(start);
  recent_.clear();
  const platform::Profile ini = platform::Profile::load(s_.ini_path);
  // Empty items are skipped, so positions in recent_ close up and need not equal the item numbers
  // in the settings file.
  for (int n = 1; n <= 10; ++n) {
    const std::string v = ini.get("LastFITS", "Item" + std::to_string(n));
    if (!v.empty()) recent_.push_back(v);
  }
}

void OpenDialogLogic::set_folder(const std::filesystem::path& folder) {
  folder_ = folder;
  // The choices are bare names within the old folder; kept, they would be joined to the new one
  // and name other files.
  chosen_.clear();
  chosen_fds_.clear();
  files_ = sorted(platform::list_files(folder_, patterns_));
  fds_ = sorted(platform::list_files(folder_, "*.fds"));
  // telk20t selects the only FDS file of a folder only with its "AutoSelect FDS" box on.
  if (fds_.size() == 1 && (!classic() || s_.settings->AutoFDSload)) chosen_fds_ = fds_.front();
}

void OpenDialogLogic::set_patterns(const std::string& patterns) {
  patterns_ = patterns;
  set_folder(folder_);
}

void OpenDialogLogic::click_spectrum(const std::string& name) {
  chosen_ = name;
  // The file's content is examined only when the name has neither ending. "FITS" is compared
  // without a dot and without regard to case.
  if (ends_ci(name, ".200") || ends_ci(name, "FITS") || StartsLikeFits(joined(name)))
    check100(name);
  else
    info_.clear();
  title_ = joined(name);
  current_path_ = title_;
}

void OpenDialogLogic::check100(const std::string& name) {
  int32_t length = 0, naxis1 = 0, naxis2 = 0;
  std::string object;
  int16_t verdict = 0;
  // Check100File takes naxis2 before naxis1; swapping the two would turn round the size shown in
  // info_ as well as the pixel and order counts used for conversion.
  Check100File(joined(name), length, object, naxis2, naxis1, verdict, {}, s_.edition);
  if (verdict == 0) {
    info_.clear();
    return;
  }
  info_ = object + "\n" + std::to_string(naxis1) + " x " + std::to_string(naxis2);
  select_same_stem_fds(name);
}

void OpenDialogLogic::select_same_stem_fds(const std::string& name) {
  if (classic() && !s_.settings->AutoFDSload) return;
  const size_t dot = name.find_last_of('.');
  // The dot stays in the stem: "a.b.200" gives "a.b." and so looks for "a.b.fds". When no listed
  // file matches, the earlier choice in chosen_fds_ stays.
  const std::string stem = lowercase_ascii(dot == std::string::npos ? std::string() : name.substr(0, dot + 1)) + "fds";
  for (const std::string& f : fds_)
    if (lowercase_ascii(f) == stem) {
      chosen_fds_ = f;
      return;
    }
}

void OpenDialogLogic::click_fds(const std::string& name) { chosen_fds_ = name; }

void OpenDialogLogic::click_recent(int index) {
  if (index >= 0 && index < static_cast<int>(recent_.size())) title_ = recent_[static_cast<size_t>(index)];
}

void OpenDialogLogic::double_click_recent(int index) {
  click_recent(index);
  // The index is tested again because click_recent leaves title_ alone for a bad one, and ok would
  // then open whatever title_ named before. The empty selection makes ok take title_ as the path.
  if (index >= 0 && index < static_cast<int>(recent_.size()) && platform::file_exists(title_)) ok({});
}

void OpenDialogLogic::toggle_folder() {
  const std::filesystem::path def = s_.settings->Default100Dir;
  // The comparison of normalized paths also catches two spellings of the same folder, such as
  // "/d/x/../a" and "/d/a".
  const bool at_current = std::filesystem::equivalent(folder_, s_.current_folder) ||
                          folder_.lexically_normal() == s_.current_folder.lexically_normal();
  std::filesystem::path target = at_current ? def : s_.current_folder;
  if (target.empty() || !std::filesystem::is_directory(target)) {
    s_.settings->Default100Dir = s_.home.string();
    target = s_.home;
  }
  set_folder(target);
}

void OpenDialogLogic::list_key_down(int modifiers) {
  if (classic()) list_modifiers_ = modifiers;
}

void OpenDialogLogic::list_clicked() {
  if (list_modifiers_ != 1 || chosen_.empty()) return;
  // The recorded modifier serves one click only; left set, it would make the next plain click ask
  // about the star name again.
  list_modifiers_ = 0;
  change_star_name();
}

// Each refusal, cancel or failed check returns before anything is written. The validity check and
// the search for the OBJECT card both come before the rewrite, which changes an existing card and
// is not used to add one.
void OpenDialogLogic::change_star_name() {
  if (chosen_.empty()) return;
  platform::Dialogs& d = *s_.dialogs;
  if (d.message("Do you want to change STAR_NAME in this file? ", "Attention! Unrecoverable operation!",
                platform::MessageButtons::YesNo, platform::MessageIcon::None, 2) != platform::Answer::Yes)
    return;
  const std::string path = joined(chosen_);
  fits::FitsHeaderInfo info;
  fits::getFitsHeaderInfo(info, path, {});
  if (info.ok == 0) {
    message("File " + chosen_ + " is not valid FITS");
    return;
  }
  const fits::HeaderCards h = fits::read_header(path);
  const int card = h.ok() ? h.find("OBJECT") : 0;
  // The current name as the card holds it (getFitsHeaderInfo gives "NoName" for an unquoted one).
  std::string current;
  if (card != 0) {
    const auto q = fits::find_quoted_value(h.card(card));
    if (q) current = fits::trim_blanks(q->text);
  }
  const platform::InputAnswer a =
      d.input("Enter new STAR_NAME (up to 20 characters)", "Telk30: Changing the STAR_NAME...", current);
  std::string name(fits::trim_blanks(a.text));
  // Cancel or an empty answer keeps the file as it is.
  if (a.cancelled || name.empty()) return;
  if (card == 0) {
    message("Field OBJECT is absent. Use <Edit fits Header> function");
    return;
  }
  // The cut to 20 characters comes before the comparison, so a longer answer whose first 20
  // characters equal the current name writes nothing.
  if (name.size() > 20) name.resize(20);
  if (name == current) return;
  // Held from before the keyword is written until the function returns, so it must be created
  // ahead of write_keyword, which takes it as an argument.
  const PairRewrite held(path);
  const auto r = fits::write_keyword(held, "OBJECT", name, true);
  if (!r.ok()) {
    message("OBJECT of " + path + " could not be changed" + (r.message.empty() ? "" : ": " + r.message));
    return;
  }
  // Reads the file again so that info_ shows the new object name.
  check100(chosen_);
}

// Works only while picking, so a second call during the second stage or after closing cannot
// replace the queue under way. Names from the list take precedence over title_.
void OpenDialogLogic::ok(const std::vector<std::string>& selected) {
  if (stage_ != Stage::Picking) return;
  if (title_ == "Select a spectrum to load" || title_ == "set DIVISOR spectrum" || title_ == kClassicTitle) {
    if (selected.empty()) {
      message("You have to select a *.fits or *.200 file");
      return;
    }
  }
  queue_.clear();
  for (const std::string& n : selected) queue_.push_back(joined(n));
  if (queue_.empty()) {
    queue_.push_back(title_);
    current_path_ = title_;
  } else {
    current_path_ = joined(chosen_);
  }
  // These two cases open a single file. The queue holds at least one path by now, so resize only
  // cuts and never adds an empty one.
  if (divisor_request() || classic()) queue_.resize(1);
  next_ = 0;
  loaded_.clear();
  if (s_.set_busy) s_.set_busy(true);
  info_.clear();
  continue_opening();
}

// Acts once, however often the window is activated. A request such as "200file/d/a.200" carries a
// path after its first 7 characters and is opened without a click; a bare "200file" does nothing.
void OpenDialogLogic::activate() {
  if (activated_) return;
  activated_ = true;
  if (request_.size() <= 7 || request_.rfind("200file", 0) != 0) return;
  const std::string path = request_.substr(7);
  title_ = path;
  const std::string folder = folder_part_with_slash(path);
  if (!folder.empty()) set_folder(folder);
  // Must follow set_folder, which clears chosen_. An absolute path stays intact when joined to
  // folder_, because the right-hand side then replaces the left. The FDS search below also needs
  // the list that set_folder has just read.
  chosen_ = path;
  select_same_stem_fds(std::filesystem::path(path).filename().string());
  ok({});
}

void OpenDialogLogic::continue_opening() {
  while (next_ < queue_.size()) {
    // next_ moves on before the file is handled, so neither a skipped file nor the return from the
    // second stage handles the same one twice. Files that no longer exist are passed over without
    // a message.
    const std::string path = queue_[next_++];
    title_ = path;
    if (!platform::file_exists(path)) continue;
    if (classic() && !ends_ci(path, "200")) {
      message("You must select *.200 file");
      continue;
    }
    int32_t length = 0, naxis1 = 0, naxis2 = 0;
    std::string object;
    int16_t verdict = 0;
    Check100File(path, length, object, naxis2, naxis1, verdict, {}, s_.edition);
    if (verdict == 0) {
      info_.clear();
      // A FITS file that holds no spectrum says what it holds instead.
      const std::string refusal = SpectrumRefusal(path, 2);
      message(refusal.empty() ? "You have to select FITS or 200 file" : refusal);
      continue;
    }
    info_ = object + "\n" + std::to_string(naxis1) + " x " + std::to_string(naxis2);
    last_path_ = path;
    if (classic()) {
      if (!open_classic_200(path, naxis1, naxis2)) {
        // No: back to the dialog, which stays open with its choices.
        stage_ = Stage::Picking;
        if (s_.set_busy) s_.set_busy(false);
        return;
      }
      continue;
    }
    if (ends_ci(path, ".200")) {
      // The second stage: the user picks the FDS file (the one of the same stem is preselected).
      pending200_ = path;
      pending_pixels_ = naxis1;
      pending_orders_ = naxis2;
      stage_ = Stage::SecondStage;
      stage_label_ = "NOW, SELECT A FDS FILE";
      select_same_stem_fds(std::filesystem::path(path).filename().string());
      // Leaves the loop with the rest of the queue waiting; second_stage_ok calls this function
      // again and it goes on from next_.
      return;
    }
    // Entered before loading, so the file stays in the recent list even if the load then fails.
    // Divisor files are not entered.
    if (!divisor_request()) add_recent(path);
    open_fits(path);
  }
  finish_opening();
}

void OpenDialogLogic::second_stage_ok() {
  if (stage_ != Stage::SecondStage) return;
  Convert200Context ctx;
  ctx.dialogs = s_.dialogs;
  ctx.label = [this](const std::string& t) { stage_label_ = t; };
  ctx.now = s_.now;
  // With no FDS chosen the path stays empty; joining an empty name would give the folder itself.
  const std::filesystem::path fds = chosen_fds_.empty() ? std::filesystem::path() : folder_ / chosen_fds_;
  const Convert200Outcome out = Convert200ToFits(pending200_, fds, pending_pixels_, pending_orders_, ctx);
  if (out.status == Convert200Outcome::Status::RetryFds) {
    stage_label_ = "NOW, SELECT A FDS FILE";
    return;  // still in the second stage
  }
  // The stage must be reset before the queue resumes, since continue_opening may set it again for
  // a further .200 file. A failed conversion is reported and the remaining files are still opened.
  stage_ = Stage::Picking;
  stage_label_.clear();
  if (out.status == Convert200Outcome::Status::Failed) {
    message(out.message);
  } else {
    last_path_ = out.fits_path.string();
    open_fits(last_path_);
  }
  continue_opening();
}

void OpenDialogLogic::cancel() {
  if (stage_ == Stage::SecondStage) {
    // Cancelling the second stage drops only the FDS choice and runs the conversion step without
    // one; it does not close the dialog directly.
    chosen_fds_.clear();
    second_stage_ok();
    return;
  }
  if (s_.set_busy) s_.set_busy(false);
  stage_ = Stage::Closed;
}

void OpenDialogLogic::open_fits(const std::string& path) {
  if (divisor_request()) {
    divisor_ = path;
    return;
  }
  load_spectrum(path, {});
}

void OpenDialogLogic::load_spectrum(const std::string& path, const std::optional<std::filesystem::path>& fds200) {
  AppendToLog(s_.log_path, path, "OPEN");
  SpectrumSlots& spectrum_slots = *s_.records;
  const int16_t slot = spectrum_slots.take_slot_for_dialog();
  int16_t target = slot;
  SpectrumLoadContext context;
  context.show = [this](std::string_view t) { message(std::string(t)); };
  context.AutoRVshift = auto_rv_shift;
  context.progress = s_.progress;
  context.close_open_dialog = close_dialog;
  // Whether fds200 is set picks the loader, not whether its path is empty: a classic file loaded
  // without an FDS passes a set but empty path and still goes to Load200Spectrum.
  const bool loaded = fds200 ? Load200Spectrum(spectrum_slots, target, path, *fds200, context)
                             : LoadFitsSpectrum(spectrum_slots, target, path, context);
  if (!loaded) {
    // The slot was taken before loading, so a failed load has to give it back or it would stay
    // occupied without a spectrum.
    spectrum_slots.release(slot);
    return;
  }
  spectrum_slots.PendingSpectrumIndex = slot;
  loaded_.push_back(slot);
}

bool OpenDialogLogic::fds_matches(const std::string& path, int32_t naxis1, int32_t naxis2) const {
  // Checked under the pair (an empty FDS file is deleted), released before any question.
  const PairRewrite held(path, folder_ / chosen_fds_);
  return CheckFDS(held, naxis1, naxis2, folder_ / chosen_fds_);
}

// False means that the user declined to load without a matching FDS file, and the dialog then
// stays open. An invalid FDS is not passed on: after a yes, fds is still empty.
bool OpenDialogLogic::open_classic_200(const std::string& path, int32_t naxis1, int32_t naxis2) {
  platform::Dialogs& d = *s_.dialogs;
  std::filesystem::path fds;
  if (chosen_fds_.empty()) {
    if (d.message("Do you want to load spectra anyway?", "WARNING: FDS file not selected !",
                  platform::MessageButtons::YesNo, platform::MessageIcon::Question) != platform::Answer::Yes)
      return false;
  } else if (fds_matches(path, naxis1, naxis2)) {
    fds = folder_ / chosen_fds_;
  } else {
    if (!platform::file_exists(folder_ / chosen_fds_)) chosen_fds_.clear();  // an empty one was deleted
    if (d.message("Selected *.fds is not valid. Load without it?", "WARNING: FDS file does not match!",
                  platform::MessageButtons::YesNo, platform::MessageIcon::Question) != platform::Answer::Yes)
      return false;
  }
  load_spectrum(path, fds);
  return true;
}

void OpenDialogLogic::finish_opening() {
  // last_path_ is the last file that passed its check, or the FITS file converted from a .200, so
  // refused files do not change the default folder.
  if (!last_path_.empty() && platform::file_exists(last_path_)) {
    s_.settings->Default100Dir = folder_part_with_slash(last_path_);
    if (Result r = WriteSettings(*s_.settings, s_.ini_path); !r) message(r.message());
  }
  s_.settings->AutoRVshift = auto_rv_shift;
  if (s_.set_busy) s_.set_busy(false);
  stage_ = Stage::Closed;
  if (divisor_request()) return;
  for (int16_t slot : loaded_) {
    if (s_.show_spectrum_window && s_.show_spectrum_window(slot)) {
      shown_.push_back(slot);
    } else {
      // The path is copied before the slot is released, because the record may not be used
      // afterwards. A missing show_spectrum_window counts as a window that did not open.
      not_shown_.push_back(s_.records->record(slot).FilePath);
      s_.records->release(slot);
    }
  }
  if (!not_shown_.empty()) {
    std::string list;
    for (const std::string& p : not_shown_) list += "\r\n" + p;
    message("No spectrum window could be opened: these files were read but cannot be shown:" + list);
  }
}

void OpenDialogLogic::add_recent(const std::string& path) {
  // A path already listed, compared without regard to case, keeps its old position and nothing is
  // written.
  for (const std::string& r : recent_)
    if (lowercase_ascii(r) == lowercase_ascii(path)) return;
  // The settings file as it is now (the settings writer may have changed it meanwhile).
  platform::Profile ini = platform::Profile::load(s_.ini_path);
  // With 10 entries the oldest is dropped and the other nine are rewritten as Item1 to Item9, then
  // the new path becomes Item10. With 4 entries only Item5 is written.
  if (recent_.size() >= 10) {
    recent_.erase(recent_.begin());
    for (size_t k = 0; k < recent_.size(); ++k)
      ini.set("LastFITS", "Item" + std::to_string(k + 1), std::string(text::trim_blanks(recent_[k])));
  }
  recent_.push_back(path);
  ini.set("LastFITS", "Item" + std::to_string(recent_.size()), path);
  if (Result r = ini.save(); !r) message(r.message());
}

}  // namespace telk::specbench
