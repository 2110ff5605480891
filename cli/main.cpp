#include "cli/cli.h"
#include "cli/signals.h"
#include "dumper/dumper.h"

int main(int argc, char **argv) {
  UseSystemLibrariesOnly();
  Console console = SystemConsole();
  WatchSignals(console);
  return RunCli(CommandLineArguments(argc, argv), console);
}
