/*
 * Runs run_baryfix through the shared console runner and exits with the runner's result.
 */
#include "utilities/baryfix/baryfix.hpp"

int main(int argc, char** argv) {
  return telk::utilities::run_console_tool(argc, argv, "Baryfix", true, telk::utilities::baryfix::run_baryfix, false,
                                           telk::utilities::FileRunAt::First);
}
