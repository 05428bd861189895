// Starting other programs: the workbenches start each other, the launcher starts a workbench, and files are opened
// with the program the desktop associates with them.
//
// A program is started with an argument vector, never through a shell, so no text of a file name or command line
// can change what runs. The caller does not wait for the program. The started program runs in a session of its own
// (it outlives a terminal that is closed, as a program started from the desktop does) and is not a child of the
// caller: an intermediate process starts it and ends at once, so the program is adopted by the system and never
// lingers as a zombie of a long-running workbench; the intermediate reports whether the start succeeded.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace telk::platform {

// The executable that `program` names: a name holding "/" as it stands; a bare name is looked up first in
// `program_dir()` (the suite's programs are installed side by side) and then in the folders of PATH. The current
// folder is not searched: a data folder must never supply a program. Empty when nothing executable is found.
std::filesystem::path resolve_program(const std::string& program);

// Starts `program` (resolved by `resolve_program`) with `arguments` (argv[1] ...; argv[0] is `program` as given),
// in the current folder and environment, without waiting. Empty error code when the program is running;
// std::errc::no_such_file_or_directory when it is not found, else the reason it could not be started.
std::error_code start_program(const std::string& program, const std::vector<std::string>& arguments);

// Opens `file` with the program the desktop associates with its type, through `xdg-open` (from xdg-utils). The path
// is handed over made absolute, so that a name cannot be taken for an option or a URL. Reports a failure to start
// `xdg-open`; whether a program is associated is for xdg-open to tell the user.
std::error_code open_with_default_program(const std::filesystem::path& file);

// Opens a web address in the desktop's browser through `xdg-open`. Only "http://" and "https://" addresses (scheme
// in any case) are handed over, so that no address can open a local file or start a program by another scheme;
// anything else gives std::errc::invalid_argument without starting anything.
std::error_code open_url(const std::string& url);

// The message for `target` (a file or an address) that open_with_default_program or open_url could not hand over
// with `ec`: when the desktop's opener itself is missing, it says so and names the target and the package that
// provides the opener; otherwise it names the target and the reason.
std::string opener_failure_message(const std::string& target, std::error_code ec);

}  // namespace telk::platform
