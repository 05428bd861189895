// Mask file reader: see mask_file_reader.hpp.
#include "imagebench/orders/mask_file_reader.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "common/number_text.hpp"
#include "common/text_file.hpp"
#include "numerics/polynomial_fit.hpp"

namespace telk::orders {

namespace {

// Mask files are a few kilobytes; anything near this is not a mask.
constexpr std::uintmax_t kMaxMaskFileBytes = 64u * 1024u * 1024u;
constexpr int kMinMarksPerOrder = 4;  // the cubic trace needs four marks of distinct columns
constexpr int kTraceDegree = 3;

// Items of a .msk file: before an item blanks, tabs and line ends are skipped; a number item ends at a blank, tab,
// comma or line end, a text item at a comma or line end; after an item blanks and tabs and one comma are passed.
// Unlike the lenient reader of print files this one hands back the item's text, so that a non-numeric item can be
// refused instead of being read as 0.
class MaskItems {
 public:
  explicit MaskItems(std::string_view text) : text_(text) {}

  std::optional<std::string> next_text() { return next(true); }
  std::optional<std::string> next_word() { return next(false); }
  // The line of the last item read; CR LF, a lone LF and a lone CR each end a line.
  std::size_t line() const {
    std::size_t lines = 1;
    for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i)
      if (text_[i] == '\n' || (text_[i] == '\r' && (i + 1 >= text_.size() || text_[i + 1] != '\n'))) ++lines;
    return lines;
  }

 private:
  static bool line_end(char c) { return c == '\r' || c == '\n'; }
  std::optional<std::string> next(bool text) {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || line_end(text_[pos_]))) ++pos_;
    if (pos_ >= text_.size()) return std::nullopt;
    const std::size_t begin = pos_;
    while (pos_ < text_.size() && text_[pos_] != ',' && !line_end(text_[pos_]) &&
           (text || (text_[pos_] != ' ' && text_[pos_] != '\t')))
      ++pos_;
    std::string item(text::trim_blanks_tabs(text_.substr(begin, pos_ - begin)));
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    if (pos_ < text_.size() && text_[pos_] == ',') ++pos_;
    return item;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

struct MaskOrder {
  std::vector<float> xs, ys;
};

struct ParsedMask {
  std::string type;
  std::vector<MaskOrder> orders;
};

// Reads the whole .msk file after its type item; every refusal names the place.
class MaskParser {
 public:
  MaskParser(MaskItems& items, const std::string& path, const MaskReadSettings& s)
      : items_(items), path_(path), s_(s) {}

  std::optional<ParsedMask> parse(std::string type, std::string& error) {
    ParsedMask mask;
    mask.type = std::move(type);
    auto n = whole("the order count", error);
    if (!n) return std::nullopt;
    if (*n < 1 || *n > s_.image_height) {
      error = fault("order count " + std::to_string(*n) + " is not within 1.." + std::to_string(s_.image_height));
      return std::nullopt;
    }
    for (long o = 1; o <= *n; ++o) {
      const std::string where = "order " + std::to_string(o);
      auto m = whole("the mark count of " + where, error);
      if (!m) return std::nullopt;
      if (!number("the label of " + where, error)) return std::nullopt;
      // More marks than the table has places (NAXIS1 \ 10) are read all the same: the order finders write such
      // files (a finding step below 10 columns, 50 marks on an image narrower than 500 columns). All of them go
      // into the trace; the table keeps the first ones.
      if (*m < kMinMarksPerOrder) {
        error = fault(where + " has " + std::to_string(*m) + " marks; the trace needs at least " +
                      std::to_string(kMinMarksPerOrder));
        return std::nullopt;
      }
      MaskOrder order;
      std::set<float> columns;
      for (long k = 1; k <= *m; ++k) {
        const std::string mark = "mark " + std::to_string(k) + " of " + where;
        auto x = number("the column of " + mark, error);
        if (!x) return std::nullopt;
        auto y = number("the row of " + mark, error);
        if (!y) return std::nullopt;
        // No test against the image's edges: marks placed with the cursor on the picture's first or last
        // pixels lie at column or row 0 or a few pixels beyond NAXIS1 / NAXIS2, and the suite writes them so.
        order.xs.push_back(static_cast<float>(*x));
        order.ys.push_back(static_cast<float>(*y));
        columns.insert(static_cast<float>(*x));
      }
      if (columns.size() < static_cast<std::size_t>(kMinMarksPerOrder)) {
        error = fault(where + " has marks in only " + std::to_string(columns.size()) +
                      " distinct columns; the trace needs " + std::to_string(kMinMarksPerOrder));
        return std::nullopt;
      }
      mask.orders.push_back(std::move(order));
    }
    return mask;
  }

