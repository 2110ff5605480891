#include "cli/cli.h"

int main(int argc, char **argv) {
  Console console = SystemConsole();
  return RunCli(CommandLineArguments(argc, argv), console);
}
