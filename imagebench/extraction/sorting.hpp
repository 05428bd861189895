// Sorting of short numeric lists of the image workbench (marks of an order by column and the like).
#pragma once

#include <span>

namespace telk::extraction {

// QuickSortPair - sorts `keys` ascending in place and moves `companion` alike
// A quicksort with an explicit stack of ranges and the middle element's value as pivot; equal keys end in no
// defined order among themselves (the sort is not stable). `companion` must be at least as long as `keys`;
// an empty list is left as it is.
void QuickSortPair(std::span<float> keys, std::span<float> companion);

}  // namespace telk::extraction
