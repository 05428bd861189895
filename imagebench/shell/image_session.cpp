#include "imagebench/shell/image_session.hpp"

#include <bit>
#include <cmath>
#include <fstream>
#include <limits>

#include "common/atomic_file.hpp"
#include "common/file_names.hpp"
#include "common/fits_header.hpp"
#include "common/fits_keyword_writer.hpp"
#include "common/number_range.hpp"
#include "common/number_text.hpp"
#include "imagebench/image/image_copy_writer.hpp"
#include "imagebench/shell/command_line.hpp"
#include "platform/files.hpp"
#include "platform/profile.hpp"

namespace telk::imagebench {

namespace {

std::string general(double v) { return text::general_text(v, text::FloatWidth::Double); }

std::int16_t to_int16(double v) {
  const std::int64_t r = text::round_half_even(v);
  if (r < std::numeric_limits<std::int16_t>::min()) return std::numeric_limits<std::int16_t>::min();
  if (r > std::numeric_limits<std::int16_t>::max()) return std::numeric_limits<std::int16_t>::max();
  return static_cast<std::int16_t>(r);
}

// The first `count` bytes of a file; fewer when the file is shorter.
std::string read_prefix(const std::filesystem::path& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// Marks the session busy while an image is read (see ImageSession::reading_).
class ReadingScope {
 public:
  explicit ReadingScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~ReadingScope() { flag_ = false; }
  ReadingScope(const ReadingScope&) = delete;
  ReadingScope& operator=(const ReadingScope&) = delete;

 private:
  bool& flag_;
};

std::string current_folder() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return with_trailing_slash(ec ? std::string("/") : p.string());
}

}  // namespace

// ------------------------------------------------------------------------------------------------------------
// Size window

ManualSizeDialog::ManualSizeDialog(std::uintmax_t file_bytes, std::int32_t& naxis1, std::int32_t& naxis2,
                                   platform::Dialogs* dialogs)
    : file_bytes_(file_bytes), naxis1_(naxis1), naxis2_(naxis2), dialogs_(dialogs) {}

std::string ManualSizeDialog::label() const { return "File has " + std::to_string(file_bytes_) + " bytes"; }

bool ManualSizeDialog::ok(const std::string& x_text, const std::string& y_text) {
  refusal_.clear();
  // A side takes its box's number when it lies in 2..32766; out of range it becomes 0 and is refused with the range.
  auto take = [this](const char* name, const std::string& box, std::int32_t& side) {
    if (box.empty()) return false;
    const std::int64_t value = text::round_half_even(text::leading_number(box));
    refusal_ = text::OutOfRange(name, static_cast<double>(value), 2, 32766);
    if (!refusal_.empty()) {
      side = 0;
      if (dialogs_ != nullptr)
        dialogs_->message(refusal_, "", platform::MessageButtons::OK, platform::MessageIcon::Exclamation);
      return false;
    }
    side = static_cast<std::int32_t>(value);
    return true;
  };
  return take("X", x_text, naxis1_) && take("Y", y_text, naxis2_);
}

void ManualSizeDialog::cancel() {
  naxis1_ = 0;
  naxis2_ = 0;
}

// ------------------------------------------------------------------------------------------------------------
// Load dialog

LoadDialog::LoadDialog(ImageSession& session) : session_(session) {}

void LoadDialog::open() {
  if (session_.file_pattern_.empty()) session_.file_pattern_ = "*.*";
  pattern_ = session_.file_pattern_;
  bitpix_text_.clear();
  header_text_.clear();
  bscale_text_.clear();
  bzero_text_.clear();
  object_label_.clear();
  std::string& folder = session_.settings_.DefaultPath;
  if (folder.empty() || !platform::folder_exists(folder)) folder = current_folder();
  folder_ = with_trailing_slash(folder);
  list();
  native_fits_ = session_.settings_.SwapByte;
  rotate_ = session_.settings_.TranImage;
}

void LoadDialog::set_folder(const std::string& folder) {
  folder_ = with_trailing_slash(folder);
  list();
}

void LoadDialog::set_pattern(const std::string& pattern) {
  pattern_ = pattern;
  list();
}

void LoadDialog::list() { files_ = platform::list_files(folder_, pattern_); }

void LoadDialog::click(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= files_.size()) return;
  LoadedImageFile& img = session_.image_;
  img.path = with_trailing_slash(folder_) + files_[static_cast<std::size_t>(index)];
  bitpix_text_.clear();
  bscale_text_.clear();
  bzero_text_.clear();
  header_length_text_.clear();
  const HeaderFacts facts = session_.headers_.read(img.path);
  img.header_length = facts.header_length;
  img.header_naxis1 = facts.accepted ? facts.naxis1 : 0;
  img.header_naxis2 = facts.accepted ? facts.naxis2 : 0;
  if (facts.refusal.empty())
    for (const std::string& said : facts.messages) session_.message(said);
  if (!facts.accepted) {
    // A FITS file that holds no image says in the header box what it holds instead.
    header_text_ = facts.refusal.empty() ? "File is not FITS type" : facts.refusal;
    object_label_.clear();
    return;
  }
  const std::string header = read_prefix(img.path, static_cast<std::size_t>(facts.header_length));
  header_text_.clear();
  for (std::size_t at = 0; at < header.size(); at += 80) {
    header_text_ += header.substr(at, 80);
    header_text_ += "\r\n";
  }
  object_label_ = facts.object;
  // A frame that says its dispersion runs along its second axis (IRAF's DISPAXIS = 2) is turned on loading, so
  // that its orders run along the rows; DISPAXIS = 1 clears the box; without the keyword the box stays as the
  // user left it. The user can still change the box before Load.
  if (const std::optional<double> dispaxis = fits::parse_header(header).number("DISPAXIS")) {
    if (*dispaxis == 2.0) rotate_ = true;
    if (*dispaxis == 1.0) rotate_ = false;
  }
  bitpix_text_ = general(facts.bitpix);
  bscale_text_ = general(facts.bscale);
  bzero_text_ = general(facts.bzero);
  header_length_text_ = general(facts.header_length);
}

