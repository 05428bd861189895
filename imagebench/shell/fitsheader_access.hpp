// The shell's HeaderAccess on the workbench's FITS header layer (ReadFitsHeaderInfo, SetFitsKeyword).
#pragma once

#include <memory>

#include "imagebench/shell/file_picker.hpp"
#include "imagebench/shell/image_services.hpp"

namespace telk::imagebench {

class FitsModule;

class FitsHeaderAccess : public HeaderAccess {
 public:
  // `module` is the workbench's one header module (it keeps the values of the last read for other tools).
  explicit FitsHeaderAccess(FitsModule& module) : module_(module) {}
  HeaderFacts read(const std::filesystem::path& path) override;
  bool set_keyword(const std::filesystem::path& path, const std::string& keyword, const std::string& value,
                   bool quoted) override;

 private:
  FitsModule& module_;
};

// The picker's header reader on the same module: the job text is set for the call (it decides how ".100" files
// are read) and the binary-table and text-table flags are taken from the module afterwards.
class FitsPickerHeaders : public PickerHeaderReader {
 public:
  explicit FitsPickerHeaders(FitsModule& module) : module_(module) {}
  PickedHeader read(const std::filesystem::path& path, const std::string& job) override;

 private:
  FitsModule& module_;
};

}  // namespace telk::imagebench
