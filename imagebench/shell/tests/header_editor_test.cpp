// "Edit Fits Header" on the loaded image: the editor reads the file, and after Apply the workbench's header
// length and its whole header copy are the new header.
#include "imagebench/shell/header_editor.hpp"

#include <gtest/gtest.h>

#include "imagebench/image/loaded_image.hpp"
#include "platform/gui/header_edit_prompts.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::value_card;

// The callback handed to EditLoadedImageHeader plays the user at the open editor: its edits and
// the queued dialog answers decide what is written, and the checks after the call compare the file
// on disk, the file facts and the image with each other.
TEST(EditLoadedImageHeader, AppliedHeaderReplacesTheWholeHeaderCopy) {
  telk::testing::ScratchDir dir;
  std::vector<std::string> cards = {value_card("SIMPLE", "T"), value_card("BITPIX", "16"), value_card("NAXIS", "2"),
                                    value_card("NAXIS1", "2"), value_card("NAXIS2", "2")};
  // Five value cards and 35 comments make 40 cards, 41 with END. A block of 2880 bytes holds 36
  // cards of 80 bytes, so this header needs two blocks, 5760 bytes.
  for (int k = 0; k < 35; ++k) cards.push_back("COMMENT old card " + std::to_string(k));
  const std::string old_header = telk::testing::header(cards);
  ASSERT_EQ(old_header.size(), 5760u);
  // Data bytes of 1 cannot be mistaken for header padding, so the check after Apply shows whether
  // the pixels moved intact behind the shorter header.
  telk::testing::write_file(dir / "img.fits", old_header + std::string(2880, '\1'));

  LoadedImageFile file;
  file.path = (dir / "img.fits").string();
  file.header_length = 5760;
  LoadedImage image;
  image.header_length = 5760;
  image.header_copy = old_header;
  platform::ScriptedDialogs dialogs;
  platform::DialogHeaderEditPrompts prompts(dialogs);
  bool shown = false;
  EditLoadedImageHeader(file, &image, dialogs, [&](HeaderEditModel& m) {
    shown = true;
    EXPECT_EQ(m.row_count(), 72);
    EXPECT_EQ(m.row_label(72), 72);
    // Rows count from 1, so row 6, the first COMMENT, starts at byte (6 - 1) * 80 = 400, where the
    // check below looks for it.
    m.set_row(6, "OBJECT  = 'edited'");
    for (int k = 7; k <= 12; ++k) m.clear(k, prompts);  // 34 cards and END: one block
    dialogs.answer(platform::Answer::Yes);
    EXPECT_TRUE(m.apply(prompts));
  });
  // The expectations inside the callback prove nothing unless it ran.
  ASSERT_TRUE(shown);
  const std::string now = telk::testing::read_file(dir / "img.fits");
  EXPECT_EQ(file.header_length, 2880);
  EXPECT_EQ(image.header_length, 2880);
  EXPECT_EQ(image.header_copy, now.substr(0, 2880));
  EXPECT_EQ(image.header_copy.substr(400, 80), telk::testing::card("OBJECT  = 'edited'"));
  EXPECT_EQ(now.substr(2880), std::string(2880, '\1'));

  // Cancelled: nothing changes.
  EditLoadedImageHeader(file, &image, dialogs, [&](HeaderEditModel& m) {
    m.set_row(6, "OBJECT  = 'again'");
    dialogs.answer(platform::Answer::Yes);
    EXPECT_TRUE(m.cancel(prompts));
  });
  EXPECT_EQ(image.header_copy, now.substr(0, 2880));
  EXPECT_EQ(telk::testing::read_file(dir / "img.fits"), now);

  // A file gone since loading is named.
  std::filesystem::remove(dir / "img.fits");
  // Emptying the record leaves texts() with just the message of the next call.
  dialogs.clear();
  EditLoadedImageHeader(file, &image, dialogs, [&](HeaderEditModel&) { ADD_FAILURE() << "opened"; });
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"cannot read " + file.path}));
}

}  // namespace
}  // namespace telk::imagebench