bool LoadDialog::load() { return load_path(session_.image_.path); }

bool LoadDialog::load_path(const std::string& path) {
  accepted_ = load_step(path);
  return accepted_;
}

bool LoadDialog::load_step(const std::string& path) {
  LoadedImageFile& img = session_.image_;
  WorkbenchSettings& settings = session_.settings_;
  if (path.empty()) {
    session_.message("No file selected");
    return false;
  }
  if (!platform::file_exists(path)) {
    session_.message("File " + path + " not found");
    return false;
  }
  img.path = path;
  const HeaderFacts facts = session_.headers_.read(path);
  img.header_length = facts.accepted ? facts.header_length : 0;
  img.header_naxis1 = facts.accepted ? facts.naxis1 : 0;
  img.header_naxis2 = facts.accepted ? facts.naxis2 : 0;
  bitpix_text_ = general(facts.bitpix);
  bscale_text_ = general(facts.bscale);
  bzero_text_ = general(facts.bzero);
  header_length_text_ = general(img.header_length);
  if (facts.accepted) {
    img.summary = HeaderSummary{facts.object, facts.exptime_s, facts.date_obs, facts.ut, facts.jd,
                                facts.crval1, facts.cdelt1, img.summary.naxis1, img.summary.naxis2};
  } else {
    img.summary = HeaderSummary{};
  }

  if (facts.accepted) {
    for (const std::string& said : facts.messages) session_.message(said);
    settings.DefaultPath = with_trailing_slash(folder_of(path));
    // The data folder is kept in the INI file at once, so a crash later does not lose it.
    (void)platform::write_profile_string(settings.ini_path, "Misc", "DefaultPath", settings.DefaultPath);
    session_.file_pattern_ = pattern_;
    img.object = facts.object.empty() ? "NoName" : facts.object;
    settings.SwapByte = native_fits_;
    settings.TranImage = rotate_;
    img.bitpix = to_int16(text::leading_number(bitpix_text_));
    img.bscale = text::leading_number(bscale_text_);
    img.bzero = text::leading_number(bzero_text_);
    companion_step();
    img.header_read = true;
    return true;
  }

  // A FITS file without an image (extensions, a table, random groups, an axis of no pixels) is refused with what
  // it holds: its header bytes read as pixels would be no image either.
  if (!facts.refusal.empty()) {
    session_.message(facts.refusal);
    return false;
  }
  for (const std::string& said : facts.messages) session_.message(said);
  const auto answer = session_.dialogs_.message("Warning: File has no FITS header !\r\nLoad anyway?", "",
                                                platform::MessageButtons::YesNo, platform::MessageIcon::Critical);
  if (answer != platform::Answer::Yes) return false;
  std::error_code ec;
  const std::uintmax_t bytes = std::filesystem::file_size(path, ec);
  ManualSizeDialog sizes(ec ? 0 : bytes, img.header_naxis1, img.header_naxis2, &session_.dialogs_);
  if (session_.run_manual_size) session_.run_manual_size(sizes);
  if (img.header_naxis1 == 0 || img.header_naxis2 == 0) return false;
  // The object of the previous image does not describe this file.
  img.object = "NoName";
  companion_step();
  return true;
}

