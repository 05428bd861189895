// The batch extraction's entry for one file, from the header facts the shell reads.
#pragma once

#include <string>

#include "imagebench/extraction/integration.hpp"
#include "imagebench/shell/image_services.hpp"

namespace telk::imagebench {

extraction::BatchFile BatchFileFromHeader(const std::string& path, const HeaderFacts& h);

}  // namespace telk::imagebench
