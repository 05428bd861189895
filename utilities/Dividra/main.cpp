/*
 * Hands run_dividra to the shared console runner, whose return value becomes the exit status.
 */
#include "utilities/Dividra/dividra.hpp"

int main(int argc, char** argv) {
  return telk::utilities::run_console_tool(argc, argv, "Dividra", false, telk::utilities::dividra::run_dividra, false,
                                           telk::utilities::FileRunAt::FirstBeforeSectionsFile);
}
