#include "cli/cli.h"

int main(int argc, char **argv) {
  Console console = SystemConsole();
  return RunCli(std::vector<std::string>(argv + 1, argv + argc), console);
}
