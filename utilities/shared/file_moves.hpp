// Folders named after header values, and moving files into them, for Stashup and Foldrun.
#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/spectrum_pair.hpp"

namespace telk::utilities {

// The characters of `text` that may stand in a folder name: letters A-Z and a-z, digits, ".", "_", "+" and "-";
// everything else is dropped ("HD 1234" gives HD1234, "CD#3" gives CD3), and a leading "." or "-" becomes "_"
// ("..EVIL" gives _.EVIL, "-RF" gives _RF). The empty text when nothing is left: a folder built from a header value
// never leads outside the current folder, is never hidden and never reads as an option.
std::string folder_name_from_value(std::string_view text);

// Moves the file `name` of the current folder to `folder`/`target` (`folder` empty: renames it in the current
// folder), creating the folder when it does not exist. An existing target is never replaced, and a folder that is a
// symbolic link is never entered: the move is refused and the message says so. A folder on another file system
// gets a whole copy under a hidden name beside the target (".<target>.telk-move"), renamed to the target when
// complete; the original is removed last. A kill leaves no partial file under the target's name, and the next move
// of the file ends a move that was cut short after its copy was in place (the original's record,
// ".<target>.telk-move-of", names both) instead of refusing the target as existing.
// `held` is the mover's PairRewrite of the current folder's pairs, taken before it listed the files it moves and
// kept to its last move (a move without it does not compile; one not held moves nothing and says its problem).
Result move_into_folder(const PairRewrite& held, const std::string& name, const std::string& folder,
                        const std::string& target);

}  // namespace telk::utilities
