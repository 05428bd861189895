// Every writer of a spectrum's or an FDS file's bytes, and the mover of such files, takes the held transaction of
// the pair (PairRewrite): a call without it does not compile. Each writer is asked both ways at compile time, so
// that the check cannot pass because the call is wrong for another reason.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fits_keyword_writer.hpp"
#include "common/header_edit_model.hpp"
#include "common/multispec_wcs.hpp"
#include "common/spectrum_pair.hpp"
#include "platform/files.hpp"
#include "specbench/common_window/dataset_fits_export.hpp"
#include "tools/testsupport/pair_held_elsewhere.hpp"
#include "specbench/files/file200.hpp"
#include "specbench/files/fits_header_access.hpp"
#include "specbench/files/image_transform.hpp"
#include "specbench/files/save_fits_or_200.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/wavelength_writer.hpp"
#include "specbench/window/order_saving.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace fs = std::filesystem;
using Held = const PairRewrite&;
using Path = const fs::path&;
using Show = const fits::MessageSink&;
using Write = const std::function<Result(const fs::path&)>&;

// Whether a call of each writer with these arguments compiles.
template <typename... A>
concept keyword_writer = requires(A&&... a) { fits::write_keyword(std::forward<A>(a)...); };
template <typename... A>
concept pair_writer = requires(A&&... a) { replace_spectrum_and_fds(std::forward<A>(a)...); };
template <typename... A>
concept set_keyword = requires(A&&... a) { SetFitsKeyword(std::forward<A>(a)...); };
template <typename... A>
concept set_spectrum_keyword = requires(A&&... a) { SetSpectrumFitsKeyword(std::forward<A>(a)...); };
template <typename... A>
concept order_writer = requires(A&&... a) { WriteSpectrumOrder(std::forward<A>(a)...); };
template <typename... A>
concept flux_writer = requires(A&&... a) { WriteSpectrumFlux(std::forward<A>(a)...); };
template <typename... A>
concept converter = requires(A&&... a) { ConvertFits32ToFloat(std::forward<A>(a)...); };
template <typename... A>
concept scale_writer = requires(A&&... a) { SaveWavelengthScale(std::forward<A>(a)...); };
template <typename... A>
concept solution_writer = requires(A&&... a) { StoreWavelengthSolutionWithCards(std::forward<A>(a)...); };
template <typename... A>
concept fds_writer = requires(A&&... a) { WriteFdsFile(std::forward<A>(a)...); };
template <typename... A>
concept file200_writer = requires(A&&... a) { Write200File(std::forward<A>(a)...); };
template <typename... A>
concept pair200_writer = requires(A&&... a) { Write200WithFds(std::forward<A>(a)...); };
template <typename... A>
concept fits_copy_writer = requires(A&&... a) { WriteFitsCopy(std::forward<A>(a)...); };
template <typename... A>
concept ascii_writer = requires(A&&... a) { WriteFitsOr200(std::forward<A>(a)...); };
template <typename... A>
concept export_writer = requires(A&&... a) { WriteDatasetFitsFile(std::forward<A>(a)...); };
template <typename... A>
concept linear_cards_writer = requires(A&&... a) { AddLinearScaleCards(std::forward<A>(a)...); };
template <typename... A>
concept naxis3_mender = requires(A&&... a) { ClearNaxis3Field(std::forward<A>(a)...); };
template <typename... A>
concept multispec_scale_writer = requires(A&&... a) { fits::WriteMultispecScale(std::forward<A>(a)...); };
template <typename... A>
concept multispec_fds_writer = requires(A&&... a) { fits::WriteMultispecFdsReference(std::forward<A>(a)...); };
template <typename... A>
concept multispec_wcs_writer = requires(A&&... a) { fits::WriteMultispecWcs(std::forward<A>(a)...); };
template <typename... A>
concept header_compactor = requires(A&&... a) { fits::CompactFitsHeader(std::forward<A>(a)...); };
template <typename... A>
concept wat2_writer = requires(A&&... a) { fits::WriteWat2Cards(std::forward<A>(a)...); };
template <typename... A>
concept mover = requires(A&&... a) { platform::move_file(std::forward<A>(a)...); };
template <typename... A>
concept copier = requires(A&&... a) { platform::copy_file_to(std::forward<A>(a)...); };
template <typename... A>
concept renamer = requires(A&&... a) { platform::rename_file(std::forward<A>(a)...); };
template <typename... A>
concept empty_fds_remover = requires(A&&... a) { CheckFDS(std::forward<A>(a)...); };
template <typename... A>
concept header_editor_write = requires(HeaderEditModel& m, A&&... a) { m.write_rows(std::forward<A>(a)...); };

