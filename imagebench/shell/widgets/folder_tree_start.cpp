// Opening a folder tree on its start folder: see folder_tree_start.hpp.
#include "imagebench/shell/widgets/folder_tree_start.hpp"

#include <memory>

#include <QFileSystemModel>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>

namespace telk::imagebench {

void OpenFolderTreeAt(QTreeView* tree, QFileSystemModel* model, const QString& folder) {
  const QModelIndex start = model->index(folder);
  if (!start.isValid()) return;
  for (QModelIndex i = start.parent(); i.isValid(); i = i.parent()) tree->expand(i);
  tree->setCurrentIndex(start);
  tree->scrollTo(start, QAbstractItemView::PositionAtCenter);
  // The listing and the sorting of a folder's rows come in separate steps of the event loop: the view is moved
  // once the step that changed the rows is over.
  const QString path = model->filePath(start);
  auto following = std::make_shared<bool>(true);
  auto follow = [tree, model, path, following] {
    if (!*following) return;
    QTimer::singleShot(0, tree, [tree, model, path, following] {
      if (*following) tree->scrollTo(model->index(path), QAbstractItemView::PositionAtCenter);
    });
  };
  QObject::connect(model, &QFileSystemModel::directoryLoaded, tree, follow);
  QObject::connect(model, &QAbstractItemModel::rowsInserted, tree, follow);
  QObject::connect(model, &QAbstractItemModel::layoutChanged, tree, follow);
  auto stop = [following] { *following = false; };
  QObject::connect(tree, &QTreeView::expanded, tree, stop);
  QObject::connect(tree, &QTreeView::collapsed, tree, stop);
  QObject::connect(tree->verticalScrollBar(), &QScrollBar::actionTriggered, tree, stop);
  QObject::connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, tree, stop);
}

}  // namespace telk::imagebench
