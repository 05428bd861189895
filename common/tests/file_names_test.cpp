// File-name rules: extensions of the file name only, suffixes, case-insensitive comparisons, wildcards and
// names built from header values.
#include "common/file_names.hpp"

#include <gtest/gtest.h>

namespace telk {
namespace {

// One row of the path table: an input path and what the naming functions must return for it.
// Extensions are listed without their dot and in the case of the input.
struct NameCase {
  const char* path;
  const char* extension;
  // The path without its extension and that extension's dot, folder kept; name_stem is the same
  // with the folder dropped too.
  const char* stem;
  const char* name_stem;
  const char* msk;     // replace_extension(path, "msk")
  const char* sky;     // append_suffix_before_extension(path, "_sky")
};

// The row "/d/a." holds the finest distinction: its extension is empty, yet the final dot still
// counts as the separator. So the stem drops it, a new extension gives "/d/a.msk", and a suffix
// goes before it as "/d/a_sky.".
const NameCase kNameCases[] = {
    {"/data/n1/a.fits", "fits", "/data/n1/a", "a", "/data/n1/a.msk", "/data/n1/a_sky.fits"},
    {"a.fits", "fits", "a", "a", "a.msk", "a_sky.fits"},
    // a "." in a folder name is never the extension
    {"/data/night.2/a", "", "/data/night.2/a", "a", "/data/night.2/a.msk", "/data/night.2/a_sky"},
    {"/data/night.2/img.001.FITS", "FITS", "/data/night.2/img.001", "img.001", "/data/night.2/img.001.msk",
     "/data/night.2/img.001_sky.FITS"},
    {"rel.d/sub.e/x.y.z", "z", "rel.d/sub.e/x.y", "x.y", "rel.d/sub.e/x.y.msk", "rel.d/sub.e/x.y_sky.z"},
    // a leading "." of the file name is not an extension
    {"/home/u/.hidden", "", "/home/u/.hidden", ".hidden", "/home/u/.hidden.msk", "/home/u/.hidden_sky"},
    {"/d/a.", "", "/d/a", "a", "/d/a.msk", "/d/a_sky."},
    // the case of the path is kept
    {"/Data/Star.Fit", "Fit", "/Data/Star", "Star", "/Data/Star.msk", "/Data/Star_sky.Fit"},
};

class NameTable : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameTable, ExtensionStemAndDerivedNames) {
  const NameCase& c = GetParam();
  EXPECT_EQ(extension(c.path), c.extension);
  EXPECT_EQ(stem(c.path), c.stem);
  EXPECT_EQ(name_stem(c.path), c.name_stem);
  EXPECT_EQ(replace_extension(c.path, "msk"), c.msk);
  // A leading dot in the new extension is optional and must not be doubled.
  EXPECT_EQ(replace_extension(c.path, ".msk"), c.msk);
  EXPECT_EQ(append_suffix_before_extension(c.path, "_sky"), c.sky);
}

INSTANTIATE_TEST_SUITE_P(Paths, NameTable, ::testing::ValuesIn(kNameCases));

TEST(FileNames, WorkFileNames) {
  EXPECT_EQ(replace_extension("/obs/n1/f001.fits", "tilt-map"), "/obs/n1/f001.tilt-map");
  EXPECT_EQ(append_suffix_before_extension("/obs/n1/f001.fits", "_bckg"), "/obs/n1/f001_bckg.fits");
  // An empty extension takes the dot away as well, leaving no "f001.".
  EXPECT_EQ(replace_extension("/obs/n1/f001.fits", ""), "/obs/n1/f001");
  // Built in steps: the folder "/obs/n1", then "/obs/n1/database", then "ap" joined to the bare
  // stem "f001".
  EXPECT_EQ(join_path(join_path(folder_of("/obs/n1/f001.fits"), "database"), "ap" + name_stem("/obs/n1/f001.fits")),
            "/obs/n1/database/apf001");
}

TEST(FileNames, FoldersAndJoins) {
  EXPECT_EQ(file_name("/data/n1/a.fits"), "a.fits");
  EXPECT_EQ(file_name("a.fits"), "a.fits");
  EXPECT_EQ(file_name("/data/n1/"), "");
  EXPECT_EQ(folder_of("/data/n1/a.fits"), "/data/n1");
  EXPECT_EQ(folder_of("a.fits"), "");
  // A file in the root keeps "/" as its folder, which tells it apart from a bare name, whose
  // folder is empty.
  EXPECT_EQ(folder_of("/a.fits"), "/");
  EXPECT_EQ(join_path("/data", "a.fits"), "/data/a.fits");
  EXPECT_EQ(join_path("/data/", "a.fits"), "/data/a.fits");
  EXPECT_EQ(join_path("/", "a.fits"), "/a.fits");
  // An empty folder adds no slash; otherwise a relative name split and joined again would turn
  // into one in the root.
  EXPECT_EQ(join_path("", "a.fits"), "a.fits");
  EXPECT_TRUE(is_absolute_path("/data"));
  EXPECT_FALSE(is_absolute_path("data/x"));
  EXPECT_FALSE(is_absolute_path(""));
}

TEST(FileNames, ExtensionsCompareWithoutCase) {
  EXPECT_TRUE(extension_equals("/d/a.FITS", "fits"));
  EXPECT_TRUE(extension_equals("/d/a.fits", ".Fits"));
  EXPECT_TRUE(extension_equals("/d/a.Tab", "TAB"));
  EXPECT_FALSE(extension_equals("/d/a.fits", "fit"));
  // Only the part after the last dot counts, here "old".
  EXPECT_FALSE(extension_equals("/d/a.fits.old", "fits"));
  EXPECT_FALSE(extension_equals("/d.fits/a", "fits"));
  // An empty wanted extension matches a file name that has none, whatever dots its folder holds.
  EXPECT_TRUE(extension_equals("/d.fits/a", ""));
  EXPECT_TRUE(equals_ignore_case("TELK-RA", "telk-ra"));
  EXPECT_FALSE(equals_ignore_case("UT", "UT-TIME"));
}

struct WildCase {
  const char* pattern;
  const char* name;
  bool match;
};

// A pattern must cover the whole name. "*ab" on "aab" needs a retry: the star first takes nothing,
// "b" then fails against the second "a", and the star must grow by one character. "*.*" also
// accepts a name without a dot, and square brackets stand for themselves.
const WildCase kWildCases[] = {
    {"*.fits", "a.fits", true},
    {"*.fits", "A.FITS", true},
    {"*.FITS", "a.fits", true},
    {"*.fits", "a.fits.old", false},
    {"*.fits", ".fits", true},
    {"f00?.fits", "f001.fits", true},
    {"f00?.fits", "f0012.fits", false},
    {"f00?.fits", "f00.fits", false},
    {"*", "anything", true},
    {"*", "", true},
    {"*.*", "README", true},
    {"*.*", "a.b", true},
    {"a*b*c", "aXXbYYc", true},
    {"a*b*c", "aXXbYY", false},
    {"*ab", "aab", true},
    {"**a", "ba", true},
    {"?", "", false},
    {"", "", true},
    {"", "a", false},
    {"obj_*_[1].fits", "obj_x_[1].fits", true},
};

class WildcardTable : public ::testing::TestWithParam<WildCase> {};

TEST_P(WildcardTable, Matches) {
  const WildCase& c = GetParam();
  EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

INSTANTIATE_TEST_SUITE_P(Patterns, WildcardTable, ::testing::ValuesIn(kWildCases));

TEST(FileNames, SafeNamesFromHeaderValues) {
  // A refused value is never dereferenced: the placeholder comes back instead, so the comparison
  // fails too and the test goes on.
  auto ok = [](const char* text) {
    auto r = safe_name_from_header(text);
    EXPECT_TRUE(r.ok()) << text;
    return r.ok() ? *r : std::string("<failed>");
  };
  EXPECT_EQ(ok("HD 12345"), "HD 12345");
  // Slashes become underscores while dots stay, so the result is a single file name that cannot
  // lead into another folder.
  EXPECT_EQ(ok("../../etc/passwd"), ".._.._etc_passwd");
  EXPECT_EQ(ok("a/b"), "a_b");
  EXPECT_EQ(ok("2026-12-13T01:02:03"), "2026-12-13T01:02:03");
  // Tab, newline and the delete character (0x7f) are replaced one for one, so the length is kept.
  EXPECT_EQ(ok(std::string("x\ty\nz\x7f").c_str()), "x_y_z_");
  EXPECT_EQ(ok("..."), "...");
  EXPECT_EQ(ok("/"), "_");
  // An empty value names no file, and "." and ".." name folders; these are refused with a message,
  // while "..." above is an ordinary name.
  for (const char* bad : {"", ".", ".."}) {
    auto r = safe_name_from_header(bad);
    EXPECT_FALSE(r.ok()) << bad;
    EXPECT_FALSE(r.message().empty());
  }
}

}  // namespace
}  // namespace telk
