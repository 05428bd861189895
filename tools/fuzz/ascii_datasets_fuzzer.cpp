// The Common window's dataset files on any bytes: two-column ASCII datasets (by the line-by-line reader and by the
// library's), TAB and VAP tables and INF lists. A dataset read has as many X as Y values as its point count; what
// is read writes as a WIWI file that reads back to at most its points (9 significant digits may make two X equal)
// and from there to the same file when written again; a table fills datasets whose counts agree; an INF list fills
// the window's list of datasets or is refused.
// Input: a kind byte (0 ASCII dataset, 1 TAB, 2 VAP, 3 INF), a flag byte (bit 0 the line-by-line reader, bit 1 a
// name ending in "ADP"), a header-rows byte, an X-column and a Y-column byte, then the file.
#include <cstdint>
#include <string>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/ascii_datasets.hpp"
#include "specbench/backend/common_records.hpp"
#include "specbench/common_window/inf_file.hpp"
#include "specbench/common_window/tab_files.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "tools/fuzz/fuzz_support.hpp"

using namespace telk;
using namespace telk::specbench;

namespace {

bool counts_agree(const CommonWindowRecord& w) {
  if (w.DatasetCount < 0 || static_cast<size_t>(w.DatasetCount) > w.Datasets.size()) return false;
  for (int i = 1; i <= w.DatasetCount; ++i) {
    const CommonDataset& d = w.dataset(i);
    if (d.XData.size() < static_cast<size_t>(d.PointCount) || d.YData.size() < static_cast<size_t>(d.PointCount))
      return false;
  }
  return true;
}

// Dataset 1 of a fresh window read from `path` as a two-column file.
CommonWindowRecord read_dataset(const std::filesystem::path& path, int16_t header_rows, int16_t x, int16_t y,
                                DatasetFileContext& ctx) {
  CommonWindowRecord w;
  CommonDataset d;
  d.FileName = path.string();
  d.HeaderRows = header_rows;
  d.XColumn = x;
  d.YColumn = y;
  AppendDataset(w, d, true);
  ReadAsciiDataset(w, 1, ctx);
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t kind = in.byte() % 4;
  const uint8_t flags = in.byte();
  const auto header_rows = static_cast<int16_t>(in.byte() % 8);
  const auto x_column = static_cast<int16_t>(in.byte() % 6);
  const auto y_column = static_cast<int16_t>(in.byte() % 6);
  SpectrumSettings settings;
  settings.AutoCommaToDot = (flags & 1) != 0;
  platform::ScriptedDialogs dialogs;
  dialogs.on_unanswered([](const platform::DialogRecord&) {});  // messages of refused input are expected here
  DatasetFileContext ctx(settings, dialogs);
  ctx.working_folder = fuzz::scratch_folder();
  switch (kind) {
    case 0: {
      const auto path = fuzz::scratch_file(flags & 2 ? "data.adp" : "data.txt", in.rest());
      CommonWindowRecord w = read_dataset(path, header_rows, x_column, y_column, ctx);
      TELK_FUZZ_CHECK(counts_agree(w));
      if (w.DatasetCount < 1 || w.dataset(1).PointCount < 1) break;
      // Written as WIWI and read back by the same reader: at most the points written (the file keeps 9
      // significant digits, so two X that differ further read back equal and the second is dropped); written and
      // read again from there, nothing changes: the same points and the same file.
      const auto first = fuzz::scratch_folder() / "first.tab";
      const auto second = fuzz::scratch_folder() / "second.tab";
      const auto third = fuzz::scratch_folder() / "third.tab";
      if (!WriteWiwiFile(w.dataset(1), first)) break;
      CommonWindowRecord back = read_dataset(first, 1, 1, 2, ctx);
      TELK_FUZZ_CHECK(back.DatasetCount == 1 && back.dataset(1).PointCount <= w.dataset(1).PointCount);
      back.dataset(1).Header = w.dataset(1).Header;  // the reader takes the whole first line as the header
      TELK_FUZZ_CHECK(WriteWiwiFile(back.dataset(1), second).ok());
      if (back.dataset(1).PointCount == w.dataset(1).PointCount)
        TELK_FUZZ_CHECK(fuzz::file_bytes(second) == fuzz::file_bytes(first));
      CommonWindowRecord again = read_dataset(second, 1, 1, 2, ctx);
      TELK_FUZZ_CHECK(again.DatasetCount == 1 && again.dataset(1).PointCount == back.dataset(1).PointCount);
      again.dataset(1).Header = back.dataset(1).Header;
      TELK_FUZZ_CHECK(WriteWiwiFile(again.dataset(1), third).ok());
      TELK_FUZZ_CHECK(fuzz::file_bytes(third) == fuzz::file_bytes(second));
      break;
    }
    case 1:
    case 2: {
      const auto path = fuzz::scratch_file(kind == 1 ? "table.tab" : "table.vap", in.rest());
      CommonWindowRecord w;
      const bool read = kind == 1 ? ReadTabFile(w, path, ctx) : ReadVapFile(w, path, ctx);
      if (read) TELK_FUZZ_CHECK(counts_agree(w));
      break;
    }
    default: {
      const auto path = fuzz::scratch_file("list.inf", in.rest());
      CommonWindowRecords windows;
      const int16_t n = windows.take_slot();
      const InfReadOutcome outcome = ReadInfFile(windows, n, path, true, ctx);
      if (outcome == InfReadOutcome::Read) TELK_FUZZ_CHECK(counts_agree(windows.record(n)));
      break;
    }
  }
  return 0;
}
