// The console on Linux: UTF-8 out, the language from the locale variables.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <iostream>

#include "cli/cli.h"

namespace {

// The locale the user asked for, in the order the C library looks at the
// variables; it need not be installed for us to speak its language.
CliLanguage LanguageFromEnvironment() {
  for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char *value = getenv(name);
    if (value != nullptr && *value != '\0') return value[0] == 'z' && value[1] == 'h' ? LANGUAGE_CHINESE : LANGUAGE_ENGLISH;
  }
  return LANGUAGE_ENGLISH;
}

void Write(FILE *stream, const std::string &text) {
  fwrite(text.data(), 1, text.size(), stream);
  fflush(stream);
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char **argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

Console SystemConsole() {
  Console console;
  console.language = LanguageFromEnvironment();
  console.inputIsTerminal = isatty(STDIN_FILENO);
  console.errorIsTerminal = isatty(STDERR_FILENO);
  console.out = [](const std::string &text) { Write(stdout, text); };
  console.err = [](const std::string &text) { Write(stderr, text); };
  console.readLine = [](std::string *line) { return (bool)std::getline(std::cin, *line); };
  return console;
}

const char *AccessHint(CliLanguage language) {
  if (language == LANGUAGE_CHINESE)
    return "普通用户打开DUMP器需要 udev 规则 60-brannox.rules，看来它还没有安装或还没有生效。\n"
           "Debian 软件包会把它装进 /usr/lib/udev/rules.d/；从源码树安装时：\n"
           "  sudo cp packaging/linux/60-brannox.rules /etc/udev/rules.d/\n"
           "  sudo udevadm control --reload-rules && sudo udevadm trigger\n"
           "（用 cmake --install 安装时，规则在安装前缀的 lib/udev/rules.d/ 里。）然后拔下DUMP器再插上。";
  return "Opening the dumper without root needs the udev rule 60-brannox.rules, which seems to be missing "
         "or not yet in effect. The Debian package puts it in /usr/lib/udev/rules.d/; from the source tree, "
         "add it:\n"
         "  sudo cp packaging/linux/60-brannox.rules /etc/udev/rules.d/\n"
         "  sudo udevadm control --reload-rules && sudo udevadm trigger\n"
         "(cmake --install puts the rule in lib/udev/rules.d/ under its prefix.) Then plug the dumper in again.";
}

const char *NotFoundHint(CliLanguage) { return ""; }

// libusb is linked in: the program would not have started without it.
const char *NoLibraryHint(CliLanguage) { return ""; }