void LoadDialog::cancel() {
  LoadedImageFile& img = session_.image_;
  const PreviousImageFacts& prev = session_.previous_;
  img.path = prev.path;
  img.header_length = prev.header_length;
  img.header_naxis1 = prev.header_naxis1;
  img.header_naxis2 = prev.header_naxis2;
  img.naxis1 = prev.naxis1;
  img.naxis2 = prev.naxis2;
  // A Load step that was refused (a file without header answered No, sizes cancelled) has already put an empty
  // summary in place; the image still shown keeps its own.
  img.summary = session_.kept_image_.summary;
  session_.dialog_cancelled_ = true;
}

void LoadDialog::companion_step() {
  LoadedImageFile& img = session_.image_;
  img.companions = companion_paths(img.path);
  const std::string db = database_folder(img.path);
  // A folder that cannot be created only matters to the tools that write aperture databases; they report it.
  if (!platform::folder_exists(db)) (void)platform::create_folders(db);
}

// ------------------------------------------------------------------------------------------------------------
// Session

ImageSession::ImageSession(platform::Dialogs& dialogs, HeaderAccess& headers, ImageDisplay& display,
                           WorkbenchSettings& settings)
    : dialogs_(dialogs), headers_(headers), display_(display), settings_(settings) {}

std::string ImageSession::caption() const { return image_.path + " [" + image_.object + "]"; }

void ImageSession::keep_current_image() {
  kept_image_ = image_;
  kept_swap_bytes_ = settings_.SwapByte;
  kept_transpose_ = settings_.TranImage;
}

void ImageSession::bring_back_kept_image() {
  if (kept_image_.path.empty()) {
    image_ = LoadedImageFile{};
    return;
  }
  image_ = kept_image_;
  settings_.SwapByte = kept_swap_bytes_;
  settings_.TranImage = kept_transpose_;
}

void ImageSession::load_image() {
  if (reading_) return;
  keep_current_image();
  previous_ = PreviousImageFacts{image_.path, image_.header_length, image_.header_naxis1, image_.header_naxis2,
                            image_.naxis1, image_.naxis2};
  image_.header_naxis1 = 0;
  image_.header_naxis2 = 0;
  dialog_cancelled_ = false;
  LoadDialog dialog(*this);
  dialog.open();
  // The runner returns when the dialog closes: by an accepted Load or by Cancel. A dialog closed any other way
  // counts as Cancel.
  const bool accepted = run_load_dialog && (run_load_dialog(dialog), dialog.accepted());
  if (!accepted) {
    if (!dialog_cancelled_) dialog.cancel();
    return;
  }
  if (image_.header_naxis1 == 0 || image_.header_naxis2 == 0) {
    // Nothing is read (a header with NAXIS 0, as the primary header of a file of extensions has): the image
    // still shown keeps its facts, so reRead, Save, Rename and the tools do not take it for that file.
    bring_back_kept_image();
    return;
  }
  read_chosen_image();
}

