#include "platform/gui/canvas.hpp"

#include <algorithm>
#include <cctype>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <span>
#include <vector>

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QString>

#include "common/big_array.hpp"
#include "platform/gui/gui_application.hpp"

namespace telk::platform {
namespace {

// Device coordinates are kept within this range before integer arithmetic, so that far-off points (a value
// of 1e30 on a plot) neither overflow nor make a line loop for ages.
constexpr double kFarPixel = 1.0e7;
// Lines longer than this many pixels are clipped to the neighbourhood of the picture before they are walked.
constexpr long long kLongLine = 1 << 16;

std::uint32_t pack(Rgb c) {
  return 0xFF000000u | (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | std::uint32_t{c.b};
}

Rgb unpack(std::uint32_t v) {
  return Rgb{static_cast<std::uint8_t>((v >> 16) & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF),
             static_cast<std::uint8_t>(v & 0xFF)};
}

std::uint32_t combine(DrawMode mode, std::uint32_t p, std::uint32_t d) {
  std::uint32_t v = 0;
  switch (mode) {
    case DrawMode::Blackness: v = 0; break;
    case DrawMode::NotMergePen: v = ~(p | d); break;
    case DrawMode::MaskNotPen: v = d & ~p; break;
    case DrawMode::NotCopyPen: v = ~p; break;
    case DrawMode::MaskPenNot: v = p & ~d; break;
    case DrawMode::Invert: v = ~d; break;
    case DrawMode::XorPen: v = p ^ d; break;
    case DrawMode::NotMaskPen: v = ~(p & d); break;
    case DrawMode::MaskPen: v = p & d; break;
    case DrawMode::NotXorPen: v = ~(p ^ d); break;
    case DrawMode::Nop: v = d; break;
    case DrawMode::MergeNotPen: v = d | ~p; break;
    case DrawMode::CopyPen: v = p; break;
    case DrawMode::MergePenNot: v = p | ~d; break;
    case DrawMode::MergePen: v = p | d; break;
    case DrawMode::Whiteness: v = ~0u; break;
  }
  return 0xFF000000u | (v & 0x00FFFFFFu);
}

// Pixels on and off along a styled line, starting with "on".
std::span<const int> style_pattern(LineStyle style) {
  static constexpr std::array<int, 2> kDash{18, 6};
  static constexpr std::array<int, 2> kDot{3, 3};
  static constexpr std::array<int, 4> kDashDot{9, 6, 3, 6};
  static constexpr std::array<int, 6> kDashDotDot{9, 3, 3, 3, 3, 3};
  switch (style) {
    case LineStyle::Dash: return kDash;
    case LineStyle::Dot: return kDot;
    case LineStyle::DashDot: return kDashDot;
    case LineStyle::DashDotDot: return kDashDotDot;
    default: return {};
  }
}

// Walks a styled pattern pixel by pixel.
class PatternWalker {
 public:
  explicit PatternWalker(std::span<const int> pattern) : pattern_(pattern) {}
  // True when the next pixel is drawn.
  bool next() {
    if (pattern_.empty()) return true;
    const bool on = (part_ % 2) == 0;
    if (++count_ >= pattern_[part_]) {
      count_ = 0;
      part_ = (part_ + 1) % pattern_.size();
    }
    return on;
  }

 private:
  std::span<const int> pattern_;
  std::size_t part_ = 0;
  int count_ = 0;
};

// Offsets of a round pen of the given diameter [pixels].
std::vector<std::pair<int, int>> pen_offsets(int width) {
  std::vector<std::pair<int, int>> out;
  const int lo = -((width - 1) / 2);
  const int hi = lo + width - 1;
  const double c = (lo + hi) / 2.0;
  const double r2 = (width / 2.0) * (width / 2.0);
  for (int dy = lo; dy <= hi; ++dy)
    for (int dx = lo; dx <= hi; ++dx)
      if ((dx - c) * (dx - c) + (dy - c) * (dy - c) <= r2) out.emplace_back(dx, dy);
  return out;
}

// Calls f(x, y) for the pixels of a Bresenham line from (x1, y1) towards (x2, y2); the last pixel only when
// include_last.
template <typename F>
void walk_line(int x1, int y1, int x2, int y2, bool include_last, F&& f) {
  const int dx = std::abs(x2 - x1);
  const int sx = x1 < x2 ? 1 : -1;
  const int dy = -std::abs(y2 - y1);
  const int sy = y1 < y2 ? 1 : -1;
  long long err = static_cast<long long>(dx) + dy;
  int x = x1;
  int y = y1;
  while (true) {
    if (x == x2 && y == y2) {
      if (include_last) f(x, y);
      return;
    }
    f(x, y);
    const long long e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

// Clips a very long segment to the rectangle [lo, hi] in both directions (parametric clipping). Returns
// false when nothing of it lies inside. `end_moved` tells whether the last point was cut off.
bool clip_long_segment(int& x1, int& y1, int& x2, int& y2, double lo_x, double hi_x, double lo_y, double hi_y,
                       bool& end_moved) {
  const double ax = x1, ay = y1, bx = x2, by = y2;
  double t0 = 0.0, t1 = 1.0;
  const double ddx = bx - ax, ddy = by - ay;
  auto edge = [&](double p, double q) {
    if (p == 0.0) return q >= 0.0;
    const double t = q / p;
    if (p < 0.0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
    return true;
  };
  if (!edge(-ddx, ax - lo_x) || !edge(ddx, hi_x - ax) || !edge(-ddy, ay - lo_y) || !edge(ddy, hi_y - ay))
    return false;
  end_moved = t1 < 1.0;
  x1 = static_cast<int>(std::lround(ax + t0 * ddx));
  y1 = static_cast<int>(std::lround(ay + t0 * ddy));
  x2 = static_cast<int>(std::lround(ax + t1 * ddx));
  y2 = static_cast<int>(std::lround(ay + t1 * ddy));
  return true;
}

bool finite(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

int to_device(double v) { return static_cast<int>(std::floor(std::clamp(v, -kFarPixel, kFarPixel) + 0.5)); }

QFont make_qfont(const CanvasFont& f) {
  QFont q(QString::fromStdString(CanvasFontFamily(f.face)));
  // Points to pixels at 96 dots per inch, rounded to the nearest pixel (halves to even).
  q.setPixelSize(std::max(1, static_cast<int>(std::nearbyint(f.size_pt * 4.0 / 3.0))));
  q.setBold(f.bold);
  q.setItalic(f.italic);
  // Whole pixels only: text drawn twice or compared in tests must not depend on blending.
  q.setStyleStrategy(QFont::NoAntialias);
  return q;
}

QString to_qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

std::string CanvasFontFamily(std::string_view face) {
  std::string f;
  for (char c : face) f += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto has = [&f](std::string_view word) { return f.find(word) != std::string::npos; };
  if (has("courier") || has("mono") || has("console") || has("fixedsys") || has("terminal"))
    return "DejaVu Sans Mono";
  if (has("times") || (has("serif") && !has("sans")) || has("georgia") || has("garamond") || has("roman"))
    return "DejaVu Serif";
  return "DejaVu Sans";
}

// A set of pixels to which one drawing call applies the pen exactly once each.
class PixelSet {
 public:
  PixelSet(int width, int height) : width_(width), height_(height) {}
  void add(int x, int y) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    idx_.push_back(static_cast<long long>(y) * width_ + x);
  }
  void stamp(int x, int y, const std::vector<std::pair<int, int>>& pen) {
    for (const auto& [dx, dy] : pen) add(x + dx, y + dy);
  }
  void finish() {
    std::sort(idx_.begin(), idx_.end());
    idx_.erase(std::unique(idx_.begin(), idx_.end()), idx_.end());
  }
  bool contains(long long i) const { return std::binary_search(idx_.begin(), idx_.end(), i); }
  const std::vector<long long>& indices() const { return idx_; }

 private:
  int width_;
  int height_;
  std::vector<long long> idx_;
};

namespace {

// Memory for pictures of 2 MB and more, in huge pages (fresh small pages are slow to touch the first time, above
// all on virtual machines). A freed block of up to kKeptBlockBytes is kept, up to kKeptBytes in all, for the next
// picture of the same rounded size, so that a run drawing many plots and report pictures, on several threads at
// once, touches fresh memory only for the first pictures and unmaps nothing (an unmap interrupts every core the
// process runs on). Whole frames are mapped and unmapped as before.
class PictureMemory {
 public:
  using Allocator = BigArrayAllocator<std::uint32_t>;
  static constexpr std::size_t kKeptBlockBytes = std::size_t{16} << 20;
  static constexpr std::size_t kKeptBytes = std::size_t{64} << 20;

  struct Block {
    std::uint32_t* pixels;
    std::size_t length;  // bytes mapped: the size asked for, rounded up to huge pages
  };

  // Never destroyed: Qt may free a picture after static objects are gone.
  static PictureMemory& instance() {
    static PictureMemory* memory = new PictureMemory;
    return *memory;
  }

  // A block of at least `bytes` bytes (>= Allocator::kHugePage); nullptr when there is no memory for it.
  Block* take(std::size_t bytes) {
    const std::size_t length = (bytes + Allocator::kHugePage - 1) / Allocator::kHugePage * Allocator::kHugePage;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (std::size_t i = 0; i < kept_.size(); ++i)
        if (kept_[i]->length == length) {
          Block* block = kept_[i];
          kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
          kept_bytes_ -= length;
          return block;
        }
    }
    try {
      auto block = std::make_unique<Block>(Block{Allocator().allocate(length / 4), length});
      return block.release();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  void give(Block* block) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (block->length <= kKeptBlockBytes && kept_bytes_ + block->length <= kKeptBytes) {
        kept_.push_back(block);
        kept_bytes_ += block->length;
        return;
      }
    }
    Allocator().deallocate(block->pixels, block->length / 4);
    delete block;
  }

 private:
  PictureMemory() { kept_.reserve(kKeptBytes / Allocator::kHugePage); }  // give() never allocates

  std::mutex mutex_;
  std::vector<Block*> kept_;
  std::size_t kept_bytes_ = 0;
};

// A Format_RGB32 picture of width x height pixels, not filled: below 2 MB from the C library's heap, bigger in
// PictureMemory's huge pages. Qt frees the memory with the last copy of the image. A null image when the sizes
// are 0 or there is no memory for it.
QImage unfilled_picture(int width_px, int height_px) {
  if (width_px <= 0 || height_px <= 0) return QImage(std::max(0, width_px), std::max(0, height_px), QImage::Format_RGB32);
  const std::size_t bytes = static_cast<std::size_t>(width_px) * static_cast<std::size_t>(height_px) * 4;
  QImage picture;
  if (bytes < PictureMemory::Allocator::kHugePage) {
    picture = QImage(width_px, height_px, QImage::Format_RGB32);
  } else {
    PictureMemory::Block* block = PictureMemory::instance().take(bytes);
    if (block == nullptr) return QImage();
    picture = QImage(reinterpret_cast<uchar*>(block->pixels), width_px, height_px,
                     static_cast<qsizetype>(width_px) * 4, QImage::Format_RGB32,
                     [](void* info) { PictureMemory::instance().give(static_cast<PictureMemory::Block*>(info)); },
                     block);
    if (picture.isNull()) {
      PictureMemory::instance().give(block);
      return picture;
    }
  }
  // The files' density from the start, so that saving a picture needs no copy of it to set another.
  picture.setDotsPerMeterX(kPictureDotsPerMeter);
  picture.setDotsPerMeterY(kPictureDotsPerMeter);
  return picture;
}

}  // namespace

Canvas::Canvas(int width_px, int height_px, Rgb back)
    : image_(unfilled_picture(std::max(0, width_px), std::max(0, height_px))), back_(back) {
  image_.fill(pack(back_));
  reset_scale();
}

void Canvas::resize_for_overwrite(int width_px, int height_px) {
  width_px = std::max(0, width_px);
  height_px = std::max(0, height_px);
  if (width_px == width() && height_px == height()) return;
  QImage next = unfilled_picture(width_px, height_px);
  if (next.isNull() && width_px > 0 && height_px > 0) return;  // no memory for such a picture: keep the old one
  image_ = std::move(next);
  touch_all();
  if (pixel_scale_) reset_scale();
}

void Canvas::resize(int width_px, int height_px) {
  width_px = std::max(0, width_px);
  height_px = std::max(0, height_px);
  if (width_px == width() && height_px == height()) return;
  QImage next = unfilled_picture(width_px, height_px);
  if (next.isNull() && width_px > 0 && height_px > 0) return;  // no memory for such a picture: keep the old one
  next.fill(pack(back_));
  const int w = std::min(width_px, width());
  const int h = std::min(height_px, height());
  for (int y = 0; y < h; ++y) {
    const auto* src = reinterpret_cast<const std::uint32_t*>(image_.constScanLine(y));
    auto* dst = reinterpret_cast<std::uint32_t*>(next.scanLine(y));
    std::copy(src, src + w, dst);
  }
  image_ = std::move(next);
  touch_all();
  if (pixel_scale_) reset_scale();
}

void Canvas::set_scale(double left, double top, double right, double bottom) {
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom)) return;
  if (right == left || bottom == top) return;
  pixel_scale_ = false;
  left_ = left;
  top_ = top;
  scale_w_ = right - left;
  scale_h_ = bottom - top;
}

void Canvas::reset_scale() {
  pixel_scale_ = true;
  left_ = 0.0;
  top_ = 0.0;
  scale_w_ = width();
  scale_h_ = height();
}

double Canvas::to_px_x(double x) const {
  if (pixel_scale_) return x;
  return (x - left_) * width() / scale_w_;
}

double Canvas::to_px_y(double y) const {
  if (pixel_scale_) return y;
  return (y - top_) * height() / scale_h_;
}

double Canvas::from_px_x(double px) const {
  if (pixel_scale_ || width() == 0) return px;
  return left_ + px * scale_w_ / width();
}

double Canvas::from_px_y(double py) const {
  if (pixel_scale_ || height() == 0) return py;
  return top_ + py * scale_h_ / height();
}

int Canvas::pixel_x(double x) const { return to_device(to_px_x(x)); }
int Canvas::pixel_y(double y) const { return to_device(to_px_y(y)); }

void Canvas::apply_pen(int x, int y, Rgb pen) {
  if (x < 0 || y < 0 || x >= width() || y >= height()) return;
  auto* row = reinterpret_cast<std::uint32_t*>(image_.scanLine(y));
  row[x] = combine(mode_, pack(pen), row[x]);
  touch(x, y);
}

void Canvas::stroke_segment(int x1, int y1, int x2, int y2, Rgb pen) {
  if (style_ == LineStyle::Transparent) return;
  bool include_last = line_width_ > 1;
  const long long length = std::max(std::llabs(static_cast<long long>(x2) - x1), std::llabs(static_cast<long long>(y2) - y1));
  if (length > kLongLine) {
    const double pad = line_width_ + 2.0;
    bool end_moved = false;
    if (!clip_long_segment(x1, y1, x2, y2, -pad, width() + pad, -pad, height() + pad, end_moved)) return;
    // A cut-off end lies outside the picture, so drawing it changes nothing visible.
    if (end_moved) include_last = true;
  }
  if (line_width_ == 1) {
    // Bresenham's pixels of one segment are distinct, so the pen goes straight onto the picture. The picture's
    // memory is taken once per segment and the changed rectangle widened once, by the corners of what was drawn.
    const int w = width(), h = height();
    if (w == 0 || h == 0) return;
    auto* bits = reinterpret_cast<std::uint32_t*>(image_.bits());
    const std::size_t stride = static_cast<std::size_t>(image_.bytesPerLine()) / sizeof(std::uint32_t);
    const std::uint32_t p = pack(pen);
    int lo_x = w, lo_y = h, hi_x = -1, hi_y = -1;
    const auto put = [&](int x, int y, std::uint32_t v) {
      bits[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)] = v;
      lo_x = std::min(lo_x, x);
      hi_x = std::max(hi_x, x);
      lo_y = std::min(lo_y, y);
      hi_y = std::max(hi_y, y);
    };
    const auto inside = [w, h](int x, int y) {
      return static_cast<unsigned>(x) < static_cast<unsigned>(w) && static_cast<unsigned>(y) < static_cast<unsigned>(h);
    };
    const std::span<const int> dashes = style_pattern(style_);
    if (dashes.empty() && mode_ == DrawMode::CopyPen) {
      walk_line(x1, y1, x2, y2, include_last, [&](int x, int y) {
        if (inside(x, y)) put(x, y, p);
      });
    } else {
      PatternWalker pattern(dashes);
      walk_line(x1, y1, x2, y2, include_last, [&](int x, int y) {
        if (pattern.next() && inside(x, y)) {
          put(x, y, combine(mode_, p, bits[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)]));
        }
      });
    }
    if (hi_x >= 0) {
      touch(lo_x, lo_y);
      touch(hi_x, hi_y);
    }
    return;
  }
  const auto offsets = pen_offsets(line_width_);
  PixelSet set(width(), height());
  walk_line(x1, y1, x2, y2, include_last, [&](int x, int y) { set.stamp(x, y, offsets); });
  set.finish();
  auto* bits = reinterpret_cast<std::uint32_t*>(image_.bits());
  const std::uint32_t p = pack(pen);
  // Format_RGB32 rows of a QImage are exactly width * 4 bytes, so an index y * width + x addresses a pixel.
  for (long long i : set.indices()) {
    bits[i] = combine(mode_, p, bits[i]);
    touch_index(i);
  }
}

void Canvas::box_px(int x1, int y1, int x2, int y2, Rgb pen, bool filled) {
  int l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2), b = std::max(y1, y2);
  if (filled) {
    l = std::max(l, 0);
    t = std::max(t, 0);
    r = std::min(r, width() - 1);
    b = std::min(b, height() - 1);
    for (int y = t; y <= b; ++y)
      for (int x = l; x <= r; ++x) apply_pen(x, y, pen);
    return;
  }
  if (style_ == LineStyle::Transparent) return;
  // Far-off boxes are cut to a frame just outside the picture; their edges there are invisible anyway.
  const int pad = line_width_ + 2;
  l = std::max(l, -pad);
  t = std::max(t, -pad);
  r = std::min(r, width() + pad);
  b = std::min(b, height() + pad);
  if (l > r || t > b) return;
  // The outline walked once around, clockwise from the top-left corner, each pixel once.
  const auto walk_outline = [&](auto&& f) {
    for (int x = l; x <= r; ++x) f(x, t);
    for (int y = t + 1; y <= b; ++y) f(r, y);
    if (b > t)
      for (int x = r - 1; x >= l; --x) f(x, b);
    if (r > l)
      for (int y = b - 1; y > t; --y) f(l, y);
  };
  if (line_width_ == 1) {
    const int w = width(), h = height();
    if (w == 0 || h == 0) return;
    auto* bits = reinterpret_cast<std::uint32_t*>(image_.bits());
    const std::size_t stride = static_cast<std::size_t>(image_.bytesPerLine()) / sizeof(std::uint32_t);
    const std::uint32_t p = pack(pen);
    PatternWalker pattern(style_pattern(style_));
    int lo_x = w, lo_y = h, hi_x = -1, hi_y = -1;
    walk_outline([&](int x, int y) {
      if (!pattern.next() || static_cast<unsigned>(x) >= static_cast<unsigned>(w) ||
          static_cast<unsigned>(y) >= static_cast<unsigned>(h)) {
        return;
      }
      std::uint32_t& d = bits[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)];
      d = combine(mode_, p, d);
      lo_x = std::min(lo_x, x);
      hi_x = std::max(hi_x, x);
      lo_y = std::min(lo_y, y);
      hi_y = std::max(hi_y, y);
    });
    if (hi_x >= 0) {
      touch(lo_x, lo_y);
      touch(hi_x, hi_y);
    }
    return;
  }
  const auto offsets = pen_offsets(line_width_);
  PixelSet set(width(), height());
  walk_outline([&](int x, int y) { set.stamp(x, y, offsets); });
  set.finish();
  auto* bits = reinterpret_cast<std::uint32_t*>(image_.bits());
  const std::uint32_t p = pack(pen);
  for (long long i : set.indices()) {
    bits[i] = combine(mode_, p, bits[i]);
    touch_index(i);
  }
}

