// The back end's exports (orders, all windows, flux calibrations) reach a Common window through this target: the
// window's record takes the dataset as AppendCommonDataset adds it, and the window's mode menus show the shift
// commands.
#pragma once

#include "specbench/backend/common_export.hpp"
#include "specbench/common_window/common_interaction.hpp"
#include "specbench/backend/common_records.hpp"

namespace telk::specbench {

class CommonWindowRecordTarget : public CommonWindowTarget {
 public:
  // `menus` may be null (a window not shown yet): the shift menus are then left to its first mode change.
  CommonWindowRecordTarget(CommonWindowRecord& window, CommonMenus* menus) : w_(window), menus_(menus) {}
  double XResolution() const override { return w_.XStep; }
  void SetXResolution(double resolution) override { w_.XStep = resolution; }
  // The entry's points (1-based) and fields as a dataset of the window; it becomes the active one.
  void AppendCommonDataset(const CommonDatasetEntry& dataset) override;
  void SetXAxisTitle(const std::string& title) override { w_.XTitle = title; }
  void ShowShiftMenus() override;
  void MarkAndRecompute() override;
  void ShowFull() override { ShowCommonFullRange(w_); }

 private:
  CommonWindowRecord& w_;
  CommonMenus* menus_;
};

}  // namespace telk::specbench