 private:
  std::string fault(const std::string& what) const { return "Mask file " + path_ + ": " + what; }

  std::optional<double> number(const std::string& what, std::string& error) {
    auto item = items_.next_word();
    if (!item) {
      error = fault("the file ends before " + what);
      return std::nullopt;
    }
    const auto parsed = text::parse_leading_number(*item);
    if (!parsed.found || parsed.length != item->size() || !std::isfinite(parsed.value) ||
        std::fabs(parsed.value) > 3.0e38) {
      error = fault(what + " is not a number (\"" + *item + "\", line " + std::to_string(items_.line()) + ")");
      return std::nullopt;
    }
    return parsed.value;
  }

  std::optional<long> whole(const std::string& what, std::string& error) {
    auto v = number(what, error);
    if (!v) return std::nullopt;
    if (*v != std::floor(*v) || std::fabs(*v) > 32767) {
      error = fault(what + " is not a whole number of at most 32767 (line " + std::to_string(items_.line()) + ")");
      return std::nullopt;
    }
    return static_cast<long>(*v);
  }

  MaskItems& items_;
  const std::string& path_;
  const MaskReadSettings& s_;
};

ApertureTable sized_table(int width, int orders) {
  ApertureTable t;
  t.limits.resize(static_cast<std::size_t>(width), static_cast<std::size_t>(orders), 7, 0.0f);
  t.order_mark_count.assign(static_cast<std::size_t>(orders), 0);
  t.order_mark_x.resize(static_cast<std::size_t>(width / 10), static_cast<std::size_t>(orders), 0.0f);
  t.order_mark_y.resize(static_cast<std::size_t>(width / 10), static_cast<std::size_t>(orders), 0.0f);
  return t;
}

MaskReadOutcome read_msk(const std::string& path, std::string type, ApertureTable& table, const MaskReadSettings& s,
                         bool show, OrderTracingView& view, MaskItems& items) {
  std::string error;
  MaskParser parser(items, path, s);
  auto parsed = parser.parse(std::move(type), error);
  if (!parsed) {
    view.message(error);
    return {};
  }
  const int n = static_cast<int>(parsed->orders.size());
  ApertureTable fresh = sized_table(s.image_width, n);
  fresh.mask_type = parsed->type;
  fresh.from_database = false;
  const float half_aperture = static_cast<float>(s.aperture) / 2.0f;
  // The whole table is built and checked before anything is drawn, so that a refused file leaves no crosses
  // behind either.
  for (int o = 1; o <= n; ++o) {
    const MaskOrder& order = parsed->orders[static_cast<std::size_t>(o - 1)];
    auto fit = numerics::FitOrderCentreTrace(kTraceDegree, order.xs, order.ys, 1, s.image_width, fresh.limits, o);
    if (!fit) {
      view.message("Mask file " + path + ": the trace of order " + std::to_string(o) + " cannot be fitted (" +
                   fit.message() + ")");
      return {};
    }
    for (int c = 1; c <= s.image_width; ++c) {
      fresh.at(c, o, 3) = fresh.at(c, o, 4) - half_aperture;
      fresh.at(c, o, 5) = fresh.at(c, o, 4) + half_aperture;
    }
  }
  PlaceZonesFromCentres(fresh.limits, s.aperture, s.search_min_by_y);
  // Traces far out (marks at rows of the order of 1e38) can still give an edge or a zone beyond the float range.
  for (int o = 1; o <= n; ++o)
    for (int k = 1; k <= 7; ++k)
      for (int c = 1; c <= s.image_width; ++c)
        if (!std::isfinite(fresh.at(c, o, k))) {
          view.message("Mask file " + path + ": the apertures of order " + std::to_string(o) +
                       " leave the number range");
          return {};
        }
  for (int o = 1; o <= n; ++o) {
    const MaskOrder& order = parsed->orders[static_cast<std::size_t>(o - 1)];
    const std::size_t kept = std::min(order.xs.size(), fresh.order_mark_x.size1());
    fresh.order_mark_count[static_cast<std::size_t>(o - 1)] = static_cast<int>(kept);
    for (std::size_t k = 0; k < order.xs.size(); ++k) {
      if (k < kept) {
        fresh.order_mark_x(k + 1, static_cast<std::size_t>(o)) = order.xs[k];
        fresh.order_mark_y(k + 1, static_cast<std::size_t>(o)) = order.ys[k];
      }
      if (show) view.draw_cross(MarkCross{order.xs[k], order.ys[k], MarkColour::Yellow, 5, 5, 5, 5});
    }
    view.yield();
  }
  table = std::move(fresh);
  view.draw_mask_details();
  view.yield();
  view.refresh();
  return {n, true};
}

void swap_limits(Array3<float>& l, int width, int o, int a, int b) {
  for (int c = 1; c <= width; ++c)
    std::swap(l(static_cast<std::size_t>(c), static_cast<std::size_t>(o), static_cast<std::size_t>(a)),
              l(static_cast<std::size_t>(c), static_cast<std::size_t>(o), static_cast<std::size_t>(b)));
}

// Puts the orders of a database in ascending rows and each order's limits in their places.
void repair_database_table(ApertureTable& t, bool show, OrderTracingView& view) {
  const int n = t.order_count();
  const int width = t.width();
  if (n <= 1) return;
  const int middle = std::max(1, width / 2);
  if (t.at(middle, 1, 4) > t.at(middle, n, 4)) {
    for (int k = 1; k <= n / 2; ++k)
      for (int limit = 1; limit <= 7; ++limit)
        for (int c = 1; c <= width; ++c) std::swap(t.at(c, k, limit), t.at(c, n + 1 - k, limit));
    if (show) view.message("Orders sequence rearranged!");
  }
  for (int o = 1; o <= n; ++o) {
    auto L = [&](int limit) { return t.at(1, o, limit); };
    if (L(2) < L(1)) swap_limits(t.limits, width, o, 1, 2);
    if (L(5) < L(3)) swap_limits(t.limits, width, o, 3, 5);
    if (L(7) < L(6)) swap_limits(t.limits, width, o, 6, 7);
    float m12 = (L(1) + L(2)) / 2.0f;
    float m67 = (L(6) + L(7)) / 2.0f;
    if (m67 < m12) {
      swap_limits(t.limits, width, o, 1, 6);
      swap_limits(t.limits, width, o, 2, 7);
      m12 = (L(1) + L(2)) / 2.0f;
      m67 = (L(6) + L(7)) / 2.0f;
    }
    if (m12 > L(4)) {
      // The lower zone lies above the centre: mirror it below, keeping its width.
      const float d = m12 - L(4);
      const float h = (L(2) - L(1)) / 2.0f;
      for (int c = 1; c <= width; ++c) {
        t.at(c, o, 1) = t.at(c, o, 4) - d - h;
        t.at(c, o, 2) = t.at(c, o, 4) - d + h;
      }
    }
    if (m67 < L(4)) {
      const float d = L(4) - m67;
      const float h = (L(7) - L(6)) / 2.0f;
      for (int c = 1; c <= width; ++c) {
        t.at(c, o, 6) = t.at(c, o, 4) + d - h;
        t.at(c, o, 7) = t.at(c, o, 4) + d + h;
      }
    }
  }
}

MaskReadOutcome read_database(const std::string& path, ApertureTable& table, const MaskReadSettings& s, bool show,
                              bool tilt_overlay, OrderTracingView& view, ApertureDatabaseReader& reader) {
  const int n = reader.count_records(path);
  if (n < 1) {
    view.message("Unknown file-type");
    return {n < 0 ? 0 : n, false};
  }
  if (n > s.image_height) {
    view.message("Aperture database " + path + ": " + std::to_string(n) + " records are more than the image's " +
                 std::to_string(s.image_height) + " rows");
    return {0, false};
  }
  // The record count is only the number of "begin" lines: every record is read once at a single column before
  // the table of NAXIS1 x n x 7 limits is allocated. A record whose curve is of no kind the library evaluates
  // leaves its limits as they were handed in; they are handed in as NaN, so that such a record is refused
  // rather than read as an aperture at row 0.
  {
    std::vector<float> probe(static_cast<std::size_t>(n) * 7, std::numeric_limits<float>::quiet_NaN());
    if (Result r = reader.read(path, s.rotated, 1, n, probe.data()); !r) {
      view.message("Aperture database " + path + " cannot be read: " + r.message());
      return {0, false};
    }
    const auto records = static_cast<std::size_t>(n);
    for (std::size_t k = 0; k < records; ++k)
      for (std::size_t limit = 0; limit < 7; ++limit)
        if (!std::isfinite(probe[k + limit * records])) {
          view.message("Aperture database " + path + ": record " + std::to_string(k + 1) +
                       " gives no aperture (a trace of no known curve type, or values beyond the number range)");
          return {0, false};
        }
  }
  ApertureTable fresh = sized_table(s.image_width, n);
  fresh.mask_type = kMaskTypeCentral;
  fresh.from_database = true;
  std::fill(fresh.limits.data(), fresh.limits.data() + fresh.limits.size(), std::numeric_limits<float>::quiet_NaN());
  if (Result r = reader.read(path, s.rotated, s.image_width, n, fresh.limits.data()); !r) {
    view.message("Aperture database " + path + " cannot be read: " + r.message());
    return {0, false};
  }
  if (!std::all_of(fresh.limits.data(), fresh.limits.data() + fresh.limits.size(), [](float v) { return std::isfinite(v); })) {
    view.message("Aperture database " + path + ": its apertures leave the number range");
    return {0, false};
  }
  repair_database_table(fresh, show, view);
  table = std::move(fresh);
  if (show) {
    view.show_wait_window(true);
    view.yield();
    if (tilt_overlay)
      view.draw_tilt_overlay();
    else
      view.draw_mask_details();
    view.show_wait_window(false);
    view.yield();
    view.refresh();
  }
  return {n, true};
}

}  // namespace

