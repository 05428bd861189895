// 1-based arrays with the first index varying fastest: Matrix<T> (column, row) for images and order arrays, and
// Array3<T> (i, j, k) for tables such as the aperture limits by (column, order, limit).
//
// The storage is one contiguous block (big ones in 2 MB pages) in the layout the numerical library expects:
// element (i, j) of an n1 x n2 matrix lies at data()[(i - 1) + (j - 1) * n1]. Index checks are asserts (debug builds
// only).
#pragma once

#include <cassert>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <vector>

#include "common/big_array.hpp"

namespace telk {

namespace detail {
// a * b, refused (std::length_error, as std::vector refuses a count beyond its max_size) when it does not fit in a
// size_t: a wrapped product would allocate a small block that the element access then addresses far outside of.
inline std::size_t checked_extent_product(std::size_t a, std::size_t b) {
  if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a) {
    throw std::length_error("telk array: extents too large");
  }
  return a * b;
}
}  // namespace detail

template <class T>
class Matrix {
 public:
  Matrix() = default;
  // n1 values along the first (fastest) index, n2 along the second, all set to `fill`.
  Matrix(std::size_t n1, std::size_t n2, const T& fill = T())
      : n1_(n1), n2_(n2), data_(detail::checked_extent_product(n1, n2), fill) {}

  std::size_t size1() const { return n1_; }  // extent of the first index (columns, pixels)
  std::size_t size2() const { return n2_; }  // extent of the second index (rows, orders)
  std::size_t cols() const { return n1_; }
  std::size_t rows() const { return n2_; }
  std::size_t size() const { return data_.size(); }
  bool empty() const { return data_.empty(); }

  // Element (i, j), 1 <= i <= size1(), 1 <= j <= size2().
  T& operator()(std::size_t i, std::size_t j) {
    assert(i >= 1 && i <= n1_ && j >= 1 && j <= n2_);
    return data_[(i - 1) + (j - 1) * n1_];
  }
  const T& operator()(std::size_t i, std::size_t j) const {
    assert(i >= 1 && i <= n1_ && j >= 1 && j <= n2_);
    return data_[(i - 1) + (j - 1) * n1_];
  }
  // True when (i, j) lies inside the matrix (for callers that must check indices taken from data).
  bool contains(long long i, long long j) const {
    return i >= 1 && j >= 1 && static_cast<std::size_t>(i) <= n1_ && static_cast<std::size_t>(j) <= n2_;
  }

  // The contiguous storage, first index fastest.
  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }
  // The n1 values of column-major "line" j (all i for one j), 1 <= j <= size2().
  T* line(std::size_t j) {
    assert(j >= 1 && j <= n2_);
    return data_.data() + (j - 1) * n1_;
  }
  const T* line(std::size_t j) const {
    assert(j >= 1 && j <= n2_);
    return data_.data() + (j - 1) * n1_;
  }

  // New extents; every element is set to `fill` (old contents are not kept). Extents that are refused leave the
  // matrix as it was.
  void resize(std::size_t n1, std::size_t n2, const T& fill = T()) {
    data_.assign(detail::checked_extent_product(n1, n2), fill);
    n1_ = n1;
    n2_ = n2;
  }
  // New extents for a caller that writes every element next: the storage of a matrix that already has them is
  // kept as it is, and new storage is not filled (no pass over frame-sized memory before the real one). Extents
  // that are refused leave the matrix as it was.
  void resize_for_overwrite(std::size_t n1, std::size_t n2) {
    const std::size_t n = detail::checked_extent_product(n1, n2);
    if (n != data_.size()) {
      BigArray<T> fresh;
      fresh.resize(n);
      data_.swap(fresh);
    }
    n1_ = n1;
    n2_ = n2;
  }
  // The same for a frame read from a file: storage of an eighth of a huge page up to a whole one is taken as one
  // huge page (see ReserveWholeHugePage).
  void resize_frame_for_overwrite(std::size_t n1, std::size_t n2) {
    const std::size_t n = detail::checked_extent_product(n1, n2);
    if (n != data_.size()) {
      BigArray<T> fresh;
      ReserveWholeHugePage(fresh, n);
      fresh.resize(n);
      data_.swap(fresh);
    }
    n1_ = n1;
    n2_ = n2;
  }
  void fill(const T& value) { data_.assign(data_.size(), value); }
  void clear() {
    n1_ = n2_ = 0;
    data_.clear();
    data_.shrink_to_fit();
  }

  auto begin() { return data_.begin(); }
  auto end() { return data_.end(); }
  auto begin() const { return data_.begin(); }
  auto end() const { return data_.end(); }

  bool operator==(const Matrix& other) const = default;

 private:
  std::size_t n1_ = 0;
  std::size_t n2_ = 0;
  BigArray<T> data_;  // frames of many megabytes come in huge pages (see big_array.hpp)
};

template <class T>
class Array3 {
 public:
  Array3() = default;
  Array3(std::size_t n1, std::size_t n2, std::size_t n3, const T& fill = T())
      : n1_(n1), n2_(n2), n3_(n3),
        data_(detail::checked_extent_product(detail::checked_extent_product(n1, n2), n3), fill) {}

  std::size_t size1() const { return n1_; }
  std::size_t size2() const { return n2_; }
  std::size_t size3() const { return n3_; }
  std::size_t size() const { return data_.size(); }
  bool empty() const { return data_.empty(); }

  // Element (i, j, k), all 1-based; i varies fastest, then j, then k.
  T& operator()(std::size_t i, std::size_t j, std::size_t k) {
    assert(i >= 1 && i <= n1_ && j >= 1 && j <= n2_ && k >= 1 && k <= n3_);
    return data_[(i - 1) + n1_ * ((j - 1) + n2_ * (k - 1))];
  }
  const T& operator()(std::size_t i, std::size_t j, std::size_t k) const {
    assert(i >= 1 && i <= n1_ && j >= 1 && j <= n2_ && k >= 1 && k <= n3_);
    return data_[(i - 1) + n1_ * ((j - 1) + n2_ * (k - 1))];
  }
  bool contains(long long i, long long j, long long k) const {
    return i >= 1 && j >= 1 && k >= 1 && static_cast<std::size_t>(i) <= n1_ &&
           static_cast<std::size_t>(j) <= n2_ && static_cast<std::size_t>(k) <= n3_;
  }

  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }

  // New extents; every element is set to `fill` (old contents are not kept). Extents that are refused leave the
  // array as it was.
  void resize(std::size_t n1, std::size_t n2, std::size_t n3, const T& fill = T()) {
    data_.assign(detail::checked_extent_product(detail::checked_extent_product(n1, n2), n3), fill);
    n1_ = n1;
    n2_ = n2;
    n3_ = n3;
  }
  void fill(const T& value) { data_.assign(data_.size(), value); }
  void clear() {
    n1_ = n2_ = n3_ = 0;
    data_.clear();
    data_.shrink_to_fit();
  }

  bool operator==(const Array3& other) const = default;

 private:
  std::size_t n1_ = 0;
  std::size_t n2_ = 0;
  std::size_t n3_ = 0;
  BigArray<T> data_;  // filled explicitly on construction and resize
};

}  // namespace telk
