// telk20t: the classic build of the spectrum workbench, working on .200 spectra with their FDS wavelength files.
#include "specbench/files/edition.hpp"
#include "specbench/app/telk_fits_app.hpp"

int main(int argc, char** argv) {
  return telk::specbench::run_telk_fits(argc, argv, telk::specbench::Edition::Classic);
}