void Canvas::circle_px(int cx, int cy, int r, Rgb pen) {
  PixelSet outline(width(), height());
  const auto offsets = pen_offsets(line_width_);
  // Midpoint circle: the eight symmetric points of each step.
  auto plot8 = [&](int x, int y) {
    const std::array<std::pair<int, int>, 8> pts{{{x, y}, {y, x}, {-y, x}, {-x, y}, {-x, -y}, {-y, -x}, {y, -x}, {x, -y}}};
    for (const auto& [dx, dy] : pts) outline.stamp(cx + dx, cy + dy, offsets);
  };
  int x = r, y = 0, err = 1 - r;
  while (x >= y) {
    plot8(x, y);
    ++y;
    if (err < 0) {
      err += 2 * y + 1;
    } else {
      --x;
      err += 2 * (y - x) + 1;
    }
  }
  outline.finish();
  auto* bits = reinterpret_cast<std::uint32_t*>(image_.bits());
  if (fill_) {
    const std::uint32_t f = pack(fill_colour_);
    const long long r2 = static_cast<long long>(r) * r;
    for (int dy = -r; dy <= r; ++dy) {
      const int y0 = cy + dy;
      if (y0 < 0 || y0 >= height()) continue;
      for (int dx = -r; dx <= r; ++dx) {
        const int x0 = cx + dx;
        if (x0 < 0 || x0 >= width()) continue;
        if (static_cast<long long>(dx) * dx + static_cast<long long>(dy) * dy > r2) continue;
        const long long i = static_cast<long long>(y0) * width() + x0;
        if (!outline.contains(i)) bits[i] = combine(mode_, f, bits[i]);
      }
    }
  }
  if (style_ == LineStyle::Transparent) return;
  const std::uint32_t p = pack(pen);
  for (long long i : outline.indices()) {
    bits[i] = combine(mode_, p, bits[i]);
    touch_index(i);
  }
}

