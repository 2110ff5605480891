#include "cli/cli.h"
#include "cli/signals.h"

int main(int argc, char **argv) {
  Console console = SystemConsole();
  WatchSignals(console);
  return RunCli(CommandLineArguments(argc, argv), console);
}