using Bytes = const std::vector<int32_t>&;
using Slots = SpectrumSlots&;
using Cards = const std::vector<fits::ScaleCard>&;

static_assert(keyword_writer<Held, Path, std::string_view, std::string_view, bool>);
static_assert(!keyword_writer<Path, std::string_view, std::string_view, bool>);
static_assert(pair_writer<Held, Path, Path, std::string_view, Write>);
static_assert(!pair_writer<Path, Path, std::string_view, Write>);
static_assert(set_keyword<Held, uint8_t&, const std::string&, const std::string&, int16_t, Path, int32_t&>);
static_assert(!set_keyword<uint8_t&, const std::string&, const std::string&, int16_t, Path, int32_t&>);
static_assert(set_spectrum_keyword<Held, uint8_t&, Slots, int16_t, const std::string&, const std::string&, int16_t>);
static_assert(!set_spectrum_keyword<uint8_t&, Slots, int16_t, const std::string&, const std::string&, int16_t>);
static_assert(order_writer<Held, Path, Slots, int16_t, int16_t, int32_t, Show>);
static_assert(!order_writer<Path, Slots, int16_t, int16_t, int32_t, Show>);
static_assert(flux_writer<Held, Path, Slots, int16_t, int16_t, int32_t, Show>);
static_assert(!flux_writer<Path, Slots, int16_t, int16_t, int32_t, Show>);
static_assert(converter<Held, Path, Slots, int16_t, Show>);
static_assert(!converter<Path, Slots, int16_t, Show>);
static_assert(scale_writer<Held, Slots, int16_t, Show>);
static_assert(!scale_writer<Slots, int16_t, Show>);
// The solution writer asks its questions before it takes the pair: it takes the version read (or the path of a
// copy), and no form of it is given a transaction already held.
static_assert(solution_writer<PairVersion&, Slots, int16_t, platform::Dialogs&, Cards>);
static_assert(!solution_writer<Held, Slots, int16_t, Path, platform::Dialogs&, Cards>);
static_assert(fds_writer<Held, Path, Slots, int16_t, Show>);
static_assert(!fds_writer<Path, Slots, int16_t, Show>);
static_assert(fds_writer<Held, Path, Bytes>);
static_assert(!fds_writer<Path, Bytes>);
static_assert(file200_writer<Held, Path, const std::string&, Bytes>);
static_assert(!file200_writer<Path, const std::string&, Bytes>);
static_assert(pair200_writer<Held, Path, const std::string&, Bytes, Path, Bytes>);
static_assert(!pair200_writer<Path, const std::string&, Bytes, Path, Bytes>);
static_assert(fits_copy_writer<Held, SpectrumRecord&, Path>);
static_assert(!fits_copy_writer<SpectrumRecord&, Path>);
static_assert(ascii_writer<Held, const std::vector<AsciiOrderFile>&, const std::string&, const BinaryOutput&>);
static_assert(!ascii_writer<const std::vector<AsciiOrderFile>&, const std::string&, const BinaryOutput&>);
static_assert(export_writer<Held, Path, const CommonDataset&, const std::tm&>);
static_assert(!export_writer<Path, const CommonDataset&, const std::tm&>);
static_assert(linear_cards_writer<Held, Path, double, float>);
static_assert(!linear_cards_writer<Path, double, float>);
static_assert(naxis3_mender<Held, Path>);
static_assert(!naxis3_mender<Path>);
using Int32 = int32_t&;
using Int16 = int16_t&;
using Text = const std::string&;
using Clock = const fits::LocalTimeSource&;
static_assert(multispec_scale_writer<Held, Path, Int32, Int32, Int16, Text, Show, Clock>);
static_assert(!multispec_scale_writer<Path, Int32, Int32, Int16, Text, Show, Clock>);
static_assert(!multispec_scale_writer<Path, Int32, Int32, Int16, Text>);
static_assert(multispec_fds_writer<Held, Path, Int32, Int32, Int16, Text, Cards, Show, Clock>);
static_assert(!multispec_fds_writer<Path, Int32, Int32, Int16, Text, Cards, Show, Clock>);
static_assert(!multispec_fds_writer<Path, Int32, Int32, Int16, Text>);
static_assert(multispec_wcs_writer<Held, Path, Int32, Int32, Int16, Show, Clock>);
static_assert(!multispec_wcs_writer<Path, Int32, Int32, Int16, Show, Clock>);
static_assert(!multispec_wcs_writer<Path, Int32, Int32, Int16>);
static_assert(header_compactor<Held, Path, Int32, Int32, Int16, bool, Show>);
static_assert(!header_compactor<Path, Int32, Int32, Int16, bool, Show>);
static_assert(wat2_writer<Held, bool&, Path, Int32, Text, Show>);
static_assert(!wat2_writer<bool&, Path, Int32, Text, Show>);
// The move of a spectrum (Foldrun, Stashup, the Common window's mark-bad move) runs under the held folders too.
static_assert(mover<Held, Path, Path, platform::IfExists>);
static_assert(mover<Held, Path, Path>);
static_assert(!mover<Path, Path, platform::IfExists>);
static_assert(!mover<Path, Path>);
// So does a copy onto a spectrum (the Common window's concatenation of one row, the loader's ".old" copy); the
// copy without the pair (settings files) refuses spectrum and FDS targets when it runs.
static_assert(copier<Held, Path, Path, platform::IfExists>);
static_assert(copier<Held, Path, Path>);
static_assert(!copier<Path, Path, platform::IfExists>);
static_assert(!copier<Path, Path>);
// And a rename of one (Nimblet, the console tools' renamer); the rename without the pair refuses spectra.
static_assert(renamer<Held, Path, Path>);
static_assert(!renamer<Path, Path>);
// The check of a .200 file's FDS file, which deletes an empty one.
static_assert(empty_fds_remover<Held, int32_t, int32_t, Path>);
static_assert(!empty_fds_remover<int32_t, int32_t, Path>);
// The header editor's rewrite of a file (Apply&Exit of both workbenches, a spectrum's header among them).
static_assert(header_editor_write<Held, HeaderEditPrompts&, const HeaderEditWrite&>);
static_assert(header_editor_write<Held, HeaderEditPrompts&>);
static_assert(!header_editor_write<HeaderEditPrompts&, const HeaderEditWrite&>);
static_assert(!header_editor_write<HeaderEditPrompts&>);