PixelRect Canvas::dirty() const {
  if (dirty_r_ < dirty_l_ || dirty_b_ < dirty_t_) return PixelRect{};
  return PixelRect{dirty_l_, dirty_t_, dirty_r_ - dirty_l_ + 1, dirty_b_ - dirty_t_ + 1};
}

PixelRect Canvas::take_dirty() {
  const PixelRect r = dirty();
  dirty_l_ = dirty_t_ = 1 << 30;
  dirty_r_ = dirty_b_ = -1;
  return r;
}

void Canvas::clear() {
  image_.fill(pack(back_));
  touch_all();
  move_to(left_, top_);
}

void Canvas::point(double x, double y) { point(x, y, fore_); }

void Canvas::point(double x, double y, Rgb colour) {
  if (!finite(x, y)) return;
  move_to(x, y);
  const int px = pixel_x(x), py = pixel_y(y);
  if (line_width_ == 1) {
    apply_pen(px, py, colour);
    return;
  }
  PixelSet set(width(), height());
  set.stamp(px, py, pen_offsets(line_width_));
  set.finish();
  auto* bits = reinterpret_cast<std::uint32_t*>(image_.bits());
  for (long long i : set.indices()) {
    bits[i] = combine(mode_, pack(colour), bits[i]);
    touch_index(i);
  }
}

