// Temporary files beside a target: the names the suite's writers give them, and the removal of those that a
// killed program left behind.
#pragma once

#include <filesystem>
#include <string_view>

namespace telk {

// The name of a new temporary file beside `target` (in its folder): "." + name + ".telk-" + kind + "-<pid>-<n>",
// with `kind` "tmp" (the atomic writer) or "part" (files built piece by piece and renamed over their target).
// Before the first name in a folder, the temporaries of these two kinds that a killed program of the suite left
// there are removed: regular files of the caller's own user whose named process is gone.
std::filesystem::path temporary_path_beside(const std::filesystem::path& target, std::string_view kind);

// Whether `path` names a temporary of temporary_path_beside that this process made (its pid in the name): the
// writer's own file under construction, which becomes a spectrum or an FDS file only when it is put in place.
bool is_own_temporary(const std::filesystem::path& path);

// Removes from `folder` the stale temporaries described above (temporary_path_beside does it once per folder and
// process; this call always scans). Returns how many were removed.
int remove_stale_temporaries(const std::filesystem::path& folder);

}  // namespace telk
