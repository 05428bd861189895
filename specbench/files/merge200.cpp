#include "specbench/files/merge200.hpp"

#include <cctype>

#include "common/atomic_file.hpp"
#include "common/fits_header_info.hpp"
#include "common/fits_keyword_writer.hpp"
#include "common/spectrum_pair.hpp"
#include "common/text_file.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/files/file200.hpp"

namespace telk::specbench {

namespace {

struct Input200 {
  fits::FitsHeaderInfo info;
  Spectrum200Data data;
  std::string fds;  // the bytes of its FDS file, when one is merged
};

// Reads a .200 file and, when `fds` is named, its FDS file, under one reader's lock of the pair: a program that
// replaces the pair meanwhile is waited for, and the rows and wavelengths read are of one pair, never the old
// rows beside the new FDS file.
bool read_input(const std::filesystem::path& path, const std::filesystem::path& fds, Input200& in,
                platform::Dialogs& dialogs) {
  const ReadSpectrumPair pair(path);
  if (!pair) {
    dialogs.message(pair.problem() + "; nothing was merged");
    return false;
  }
  fits::getFitsHeaderInfo(in.info, path, [&](std::string_view t) { dialogs.message(std::string(t)); });
  if (in.info.ok == 0 || in.info.naxis1 < 2 || in.info.naxis2 < 1) {
    if (in.info.ok != 0) dialogs.message(path.string() + " is not a valid .200 file; nothing was merged");
    return false;
  }
  const int64_t count = static_cast<int64_t>(in.info.naxis1) * in.info.naxis2;
  if (Result r = Read200Data(path, count, in.data); !r) {
    dialogs.message(r.message() + "; nothing was merged");
    return false;
  }
  if (fds.empty()) return true;
  const ResultOf<std::string> bytes = read_file_bytes(fds);
  if (!bytes || static_cast<int64_t>(bytes->size()) != count * 4) {
    dialogs.message(fds.string() + " is not the FDS file of its spectrum (" + std::to_string(count * 4) +
                    " bytes expected); nothing was merged");
    return false;
  }
  in.fds = *bytes;
  return true;
}

}  // namespace

bool CheckFileIsGood200file(std::filesystem::path& path, const std::string& type, platform::Dialogs& dialogs) {
  std::string s = path.string();
  std::string tail = s.size() >= 3 ? s.substr(s.size() - 3) : s;
  for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (tail == type) return true;
  dialogs.message("ERROR: Selected File is not of valid type!");
  path.clear();
  return false;
}

bool Merge200Files(Merge200Names n, platform::Dialogs& dialogs) {
  if (n.file1.empty() || n.file2.empty() || n.output.empty()) {
    dialogs.message("Some file(s) name not set");
    return false;
  }
  if (!CheckFileIsGood200file(n.file1, "200", dialogs)) {
    dialogs.message("File1 is not 200 type");
    return false;
  }
  if (!CheckFileIsGood200file(n.file2, "200", dialogs)) {
    dialogs.message("File2 is not 200 type");
    return false;
  }
  const bool with_fds = !n.fds1.empty() && !n.fds2.empty();
  // The merged spectrum and its FDS file are one change of their pair, held with the pairs of both inputs from
  // before the inputs are read to the last rename: an output that replaces an input is made from the input as it
  // stands, never from one read before another program changed it.
  const std::string s = n.output.string();
  const std::filesystem::path fds_out = s.substr(0, s.size() >= 3 ? s.size() - 3 : 0) + "fds";
  const PairRewrite held({n.output, n.file1, n.file2}, PairRewrite::Together{});
  if (!held) {
    dialogs.message(held.problem() + "; nothing was merged");
    return false;
  }
  if (with_fds) {
    if (!CheckFileIsGood200file(n.fds1, "FDS", dialogs)) {
      dialogs.message("File1 is not FDS type");
      return false;
    }
    if (!CheckFileIsGood200file(n.fds2, "FDS", dialogs)) {
      dialogs.message("File2 is not FDS type");
      return false;
    }
  }
  Input200 a, b;
  if (!read_input(n.file1, with_fds ? n.fds1 : std::filesystem::path(), a, dialogs) ||
      !read_input(n.file2, with_fds ? n.fds2 : std::filesystem::path(), b, dialogs))
    return false;
  if (a.info.naxis1 != b.info.naxis1) {
    dialogs.message("File1 and File2 differ in NAXIS1 (" + std::to_string(a.info.naxis1) + ", " +
                    std::to_string(b.info.naxis1) + "); nothing was merged");
    return false;
  }
  const int64_t total = static_cast<int64_t>(a.info.naxis2) + b.info.naxis2;
  const std::string fds_bytes = a.fds + b.fds;

  // The first header with the sum of the orders, then both files' rows.
  std::string merged = a.data.header;
  if (!fits::write_keyword_in_header(merged, "NAXIS2", std::to_string(total), false).ok()) {
    dialogs.message(n.file1.string() + ": its NAXIS2 card cannot be set; nothing was merged");
    return false;
  }
  std::vector<int32_t> rows = a.data.values;
  rows.insert(rows.end(), b.data.values.begin(), b.data.values.end());
  const Result r = with_fds ? replace_spectrum_and_fds(held, n.output, fds_out, fds_bytes,
                                                       [&](const std::filesystem::path& pending) {
                                                         return write_file_atomically(pending,
                                                                                      LittleEndianRows(rows, merged));
                                                       })
                            : Write200File(held, n.output, merged, rows);
  if (!r) {
    dialogs.message(r.message());
    return false;
  }
  return true;
}

}  // namespace telk::specbench