// A transaction that is not held (another program holds the folder) writes nothing through the keyword writer:
// the file keeps its bytes and the failure is the transaction's problem, naming the file.
TEST(WritersNeedThePair, AWriteUnderATransactionNotHeldChangesNothing) {
  telk::testing::ScratchDir dir;
  const fs::path spectrum = dir / "a.fits";
  const std::string bytes = telk::testing::float_image(4, 2, [](int p, int k) { return static_cast<float>(p + k); });
  telk::testing::write_file(spectrum, bytes);
  // Another process holds the pair until the block ends.
  {
    const telk::testing::PairHeldElsewhere elsewhere(spectrum);
    const PairRewrite held = elsewhere.taken_here();
    EXPECT_FALSE(held);
    const fits::KeywordWriteResult r = fits::write_keyword(held, spectrum, "OBJECT", "x", true);
    EXPECT_EQ(r.status, fits::KeywordWriteStatus::IoError);
    EXPECT_NE(r.message.find(spectrum.string()), std::string::npos) << r.message;
    uint8_t status = 1;
    int32_t length = 0;
    SetFitsKeyword(held, status, "OBJECT", "x", 1, spectrum, length);
    EXPECT_EQ(status, 0);
    // The multispec writers write nothing either, and say the transaction's problem.
    std::vector<std::string> shown;
    const fits::MessageSink show = [&](std::string_view t) { shown.emplace_back(t); };
    int32_t header = 0, pixels = 0;
    int16_t orders = 0;
    EXPECT_FALSE(fits::WriteMultispecScale(held, spectrum, header, pixels, orders, "wtype=multispec", show));
    EXPECT_FALSE(fits::WriteMultispecFdsReference(held, spectrum, header, pixels, orders, "a.fds", {}, show));
    EXPECT_FALSE(fits::WriteMultispecWcs(held, spectrum, header, pixels, orders, show));
    EXPECT_FALSE(fits::CompactFitsHeader(held, spectrum, header, pixels, orders, true, show));
    bool ok = true;
    header = 2880;
    fits::WriteWat2Cards(held, ok, spectrum, header, "wtype=multispec", show);
    EXPECT_FALSE(ok);
    ASSERT_EQ(shown.size(), 5u);
    for (const std::string& text : shown) EXPECT_EQ(text, held.problem());
    // Nor does the mover move the spectrum away.
    EXPECT_EQ(platform::move_file(held, spectrum, dir / "b.fits"), std::errc::device_or_resource_busy);
    EXPECT_FALSE(fs::exists(dir / "b.fits"));
    // Nor does a copy replace it.
    telk::testing::write_file(dir / "c.fits", "other");
    EXPECT_EQ(platform::copy_file_to(held, dir / "c.fits", spectrum, platform::IfExists::replace),
              std::errc::device_or_resource_busy);
    // Nor does a rename take it away.
    EXPECT_EQ(platform::rename_file(held, spectrum, dir / "d.fits"), std::errc::device_or_resource_busy);
    EXPECT_FALSE(fs::exists(dir / "d.fits"));
  }
  EXPECT_EQ(telk::testing::read_file(spectrum), bytes);
}

