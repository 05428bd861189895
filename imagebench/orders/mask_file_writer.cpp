// .msk writer: see mask_file_writer.hpp.
#include "imagebench/orders/mask_file_writer.hpp"

#include <algorithm>

#include "common/atomic_file.hpp"
#include "common/number_text.hpp"

namespace telk::orders {

std::string MaskFileText(const std::string& mask_type, const std::vector<StoredOrder>& orders) {
  std::string out = mask_type + "\r\n";
  out += text::print_text(static_cast<std::int64_t>(orders.size())) + "\r\n";
  for (std::size_t o = 0; o < orders.size(); ++o) {
    const StoredOrder& order = orders[o];
    // The shorter of the two lists sets the count, so the mark count written equals the number of
    // pairs that follow. ReadMaskFile takes exactly that many pairs, and a larger count would make
    // it read the next order's items as marks.
    const std::size_t count = std::min(order.xs.size(), order.ys.size());
    out += text::print_text(static_cast<std::int64_t>(count)) +
           text::print_text(static_cast<std::int64_t>(101 + o)) + "\r\n";
    for (std::size_t k = 0; k < count; ++k)
      out += text::print_text(static_cast<std::int64_t>(order.xs[k])) +
             text::print_text(static_cast<std::int64_t>(order.ys[k]));
    out += "\r\n";
  }
  return out;
}

// The loop counts columns alone, so each order's `rows` must hold at least as many values as its
// `columns`. Unlike MaskFileText, rows keep their fractions here.
std::string FinderMaskText(const std::vector<FoundOrder>& orders) {
  std::string out = "CENTRAL\r\n" + text::print_text(static_cast<std::int64_t>(orders.size())) + "\r\n";
  for (std::size_t o = 0; o < orders.size(); ++o) {
    const FoundOrder& order = orders[o];
    out += text::print_text(static_cast<std::int64_t>(order.columns.size())) +
           text::print_text(static_cast<std::int64_t>(101 + o)) + "\r\n";
    for (std::size_t k = 0; k < order.columns.size(); ++k)
      out += text::print_text(order.columns[k]) +
             text::print_text(static_cast<double>(order.rows[k]), text::FloatWidth::Single);
    out += "\r\n";
  }
  return out;
}

Result WriteMaskFile(const std::string& path, const std::string& mask_type, const std::vector<StoredOrder>& orders) {
  // The text is complete in memory before the file is touched, and a failed write comes back as
  // the Result for the caller to report.
  return write_file_atomically(path, MaskFileText(mask_type, orders));
}

}  // namespace telk::orders
