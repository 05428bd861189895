// telk-fits: the spectrum workbench.
#include "specbench/app/telk_fits_app.hpp"

int main(int argc, char** argv) { return telk::specbench::run_telk_fits(argc, argv); }
