// The companions' lists and settings on any bytes: Lumisift's spectra list with its log of unusable entries and its
// settings (the start-up correction, then Find in List), and Orbalin's VALD extracts made into a LIN list. A list
// Lumisift cannot read stays as it was; a corrected list keeps its count and every row. A LIN file that is written
// is whole records of its layout.
// Input: a kind byte (even: Lumisift, odd: Orbalin), a flag byte (Orbalin: bit 0 the old layout; the columns come
// from the next five bytes), then for Lumisift the list, a line "#LOG#", the log, a line "#INI#" and the settings
// (the list and its folder are set when the settings name none); for Orbalin the VALD file.
#include <cstdint>
#include <string>
#include <vector>

#include "companions/Lumisift/lumisift.hpp"
#include "companions/Orbalin/lin_conversion.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/fuzz/fuzz_support.hpp"

using namespace telk;

namespace {

std::string part(std::string_view& rest, std::string_view mark) {
  const size_t at = rest.find(mark);
  std::string taken(rest.substr(0, at));
  rest.remove_prefix(at == std::string_view::npos ? rest.size() : at + mark.size());
  return taken;
}

void lumisift_run(std::string_view rest) {
  const auto folder = fuzz::scratch_folder() / "spectra";
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder, ec);
  const std::string list = part(rest, "#LOG#\n"), log = part(rest, "#INI#\n");
  const auto list_path = folder / lumisift::kListName;
  fuzz::scratch_file("spectra/" + std::string(lumisift::kListName), list);
  if (!log.empty()) fuzz::scratch_file("spectra/all-spectra.log", log);
  const std::string ini = "[Misc]\r\nSearchPath=" + folder.string() + "/\r\nDatabasePath=" + list_path.string() +
                          "\r\n" + std::string(rest);
  const auto ini_path = fuzz::scratch_file("Lumisift.ini", ini);
  const auto before = lumisift::ReadSpectraList(list_path);

  platform::ScriptedDialogs dialogs;
  dialogs.on_unanswered([](const platform::DialogRecord&) {});  // messages of refused input are expected here
  dialogs.set_default_answer(platform::Answer::Yes);
  lumisift::Lumisift l(dialogs, ini_path, [](const std::string&, const std::vector<std::string>&) {
    return std::error_code();
  });
  l.start();
  const std::string after_bytes = fuzz::file_bytes(list_path);
  if (!before) {
    TELK_FUZZ_CHECK(after_bytes == list);  // a list it cannot read is left as it is
  } else if (after_bytes != list) {
    const auto after = lumisift::ReadSpectraList(list_path);
    TELK_FUZZ_CHECK(after.ok());
    TELK_FUZZ_CHECK(after->announced == before->announced && after->rows.size() == before->rows.size());
  }
  l.names_box = "HD 1\nBD 2\n";
  l.find_in_list();
}

void orbalin_run(uint8_t flags, const uint8_t columns[5], std::string_view vald) {
  const auto path = fuzz::scratch_file("extract.vald", vald);
  const auto output = fuzz::scratch_folder() / "out.lin";
  std::error_code ec;
  std::filesystem::remove(output, ec);
  platform::ScriptedDialogs dialogs;
  dialogs.on_unanswered([](const platform::DialogRecord&) {});  // messages of refused input are expected here
  orbalin::LinConversion run(dialogs, {path.string()}, "Elm Ion");
  run.layout = flags & 1 ? orbalin::Layout::OldWidth : orbalin::Layout::NewWidth;
  run.settings.element_column = std::to_string(columns[0] % 12);
  run.settings.wavelength_column = std::to_string(columns[1] % 12);
  run.settings.excitation_column = std::to_string(columns[2] % 12);
  run.settings.depth_column = std::to_string(columns[3] % 12);
  run.settings.critical_length = std::to_string(columns[4]);
  run.set_output(output);
  if (!run.go() || run.state() != orbalin::LinConversion::State::AwaitingDepth) return;
  if (!run.continue_depth(run.depth_low_text(), run.depth_high_text())) return;
  if (run.state() != orbalin::LinConversion::State::Done || !std::filesystem::exists(output, ec)) return;
  const size_t record = flags & 1 ? 68 : 122;
  TELK_FUZZ_CHECK(fuzz::file_bytes(output).size() % record == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t kind = in.byte();
  const uint8_t flags = in.byte();
  if (kind % 2 == 0) {
    lumisift_run(in.rest());
    return 0;
  }
  uint8_t columns[5];
  for (uint8_t& c : columns) c = in.byte();
  orbalin_run(flags, columns, in.rest());
  return 0;
}
