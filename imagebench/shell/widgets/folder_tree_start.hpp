// The folder trees of the load dialog and the file-group picker open on a start folder: the folder is made
// current with its parents expanded and kept in view while the model lists the folders above it in the
// background (each listing pushes it down), until the user scrolls, expands, collapses or picks a folder.
#pragma once

#include <QString>

class QFileSystemModel;
class QTreeView;

namespace telk::imagebench {

// Makes `folder` current in `tree` and follows it into view as described above. Nothing happens when the model
// has no such folder.
void OpenFolderTreeAt(QTreeView* tree, QFileSystemModel* model, const QString& folder);

}  // namespace telk::imagebench
