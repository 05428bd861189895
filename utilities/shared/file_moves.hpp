// Folders named after header values, and moving files into them, for Stashup and Foldrun.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// The folders a mover changes, held as one transaction: the current folder and every folder it moves files into.
struct MoverFolders {
  std::unique_ptr<PairRewrite> held;  // null when refused
  std::string problem;                // why not held (names the folder, or says that the files kept changing)
  explicit operator bool() const { return held && *held; }
};

// Holds the current folder and the folders that `plan` says the files go into, and lists what is moved under that
// hold: `plan` lists the files and reads what decides their moves, and returns the folders they go into (names
// relative to the current folder). It runs under the current folder's pairs first; when it names folders not held,
// those are made where missing (a folder is locked only when it is there) and every folder is taken anew as one
// object, in the one lock order of all transactions (two movers whose folders cross wait for each other rather
// than each holding one), and `plan` runs again under them: what it listed last is what the caller moves. A
// folder that is a symbolic link, or that cannot be made, is not held (a move into it is refused by name). Refused
// (problem) when a folder stays busy, or the files kept changing for three rounds; folders made for a run that is
// refused are removed again when they are still empty.
MoverFolders hold_mover_folders(const std::function<std::vector<std::string>()>& plan);

}  // namespace telk::utilities