void PlaceZonesFromCentres(Array3<float>& limits, int aperture, int w) {
  const int width = static_cast<int>(limits.size1());
  const int n = static_cast<int>(limits.size2());
  auto at = [&](int c, int o, int k) -> float& {
    return limits(static_cast<std::size_t>(c), static_cast<std::size_t>(o), static_cast<std::size_t>(k));
  };
  const float fw = static_cast<float>(w);
  for (int o = 1; o <= n; ++o) {
    const int neighbour = (o == 1) ? 2 : o - 1;
    for (int c = 1; c <= width; ++c) {
      const float centre = at(c, o, 4);
      const float h = (n == 1) ? static_cast<float>(aperture) / 2.0f + fw
                               : std::fabs(centre - at(c, neighbour, 4)) / 2.0f;
      at(c, o, 1) = centre - h - fw;
      at(c, o, 2) = centre - h + fw;
      at(c, o, 6) = centre + h - fw;
      at(c, o, 7) = centre + h + fw;
    }
  }
}

MaskReadOutcome ReadMaskFile(const std::string& path, ApertureTable& table, const MaskReadSettings& settings,
                             bool show, bool tilt_overlay, OrderTracingView& view, ApertureDatabaseReader& reader) {
  if (settings.image_width < 1 || settings.image_height < 1) {
    view.message("Mask file " + path + ": no image is loaded");
    return {};
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    view.message("Mask file " + path + " cannot be read: " + ec.message());
    return {};
  }
  if (size > kMaxMaskFileBytes) {
    view.message("Mask file " + path + " is too large to be a mask (" + std::to_string(size) + " bytes)");
    return {};
  }
  // Taken before the read: a change between the two is never taken for the version read.
  FileVersion version = read_file_version(path);
  auto bytes = read_file_bytes(path);
  if (!bytes) {
    view.message(bytes.message());
    return {};
  }
  MaskItems items(*bytes);
  auto first = items.next_text();
  const MaskReadOutcome out = first && (*first == kMaskTypeCentral || *first == kMaskTypeAnalizator)
                                  ? read_msk(path, *first, table, settings, show, view, items)
                                  : read_database(path, table, settings, show, tilt_overlay, view, reader);
  if (out.ok) table.loaded = std::move(version);
  return out;
}

}  // namespace telk::orders
