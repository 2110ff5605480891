// brannox-cli: the save transfer from the command line. The same dumper
// link and save-memory steps as the dialog, with a console front end.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Exit codes, as --help and the README list them.
enum CliExit {
  EXIT_DONE = 0,
  EXIT_USAGE = 1,           // usage or file error, or the write was not confirmed
  EXIT_LINK = 2,            // no dumper, or it stopped answering
  EXIT_NO_SAVE_MEMORY = 3,  // the cartridge did not take the test write
  EXIT_DIFFERENT = 4,       // verify found differences, or a write read back different
  EXIT_READS_DIFFER = 5,    // the two reads of a backup differed
};

enum CliLanguage { LANGUAGE_ENGLISH, LANGUAGE_CHINESE };

// Where the tool talks to its user. Text is UTF-8; the writers put it on the
// screen as the platform needs.
struct Console {
  CliLanguage language = LANGUAGE_ENGLISH;
  bool inputIsTerminal = false;
  bool errorIsTerminal = false;  // the progress bar only goes to a terminal
  bool noWait = false;           // --no-wait: give up at once when the dumper is busy
  std::function<void(const std::string &)> out, err;
  // One line of the user's answer; false at the end of the input.
  std::function<bool(std::string *)> readLine;
};

// The console of this process (console_*.cpp).
Console SystemConsole();

// This process's arguments, without the program name, in UTF-8, as the
// file layer takes paths (console_*.cpp).
std::vector<std::string> CommandLineArguments(int argc, char **argv);

// What to do when a device with the dumper's ids is there but cannot be
// opened or read, when none is there (empty: nothing to add), and when the
// USB library itself could not be loaded (only on Windows); the platform's
// own advice (console_*.cpp).
const char *AccessHint(CliLanguage language);
const char *NotFoundHint(CliLanguage language);
const char *NoLibraryHint(CliLanguage language);

// Runs one command line (args without the program name); returns a CliExit.
int RunCli(const std::vector<std::string> &args, Console &console);
