// File associations: which program the desktop opens a file type with. The spectrum workbench registers ".fits"
// for the launcher and ".TAB" for itself; the classic build registers ".200" and ".TAB" for itself.
//
// The freedesktop way stands in for the registry's classes:
//   - the extension names a MIME type: ".fits" the standard "image/fits"; every other extension gets a type of our
//     own, "application/x-telk-<extension in lower case>", declared in a package file
//     $XDG_DATA_HOME/mime/packages/telk-<extension>.xml (the MIME database is then rebuilt with update-mime-database);
//   - the type key ("TELK", "TELK30", "TELK20t") names a desktop entry $XDG_DATA_HOME/applications/<key>.desktop
//     that runs the program with the file as its argument;
//   - the default application of the MIME type, in [Default Applications] of $XDG_CONFIG_HOME/mimeapps.list, is
//     that desktop entry; other entries and lines of the file stay as they were.
// $XDG_DATA_HOME defaults to ~/.local/share, $XDG_CONFIG_HOME to ~/.config (also when set to a relative path).
// Removing an association removes only what these functions wrote: desktop entries of other programs and their
// places in mimeapps.list are never touched.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace telk::platform {

// The MIME type that stands for a file extension (with or without its "."; letter case ignored).
std::string mime_type_for_extension(std::string_view extension);

// Makes `program` the desktop's default for files with `extension`, under the type key `type_key`, whose desktop
// entry is named `description`. Fails (with a message) when a file cannot be written or the MIME database of a
// type of our own cannot be rebuilt.
Result associate(std::string_view extension, std::string_view type_key, std::string_view description,
                 const std::filesystem::path& program);

// Removes the association of `extension` when it is one of ours: its desktop entry, its place in mimeapps.list and,
// for a type of our own, its MIME package.
Result deassociate(std::string_view extension);

// True when the default application of `extension`'s type is the desktop entry of `type_key` (exact case).
bool is_associated(std::string_view extension, std::string_view type_key);

}  // namespace telk::platform
