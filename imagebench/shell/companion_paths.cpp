/*
 * Derives the names of an image's companion files from its path. Most swap the extension beside
 * the image, while the aperture database goes into a subfolder. Only MakeSkyImageName looks at the
 * disk.
 */
#include "imagebench/shell/companion_paths.hpp"

#include "imagebench/extraction/background_files.hpp"
#include "common/file_names.hpp"
#include "platform/files.hpp"

namespace telk::imagebench {

std::string database_folder(std::string_view image_path) { return join_path(folder_of(image_path), "database"); }

CompanionPaths companion_paths(std::string_view image_path) {
  CompanionPaths c;
  c.file_name = file_name(image_path);
  c.mask = replace_extension(image_path, "msk");
  c.log = replace_extension(image_path, "log");
  c.tilt_map = replace_extension(image_path, "tilt-map");
  c.tilt_solution = replace_extension(image_path, "tilt-rez");
  c.tilt_global = replace_extension(image_path, "tilt-glb");
  c.tilt_fds = replace_extension(image_path, "tilt-fds");
  // The prefix joins the cleaned stem, so "/obs/a[1].fits" gives "/obs/database/apa_1_".
  c.aperture_database = join_path(database_folder(image_path), "ap" + aperture_database_stem(image_path));
  return c;
}

std::string sky_image_name(std::string_view image_path) { return extraction::BackgroundImagePath(image_path); }

bool MakeSkyImageName(std::string_view image_path, std::string& sky_path) {
  // Set before the test, so the caller has the name even when the result is false.
  sky_path = sky_image_name(image_path);
  return platform::file_exists(sky_path);
}

}  // namespace telk::imagebench
