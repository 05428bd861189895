// A dataset for the Common window's tests: header, points and X shift; FileName "<header>.txt", Saved.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "specbench/backend/common_records.hpp"

namespace telk::specbench::testing {

inline CommonDataset MakeDataset(const std::string& header, std::vector<double> x, std::vector<double> y,
                                 double shift = 0.0) {
  CommonDataset d;
  d.Header = header;
  d.FileName = header + ".txt";
  d.PointCount = static_cast<int32_t>(x.size());
  d.XData = std::move(x);
  d.YData = std::move(y);
  d.ShiftX = shift;
  d.Saved = true;
  return d;
}

// Puts `sets` into the window as its whole list, the first one active.
inline void SetDatasets(CommonWindowRecord& w, std::vector<CommonDataset> sets) {
  w.Datasets = std::move(sets);
  w.DatasetCount = static_cast<int16_t>(w.Datasets.size());
  w.ListCount = w.DatasetCount;
  w.ActiveDataset = 1;
}

}  // namespace telk::specbench::testing
