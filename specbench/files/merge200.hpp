// Merging of two .200 spectra: the orders of the second file follow those of the first under the first file's
// header (NAXIS2 the sum), and their FDS files are joined the same way.
#pragma once

#include <filesystem>
#include <string>

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

// The five names of the merge window; an empty name is a box still showing its prompt.
struct Merge200Names {
  std::filesystem::path file1, fds1, file2, fds2, output;
};

// CheckFileIsGood200file - whether the last three characters of `path`, upper-cased, are `type` ("200" or "FDS");
// otherwise shows "ERROR: Selected File is not of valid type!" and empties `path`.
bool CheckFileIsGood200file(std::filesystem::path& path, const std::string& type, platform::Dialogs& dialogs);

// Merge200Files - the window's Merge command. Every name that is set is checked before anything is written: both
// spectra must be .200 files with readable headers and the same NAXIS1 ("File1 and File2 differ in NAXIS1 (2048,
// 1024); nothing was merged"), and each FDS name that is set must name an FDS file of exactly NAXIS1 x NAXIS2 x 4
// bytes of its own spectrum. The merged file and (when both FDS names are set) the merged FDS file, named as the
// output with its last three characters replaced by "fds", are each made whole and renamed into place. Messages go
// to `dialogs`; true when the merge was written (the window then closes).
bool Merge200Files(Merge200Names names, platform::Dialogs& dialogs);

}  // namespace telk::specbench
