// File-name rules of the suite (paths as texts with "/" between folders).
//
// - A path is absolute when it starts with "/". The case of a path is never changed.
// - The extension is what follows the last "." of the file name (the part after the last "/"), never a "." of a
//   folder; a name whose only "." is its first character (".hidden") has no extension.
// - Extensions and wildcard patterns compare without regard to case (ASCII letters).
// - Names built from header values have "/" and control characters replaced and can never lead outside the
//   target folder.
#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace telk {

// The file name: the text after the last "/" ("/data/n1/a.fits" -> "a.fits").
std::string file_name(std::string_view path);
// The folder part without the trailing "/" ("/data/n1/a.fits" -> "/data/n1", "a.fits" -> "", "/a" -> "/").
std::string folder_of(std::string_view path);
// folder + "/" + name (no doubled "/"; an empty folder gives the name alone).
std::string join_path(std::string_view folder, std::string_view name);
bool is_absolute_path(std::string_view path);

// The extension without its "." ("/d.x/a.Fits" -> "Fits", "/d.x/a" -> "").
std::string extension(std::string_view path);
// The path cut before the last "." of the file name ("/d.x/a.b.fits" -> "/d.x/a.b", "/d.x/a" -> "/d.x/a").
std::string stem(std::string_view path);
// The file name cut before its last "." ("/d.x/a.b.fits" -> "a.b").
std::string name_stem(std::string_view path);
// The extension replaced (or added): ("a.fits", "msk") and ("a.fits", ".msk") -> "a.msk"; ("a", "msk") -> "a.msk".
// An empty `ext` removes the extension and its ".".
std::string replace_extension(std::string_view path, std::string_view ext);
// A suffix before the extension: ("a.fits", "_sky") -> "a_sky.fits"; ("d.x/a", "_sky") -> "d.x/a_sky".
std::string append_suffix_before_extension(std::string_view path, std::string_view suffix);
// True when the path's extension equals `ext` (with or without its leading ".") regardless of case.
bool extension_equals(std::string_view path, std::string_view ext);

// The stem of an image's IRAF aperture database name: the file name cut before its last "." with "[", ":", ",",
// "]", "*", blank, "/" and control characters replaced by "_" ("/obs/M31 [a].fits" -> "M31__a_"); the database
// is "database/ap" followed by it, beside the image.
std::string aperture_database_stem(std::string_view image_path);

// CutAtNull - the text before its first NUL character (the empty text when the NUL comes first, the whole text
// when it holds none): names and texts that come from fixed-size buffers.
std::string CutAtNull(std::string_view text);

// ASCII case-insensitive equality.
bool equals_ignore_case(std::string_view a, std::string_view b);

// Wildcard match of a file name, regardless of case: "*" any run of characters (also none), "?" exactly one
// character. As on the original platform, the pattern "*.*" also matches names without a ".".
bool wildcard_match(std::string_view pattern, std::string_view name);

// A file name built from a header value (OBJECT, DATE-OBS): "/" and control characters (below 32, and 127)
// become "_". Refused (failure) when the result is empty, "." or "..", so that the name always stays inside
// the target folder.
ResultOf<std::string> safe_name_from_header(std::string_view text);

}  // namespace telk