void ImageSession::load_from_command_line(const std::string& path) {
  if (reading_) return;
  keep_current_image();
  previous_ = PreviousImageFacts{};
  image_.header_naxis1 = 0;
  image_.header_naxis2 = 0;
  LoadDialog dialog(*this);
  if (file_pattern_.empty()) file_pattern_ = "*.*";
  dialog.set_native_fits(settings_.SwapByte);
  dialog.set_rotate(settings_.TranImage);
  dialog.folder_ = with_trailing_slash(folder_of(path));
  dialog.pattern_ = file_pattern_;
  if (!dialog.load_path(path)) {
    // Nothing was loaded: the window stays without image.
    image_ = LoadedImageFile{};
    return;
  }
  if (image_.header_naxis1 == 0 || image_.header_naxis2 == 0) return;
  read_chosen_image();
}

ImageReadRequest ImageSession::read_request() const {
  ImageReadRequest req;
  req.path = image_.path;
  req.header_length = image_.header_length;
  req.naxis1 = image_.header_naxis1;
  req.naxis2 = image_.header_naxis2;
  req.bitpix = image_.bitpix;
  req.bscale = image_.bscale;
  req.bzero = image_.bzero;
  req.swap_bytes = settings_.SwapByte;
  req.transpose = settings_.TranImage;
  return req;
}

std::string ImageSession::read_with_version(const ImageReadRequest& request) {
  // No program changes the file while it is read: the version noted is the one the pixels came from.
  const ReadSpectrumPair pair(request.path);
  if (!pair) return pair.problem();
  std::string problem = display_.read(request);
  if (problem.empty()) image_.version = read_pair_version(request.path, {});
  return problem;
}

void ImageSession::read_chosen_image() {
  const ReadingScope busy(reading_);
  if (show_wait) show_wait(true);
  const std::string problem = read_with_version(read_request());
  if (!problem.empty()) {
    if (show_wait) show_wait(false);
    message(problem);
    // The image in memory is still the previous one; so are all its facts (layout, scaling, object, companions)
    // and the flags it was read with, which reRead and "Save Image as..." use again.
    bring_back_kept_image();
    return;
  }
  read_swap_bytes_ = settings_.SwapByte;
  read_transpose_ = settings_.TranImage;
  image_.naxis1 = display_.naxis1();
  image_.naxis2 = display_.naxis2();
  image_.summary.naxis1 = image_.naxis1;
  image_.summary.naxis2 = image_.naxis2;
  if (on_caption) on_caption(caption());
  image_.companions = companion_paths(image_.path);
  display_.describe(image_);
  display_.render_whole();
  if (on_image_read) on_image_read();
  if (show_wait) show_wait(false);
}

void ImageSession::reread() {
  if (reading_) return;
  if (!loaded()) {
    message("ERROR: No Image loaded!");
    return;
  }
  const ReadingScope busy(reading_);
  if (show_wait) show_wait(true);
  // The file is read as it was read last, whatever "Load Config" has since put into the settings' flags.
  ImageReadRequest request = read_request();
  request.swap_bytes = read_swap_bytes_;
  request.transpose = read_transpose_;
  const std::string problem = read_with_version(request);
  if (!problem.empty()) {
    if (show_wait) show_wait(false);
    message(problem);
    return;
  }
  image_.naxis1 = display_.naxis1();
  image_.naxis2 = display_.naxis2();
  display_.keep_scroll_position_on_next_render();
  display_.render_whole();
  if (show_wait) show_wait(false);
}

void ImageSession::save_as() {
  if (reading_) return;
  if (!loaded()) {
    message("ERROR: No Image loaded!");
    return;
  }
  platform::FileRequest req;
  req.filter = "All Files (*.*)|*.*|FITS Files(*.fits)|*.fits";
  req.filter_index = 2;
  req.confirm_overwrite = true;
  req.folder = folder_of(image_.path);
  const platform::FileAnswer answer = dialogs_.save_file(req);
  if (answer.cancelled()) return;
  if (auto r = write_image(answer.path); !r) message(r.message());
}