// Every entry of a folder with its bytes.
std::map<std::string, std::string> files_in(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    files[e.path().filename().string()] = telk::testing::read_file(e.path());
  return files;
}

// The writers that take the transaction and the file apart: given another file's transaction each refuses, naming
// its file, and the folder keeps every byte (the other pair's files too); given the file's own it writes.
TEST(WritersNeedThePair, AnotherFilesTransactionIsRefusedByName) {
  AsciiOrderFile order;
  order.path = "order.txt";
  for (int i = 0; i < 12; ++i) {
    order.x.push_back(5000.0 + 0.5 * i);
    order.y.push_back(100.0 + i);
  }
  struct Case {
    const char* name;
    const char* file;  // the file written (its own transaction is PairRewrite(file, its FDS name))
    std::function<Result(const PairRewrite&, const fs::path& dir)> write;
  };
  const std::vector<Case> cases = {
      {"the empty FDS file's removal", "s.200",
       [](const PairRewrite& held, const fs::path& d) {
         // It says nothing: whether the empty file went is its answer.
         if (CheckFDS(held, 2048, 40, d / "s.fds")) return Result::failure("an empty FDS file taken for whole");
         return fs::exists(d / "s.fds") ? Result::failure((d / "s.200").string() + " not changed: s.fds stays")
                                        : Result::success();
       }},
      {"the FITS file of ASCII orders", "t.fits",
       [&](const PairRewrite& held, const fs::path& d) {
         return WriteFitsOr200(held, {order}, "star", BinaryOutput{d / "t.fits", true, {}});
       }},
      {"the .200 file of ASCII orders", "t.200",
       [&](const PairRewrite& held, const fs::path& d) {
         return WriteFitsOr200(held, {order}, "star", BinaryOutput{d / "t.200", false, d / "t.fds"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    telk::testing::ScratchDir dir;
    telk::testing::write_file(dir / "s.fds", "");
    telk::testing::write_file(dir / "t.fits", "an older file");
    telk::testing::write_file(dir / "other.fits", telk::testing::float_image(4, 2, [](int p, int) { return 1.0f * p; }));
    telk::testing::write_file(dir / "other.fds", "wavelengths");
    const std::map<std::string, std::string> before = files_in(dir.path());
    const fs::path file = dir / c.file;
    {
      const PairRewrite other(dir / "other.fits");
      ASSERT_TRUE(other) << other.problem();
      const Result r = c.write(other, dir.path());
      EXPECT_FALSE(r);
      EXPECT_TRUE(r.message().starts_with(file.string() + " not changed: ")) << r.message();
    }
    EXPECT_EQ(files_in(dir.path()), before);
    {
      const PairRewrite own(file, fds_name_for(file));
      ASSERT_TRUE(own) << own.problem();
      const Result r = c.write(own, dir.path());
      EXPECT_TRUE(r) << r.message();
    }
    EXPECT_NE(files_in(dir.path()), before);
    EXPECT_EQ(telk::testing::read_file(dir / "other.fds"), "wavelengths");
  }
}

}  // namespace
}  // namespace telk::specbench
