#include "cli/cli.h"

#include <CLI/CLI.hpp>

#include <sstream>

#include "cli/commands.h"
#include "cli/front_end.h"
#include "cli/messages.h"
#include "cli/signals.h"

namespace {

const char kVersion[] = "brannox-cli 1.0.0.1";

// CLI11's help labels in the console's language.
void Localise(CLI::App &app, const Console &console) {
  if (console.language != LANGUAGE_CHINESE) return;
  auto formatter = app.get_formatter();
  formatter->label("Usage", "用法");
  formatter->label("OPTIONS", "选项");
  formatter->label("SUBCOMMAND", "命令");
  formatter->label("Positionals", "参数");
  formatter->label("REQUIRED", "必需");
  app.option_defaults()->group("选项");
}

}  // namespace

int RunCli(const std::vector<std::string> &args, Console &console) {
  // Until a command says more: a signal stops the tool, which has changed nothing yet.
  SetSignalLines(SignalLine(console, Say(console, kStoppedNothing)), "");
  CLI::App app(Say(console, kHelpTool), "brannox-cli");
  Localise(app, console);
  app.set_help_flag("-h,--help", Say(console, kHelpHelp));
  app.set_version_flag("--version", kVersion, Say(console, kHelpVersion));
  app.footer(Say(console, kHelpExitCodes) + "\n\n" + Say(console, kHelpBusy) + "\n\n" + Say(console, kHelpFiles));
  app.require_subcommand(1);
  app.fallthrough();  // -q may come after the command too
  bool quiet = false;
  app.add_flag("-q,--quiet", quiet, Say(console, kHelpQuiet));
  app.add_flag("--no-wait", console.noWait, Say(console, kHelpNoWait));
  std::string commandGroup = console.language == LANGUAGE_CHINESE ? "命令" : "Commands";
  auto addCommand = [&](const char *name, const Text &help) {
    CLI::App *command = app.add_subcommand(name, Say(console, help))->group(commandGroup);
    command->get_help_ptr()->group(app.get_help_ptr()->get_group());  // made before it inherits the group
    return command;
  };

  std::string file;
  bool force = false, yes = false;
  CLI::App *backup = addCommand("backup", kHelpBackup);
  backup->add_option("FILE", file, Say(console, kHelpBackupFile))->type_name("");
  backup->add_flag("-f,--force", force, Say(console, kHelpForce));
  CLI::App *write = addCommand("write", kHelpWrite);
  write->add_option("FILE", file, Say(console, kHelpWriteFile))->required()->type_name("");
  write->add_flag("-y,--yes", yes, Say(console, kHelpYes));
  CLI::App *verify = addCommand("verify", kHelpVerify);
  verify->add_option("FILE", file, Say(console, kHelpVerifyFile))->required()->type_name("");
  CLI::App *info = addCommand("info", kHelpInfo);
  CLI::App *history = addCommand("history", kHelpHistory);
  CLI::App *undo = addCommand("undo", kHelpUndo);
  undo->add_flag("-y,--yes", yes, Say(console, kHelpYes));

  // CLI11 wants the arguments back to front.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError &e) {
    std::ostringstream out, err;
    int code = app.exit(e, out, err);
    console.out(out.str());
    if (code == 0) return EXIT_DONE;  // --help, --version
    SayErr(console, kUsageError, e.what());
    return EXIT_USAGE;
  }

  if (backup->parsed()) return BackupCommand(console, file, force, quiet);
  if (write->parsed()) return WriteCommand(console, file, yes, quiet);
  if (verify->parsed()) return VerifyCommand(console, file, quiet);
  if (info->parsed()) return InfoCommand(console);
  if (history->parsed()) return HistoryCommand(console);
  if (undo->parsed()) return UndoCommand(console, yes, quiet);
  return EXIT_USAGE;  // require_subcommand(1) leaves no other way
}