void Canvas::line(double x1, double y1, double x2, double y2) { line(x1, y1, x2, y2, fore_); }

void Canvas::line(double x1, double y1, double x2, double y2, Rgb colour) {
  if (!finite(x1, y1) || !finite(x2, y2)) return;
  move_to(x2, y2);
  stroke_segment(pixel_x(x1), pixel_y(y1), pixel_x(x2), pixel_y(y2), colour);
}

void Canvas::line_to(double x, double y) { line(cur_x_, cur_y_, x, y, fore_); }
void Canvas::line_to(double x, double y, Rgb colour) { line(cur_x_, cur_y_, x, y, colour); }

void Canvas::box(double x1, double y1, double x2, double y2, bool filled) { box(x1, y1, x2, y2, fore_, filled); }

void Canvas::box(double x1, double y1, double x2, double y2, Rgb colour, bool filled) {
  if (!finite(x1, y1) || !finite(x2, y2)) return;
  move_to(x2, y2);
  box_px(pixel_x(x1), pixel_y(y1), pixel_x(x2), pixel_y(y2), colour, filled);
}

void Canvas::circle(double x, double y, double radius) { circle(x, y, radius, fore_); }

void Canvas::circle(double x, double y, double radius, Rgb colour) {
  if (!finite(x, y) || !std::isfinite(radius)) return;
  move_to(x, y);
  const double r_px = std::abs(pixel_scale_ ? radius : radius * width() / scale_w_);
  // A circle far larger than the picture is not worth walking; nothing of a sane plot needs one.
  if (r_px > 4.0 * (width() + height()) + 16.0) return;
  circle_px(pixel_x(x), pixel_y(y), static_cast<int>(std::floor(r_px + 0.5)), colour);
}

