// The files that belong to an image, named after its path: mask, log, tilt map, tilt solution, IRAF aperture
// database and the scattered-light image. Names are cut at the last "." of the file name, never of a folder.
#pragma once

#include <string>
#include <string_view>

namespace telk::imagebench {

struct CompanionPaths {
  std::string file_name;       // "/obs/a.fits" -> "a.fits"
  std::string mask;            // "/obs/a.msk"
  std::string log;             // "/obs/a.log"
  std::string tilt_map;        // "/obs/a.tilt-map"
  std::string tilt_solution;   // "/obs/a.tilt-rez"
  std::string tilt_global;     // "/obs/a.tilt-glb", the fitted tilt surface
  std::string tilt_fds;        // "/obs/a.tilt-fds", that surface at every pixel of every order
  std::string aperture_database;  // "/obs/database/apa"; "[", ":", ",", "]", "*", blank and "/" of the stem -> "_"
};

CompanionPaths companion_paths(std::string_view image_path);

// The folder that holds the aperture databases of the image ("/obs/database").
std::string database_folder(std::string_view image_path);

// MakeSkyImageName: the scattered-light image of an image, the path (trimmed of blanks) cut at the last "." of
// its file name followed by "_sky.fits" ("/obs/a.b.fits" -> "/obs/a.b_sky.fits"; "/obs/raw" -> "/obs/raw_sky.fits").
std::string sky_image_name(std::string_view image_path);
// Returns whether that file exists; `sky_path` gets its name.
bool MakeSkyImageName(std::string_view image_path, std::string& sky_path);

}  // namespace telk::imagebench
