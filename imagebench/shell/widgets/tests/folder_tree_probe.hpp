// What the folder-tree tests of the shell's dialogs wait for and look at: the tree of a dialog, its folders listed
// (the model fills and sorts itself in the background), and whether a row is in view.
#pragma once

#include <functional>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QTreeView>

namespace telk::imagebench::testing {

// Runs the event loop until `done` holds or `ms` milliseconds have passed, then a few rounds more for the view to
// follow the model; whether `done` holds then.
inline bool spin_until(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  for (int k = 0; k < 10; ++k) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Whether the model has listed every folder above `index`, and `folder` holds `rows` rows.
inline bool listed_down_to(const QFileSystemModel& model, const QModelIndex& index, const std::string& folder,
                           int rows) {
  for (QModelIndex i = index.parent(); i.isValid(); i = i.parent())
    if (model.canFetchMore(i) || model.rowCount(i) == 0) return false;
  return model.rowCount(model.index(QString::fromStdString(folder))) == rows;
}

// Whether the row's line lies between the top and the bottom of the view. How far right its name begins is no
// matter here: a folder deep down the tree (the scratch folder's depth follows TMPDIR) is indented past the right
// edge of a narrow tree, whose row rectangle is then empty, wherever the view has put its line.
inline bool in_view(const QTreeView& tree, const QModelIndex& index) {
  const QRect row = tree.visualRect(index);
  return row.height() > 0 && row.bottom() >= 0 && row.top() < tree.viewport()->height();
}

// What a failed in_view shows: the row's rectangle and the view's size.
inline std::string where(const QTreeView& tree, const QModelIndex& index) {
  const QRect row = tree.visualRect(index);
  return "row at x " + std::to_string(row.x()) + ", y " + std::to_string(row.y()) + ", " +
         std::to_string(row.width()) + " x " + std::to_string(row.height()) + "; view " +
         std::to_string(tree.viewport()->width()) + " x " + std::to_string(tree.viewport()->height());
}

}  // namespace telk::imagebench::testing