Result ImageSession::write_image(const std::filesystem::path& target) {
  LoadedImageFile& img = image_;
  if (img.header_length <= 0)
    return Result::failure(img.path + " was loaded without a FITS header and cannot be saved as FITS");
  // The target may be a spectrum (the image's own file among them): it is written under its pair and the image's,
  // held together from before the image's header is read to the rename.
  const PairRewrite held({std::filesystem::path(img.path), target}, PairRewrite::Together{});
  if (!held) return Result::failure(held.problem());
  // Over the image's own file (under any of its names) the pixels in memory go back only over the version they
  // were read from: a file another program changed since is named and left as that program left it.
  std::error_code own_ec;
  const bool own = std::filesystem::equivalent(target, img.path, own_ec) && !own_ec;
  if (own) {
    if (img.version.spectrum.path != std::filesystem::path(img.path)) {
      // A version of another file (or none) says nothing about this one: nothing is compared.
      img.version = PairVersion{};
      img.version.spectrum.path = img.path;
      img.version.fds.path = fds_name_for(img.path);
    }
    if (const std::string changed = changed_since(img.version); !changed.empty())
      return Result::failure(changed_on_disk_text(changed));
  }
  std::string header = read_prefix(img.path, static_cast<std::size_t>(img.header_length));
  if (header.size() != static_cast<std::size_t>(img.header_length))
    return Result::failure("cannot read the header of " + img.path);
  // BITPIX is set to -32 in the copy, so the file is replaced once, by a complete and consistent one. A copy
  // without its END card at the header length, or without BITPIX, is not the header that was loaded.
  const fits::HeaderCards cards = fits::parse_header(header);
  if (!cards.ok() || cards.find("BITPIX") == 0 || cards.header_length() != img.header_length)
    return Result::failure("the header of " + img.path + " is no longer the one that was loaded; nothing was written");
  auto copy_header = CopyHeaderFor(std::move(header), {{"BITPIX", "-32"}});
  if (!copy_header) return Result::failure(img.path + ": " + copy_header.message());
  // The header describes the file's own axes; an image read transposed goes back to them.
  const bool transposed = read_transpose_;
  const std::int32_t cols = transposed ? display_.naxis2() : display_.naxis1();
  const std::int32_t rows = transposed ? display_.naxis1() : display_.naxis2();
  if (cols != img.header_naxis1 || rows != img.header_naxis2)
    return Result::failure("the image in memory does not match the header of " + img.path);
  const double bscale = img.bscale == 0 ? 1.0 : img.bscale;
  std::string data;
  data.reserve(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows) * 4);
  for (std::int32_t r = 1; r <= rows; ++r) {
    for (std::int32_t c = 1; c <= cols; ++c) {
      const float v = transposed ? display_.pixel(r, c) : display_.pixel(c, r);
      const float out = static_cast<float>((static_cast<double>(v) - img.bzero) / bscale);
      std::uint32_t bits = std::bit_cast<std::uint32_t>(out);
      if (settings_.SwapByte) bits = ((bits & 0xFF) << 24) | ((bits & 0xFF00) << 8) | ((bits >> 8) & 0xFF00) | (bits >> 24);
      data.append(reinterpret_cast<const char*>(&bits), 4);
    }
  }
  if (auto r = WriteImageFile(held, target, *copy_header, data); !r) return r;
  // Asked after the write: a second hard link to the image's file was replaced by a new file and is no longer
  // the image's file, while the image's own name (or a symbolic link to it) now names the floats.
  std::error_code same_ec;
  if (std::filesystem::equivalent(target, img.path, same_ec) && !same_ec) {
    // The image's own file now holds 32-bit floats in the order just written: reRead reads it as it is.
    img.bitpix = -32;
    read_swap_bytes_ = settings_.SwapByte;
    // Still under the pair: the next save over the file compares with what this one left.
    img.version = read_pair_version(img.path, {});
  }
  return Result::success();
}

void ImageSession::rename() {
  if (reading_) return;
  if (!loaded()) {
    message("ERROR: No Image loaded!");
    return;
  }
  const platform::InputAnswer answer = dialogs_.input("Enter Object Name of the image", "TELK95", image_.object);
  if (answer.text.empty()) return;
  image_.object = answer.text;
  display_.describe(image_);
  if (on_caption) on_caption(caption());
}

}  // namespace telk::imagebench