void Canvas::print(std::string_view text) {
  const double x = cur_x_, y = cur_y_;
  draw_text(x, y, text, font_, 0.0);
  move_to(left_, y + text_height(text));
}

void Canvas::draw_text(double x, double y, std::string_view text, double angle_deg) {
  draw_text(x, y, text, font_, angle_deg);
}

void Canvas::draw_text(double x, double y, std::string_view text, const CanvasFont& font, double angle_deg) {
  if (text.empty() || !finite(x, y) || !std::isfinite(angle_deg) || width() == 0 || height() == 0) return;
  if (!ensure_gui_application()) return;
  const QFont qfont = make_qfont(font);
  QPainter painter(&image_);
  painter.setRenderHint(QPainter::TextAntialiasing, false);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setFont(qfont);
  painter.setPen(QColor(fore_.r, fore_.g, fore_.b));
  painter.translate(pixel_x(x), pixel_y(y));
  touch_all();
  // Angles count counter-clockwise on screen; Qt's rotation runs clockwise because its y axis points down.
  painter.rotate(-angle_deg);
  painter.drawText(0, QFontMetrics(qfont).ascent(), to_qstring(text));
}

int Canvas::text_width_px(std::string_view text) const {
  if (!ensure_gui_application()) return 0;
  return QFontMetrics(make_qfont(font_)).horizontalAdvance(to_qstring(text));
}

