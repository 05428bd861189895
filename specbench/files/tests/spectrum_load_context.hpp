// The load settings of the spectrum loader tests: the defaults, with messages going to the test's sink.
#pragma once

#include <utility>

#include "specbench/files/spectrum_loader.hpp"

namespace telk::specbench {

inline SpectrumLoadContext context_showing(fits::MessageSink show) {
  SpectrumLoadContext c;
  c.show = std::move(show);
  return c;
}

}  // namespace telk::specbench
