// The group statistics window `frmStatInImageGroup` ("Statistic info in Image(s)..."): for one rectangle, the
// statistics of every frame of a group chosen in the file-group picker, appended as a fixed-width table (one
// block per run). The frames are read with the loaded image's byte order and rotation; the image in memory is
// neither used nor changed.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "common/matrix.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/image/fits_image_reader.hpp"
#include "imagebench/image/overlays.hpp"
#include "imagebench/fitsheader/chosen_files.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::imagebench {

// A node of the window's file tree: the file's path with its seven header lines.
struct StatisticsTreeNode {
  std::string text;
  std::vector<std::string> children;
};

struct GroupStatisticsHooks {
  std::function<void()> process_events;  // pending window events, once
};

class GroupStatisticsForm {
 public:
  // `chosen`: the group, as the picker read it; `swap_bytes`, `transpose`: the loaded image's read flags.
  GroupStatisticsForm(const ChosenFiles& chosen, FitsModule& fits, platform::Dialogs& dialogs, bool swap_bytes,
                      bool transpose, GroupStatisticsHooks hooks = {});

  std::array<std::string, 4> corner_texts{"1", "10", "1", "10"};  // Text1..Text4: X1, X2, Y1, Y2
  std::string table;                                              // TextBox1
  std::vector<StatisticsTreeNode> tree;                           // TreeView1
  bool buttons_enabled = true;                                    // "RUN" and "Close"

  // Load: the rectangle from `box` (the selection in image pixels), limited to the first file; the tree.
  void load(const GainBox& box);
  // The Change rule of box `index` (0..3): Text1, Text3 below 1 become "1"; Text2 above NAXIS1 and Text4 above
  // NAXIS2 of the first file become that size. Returns the box's text afterwards.
  const std::string& change_corner(int index, const std::string& text);
  // "RUN": checks, then one block of the table. A file whose header cannot be read, whose BITPIX the data reader
  // does not read (8, -64), whose data unit fails or whose image does not hold the rectangle is named in the
  // table with the reason and skipped; the run then says how many files it skipped. Returns the files measured.
  int run();

 private:
  const ChosenFiles& chosen_;
  FitsModule& fits_;
  platform::Dialogs& dialogs_;
  bool swap_bytes_, transpose_;
  GroupStatisticsHooks hooks_;
};

}  // namespace telk::imagebench