int Canvas::text_height_px(std::string_view /*text*/) const {
  if (!ensure_gui_application()) return 0;
  return QFontMetrics(make_qfont(font_)).height();
}

double Canvas::text_width(std::string_view text) const {
  const double px = text_width_px(text);
  return pixel_scale_ || width() == 0 ? px : px * scale_w_ / width();
}

double Canvas::text_height(std::string_view text) const {
  const double px = text_height_px(text);
  return pixel_scale_ || height() == 0 ? px : px * scale_h_ / height();
}

void Canvas::set_pixel(int x, int y, Rgb colour) {
  if (x < 0 || y < 0 || x >= width() || y >= height()) return;
  reinterpret_cast<std::uint32_t*>(image_.scanLine(y))[x] = pack(colour);
  touch(x, y);
}

Rgb Canvas::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width() || y >= height()) return Rgb{};
  return unpack(reinterpret_cast<const std::uint32_t*>(image_.constScanLine(y))[x]);
}

void Canvas::line_px(int x1, int y1, int x2, int y2) { line_px(x1, y1, x2, y2, fore_); }

void Canvas::line_px(int x1, int y1, int x2, int y2, Rgb colour) {
  auto lim = [](int v) { return static_cast<int>(std::clamp<double>(v, -kFarPixel, kFarPixel)); };
  stroke_segment(lim(x1), lim(y1), lim(x2), lim(y2), colour);
}

void Canvas::invert_rect(const PixelRect& r) {
  if (r.width <= 0 || r.height <= 0) return;
  const long long x_end = std::min<long long>(static_cast<long long>(r.x) + r.width, width());
  const long long y_end = std::min<long long>(static_cast<long long>(r.y) + r.height, height());
  for (long long y = std::max(r.y, 0); y < y_end; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(image_.scanLine(static_cast<int>(y)));
    for (long long x = std::max(r.x, 0); x < x_end; ++x) row[x] = 0xFF000000u | (~row[x] & 0x00FFFFFFu);
  }
  if (x_end > std::max(r.x, 0) && y_end > std::max(r.y, 0)) {
    touch(std::max(r.x, 0), std::max(r.y, 0));
    touch(static_cast<int>(x_end - 1), static_cast<int>(y_end - 1));
  }
}

void Canvas::stretch_bitmap(const Bitmap8& bitmap, const PixelRect& dest, const PixelRect& source, RasterOp op) {
  if (dest.width <= 0 || dest.height <= 0 || source.width <= 0 || source.height <= 0) return;
  if (op == RasterOp::DstInvert) {
    invert_rect(dest);
    return;
  }
  const long long x_begin = std::max(0, dest.x);
  const long long x_end = std::min<long long>(static_cast<long long>(dest.x) + dest.width, width());
  const long long y_begin = std::max(0, dest.y);
  const long long y_end = std::min<long long>(static_cast<long long>(dest.y) + dest.height, height());
  if (x_begin >= x_end || y_begin >= y_end) return;
  touch(static_cast<int>(x_begin), static_cast<int>(y_begin));
  touch(static_cast<int>(x_end - 1), static_cast<int>(y_end - 1));

  std::array<std::uint32_t, 256> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = pack(bitmap.palette()[i]);

  const long long source_top_row = static_cast<long long>(source.y) + source.height - 1;
  if (dest.width == source.width && source.x + (x_begin - dest.x) >= 0 &&
      source.x + (x_end - 1 - dest.x) < bitmap.width()) {
    // One bitmap column per picture column, all inside the bitmap (a frame shown at step 1): a plain copy
    // through the colour table, row by row.
    const long long shift = static_cast<long long>(source.x) - dest.x;
    for (long long y = y_begin; y < y_end; ++y) {
      const long long j = y - dest.y;
      const long long memory_row = source_top_row - j * source.height / dest.height;
      if (memory_row < 0 || memory_row >= bitmap.height()) continue;
      const std::uint8_t* src = bitmap.bytes().data() + memory_row * bitmap.stride();
      auto* row = reinterpret_cast<std::uint32_t*>(image_.scanLine(static_cast<int>(y)));
      for (long long x = x_begin; x < x_end; ++x) row[x] = colours[src[x + shift]];
    }
    return;
  }

  // Source column of each visible destination column; -1 where the source lies outside the bitmap.
  std::vector<int> column(static_cast<std::size_t>(x_end - x_begin));
  for (long long x = x_begin; x < x_end; ++x) {
    const long long i = x - dest.x;
    const long long sx = source.x + i * source.width / dest.width;
    column[static_cast<std::size_t>(x - x_begin)] = (sx >= 0 && sx < bitmap.width()) ? static_cast<int>(sx) : -1;
  }
  for (long long y = y_begin; y < y_end; ++y) {
    const long long j = y - dest.y;
    const long long memory_row = source_top_row - j * source.height / dest.height;
    if (memory_row < 0 || memory_row >= bitmap.height()) continue;
    const std::uint8_t* src = bitmap.bytes().data() + memory_row * bitmap.stride();
    auto* row = reinterpret_cast<std::uint32_t*>(image_.scanLine(static_cast<int>(y)));
    for (long long x = x_begin; x < x_end; ++x) {
      const int sx = column[static_cast<std::size_t>(x - x_begin)];
      if (sx >= 0) row[x] = colours[src[sx]];
    }
  }
}

}  // namespace telk::platform
