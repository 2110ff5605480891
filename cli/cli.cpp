#include "cli/cli.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <sstream>

#include "cli/commands.h"
#include "cli/front_end.h"
#include "cli/messages.h"
#include "cli/signals.h"

namespace {

const char kVersion[] = "brannox-cli 1.0.0.1";

// ---- the help's layout: 80 columns, Chinese characters two wide ------------

const std::size_t kHelpWidth = 80;
const std::size_t kNameColumn = 16;  // options and commands, then their texts

struct Piece {
  std::string text;
  std::size_t width;
  bool spaceBefore;
};

// Whether a piece ends with an opening bracket, or starts with closing
// punctuation.
bool Opens(const std::string &piece) {
  for (const char *mark : {"（", "《", "“"})
    if (piece.size() >= 3 && piece.compare(piece.size() - 3, 3, mark) == 0) return true;
  return false;
}
bool Closes(const std::string &piece) {
  for (const char *mark : {"，", "。", "、", "；", "：", "？", "！", "）", "》", "”"})
    if (piece.rfind(mark, 0) == 0) return true;
  return false;
}

bool Ideograph(uint32_t point) { return point >= 0x4E00 && point <= 0x9FFF; }
bool Latin(uint32_t point) { return point < 0x80 && (isalnum(static_cast<int>(point)) || point == '%' || point == '$'); }

// The pieces a line may break between: words, and each wide character. A
// line break of the text is a space only between two narrow characters, or
// between a Chinese character and a Latin word: never next to Chinese
// punctuation.
std::vector<Piece> Pieces(const std::string &text) {
  std::vector<Piece> pieces;
  bool space = false, newline = false, inWord = false, previousWide = false;
  uint32_t previous = 0;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t point = c < 0x80 ? c : c < 0xE0 ? c & 0x1F : c < 0xF0 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; k < length && i + k < text.size(); k++) point = point << 6 | (text[i + k] & 0x3F);
    std::string character = text.substr(i, length);
    i += length;
    if (c == ' ' || c == '\n') {
      (c == ' ' ? space : newline) = true;
      inWord = false;
      continue;
    }
    bool wide = (point >= 0x2E80 && point <= 0xA4CF) || (point >= 0xFF00 && point <= 0xFF60) ||
                (point >= 0x3000 && point <= 0x303F) || point == 0x201C || point == 0x201D;
    if (newline && !space && !pieces.empty())
      space = (!wide && !previousWide) || (Ideograph(previous) && Latin(point)) || (Latin(previous) && Ideograph(point));
    newline = false;
    previous = point;
    previousWide = wide;
    if (inWord && !wide && !space) {
      pieces.back().text += character;
      pieces.back().width += 1;
    } else {
      pieces.push_back({character, wide ? 2u : 1u, space});
    }
    inWord = !wide;
    space = false;
  }
  // No line starts with closing punctuation nor ends with an opening
  // bracket: they stick to their neighbours.
  std::vector<Piece> glued;
  for (Piece &piece : pieces) {
    bool sticks = !glued.empty() && !piece.spaceBefore && (Closes(piece.text) || Opens(glued.back().text));
    if (sticks) {
      glued.back().text += piece.text;
      glued.back().width += piece.width;
    } else {
      glued.push_back(piece);
    }
  }
  return glued;
}


// Text flowed into lines of at most width columns, each line after indent
// columns (the first one's already written, the others' spaces added).
std::string Wrap(const std::string &text, std::size_t width, std::size_t indent = 0) {
  std::string out;
  std::size_t used = indent;
  for (const Piece &piece : Pieces(text)) {
    std::size_t gap = piece.spaceBefore && used > indent ? 1 : 0;
    if (used > indent && used + gap + piece.width > width) {
      out += "\n" + std::string(indent, ' ');
      used = indent;
      gap = 0;
    }
    out += std::string(gap, ' ') + piece.text;
    used += gap + piece.width;
  }
  return out;
}

// A help footer flowed again: its paragraphs, each list item ("  1  text")
// with its text hanging under the item's first word.
std::string Reflow(const std::string &text) {
  std::string out, line;
  std::istringstream lines(text);
  std::string lead, body;
  auto flush = [&]() {
    if (!lead.empty() || !body.empty())
      out += lead + Wrap(body, kHelpWidth, lead.size()) + "\n";
    lead.clear();
    body.clear();
  };
  while (std::getline(lines, line)) {
    std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) {  // a blank line ends the paragraph
      flush();
      out += "\n";
      continue;
    }
    std::size_t gap = line.find("  ", indent);
    if (indent > 0 && indent <= 2 && gap != std::string::npos) {  // an item
      flush();
      std::size_t start = line.find_first_not_of(' ', gap);
      lead = std::string(start, ' ');
      lead.replace(indent, gap - indent, line.substr(indent, gap - indent));
      body = line.substr(start);
    } else if (line.back() == ':' || (line.size() > 3 && line.compare(line.size() - 3, 3, "：") == 0)) {
      flush();  // a heading keeps its line
      out += line + "\n";
    } else {  // the paragraph or item goes on
      body += (body.empty() ? "" : "\n") + line.substr(indent);
    }
  }
  flush();
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The text of an option or command, which CLI11 puts after the name column
// and whose later lines it indents to that column.
std::string Described(const std::string &text) { return Wrap(text, kHelpWidth - kNameColumn); }

// CLI11's help labels in the console's language, and its layout.
void Localise(CLI::App &app, const Console &console) {
  auto formatter = app.get_formatter();
  formatter->column_width(kNameColumn);
  formatter->label("REQUIRED", "");  // the usage line shows it already: FILE, not [FILE]
  formatter->label("SUBCOMMAND", "COMMAND");
  if (console.language != LANGUAGE_CHINESE) return;
  formatter->label("Usage", "用法");
  formatter->label("OPTIONS", "选项");
  formatter->label("SUBCOMMAND", "命令");
  formatter->label("Positionals", "参数");
  app.option_defaults()->group("选项");
}

// What went wrong with the command line, in the console's language: CLI11's
// own words only where they are English anyway.
std::string UsageProblem(const CLI::ParseError &e, const CLI::App &app, const Console &console) {
  std::string what = e.what();
  // By the class: a command's errors carry the command's name.
  bool requiredError = dynamic_cast<const CLI::RequiredError *>(&e) != nullptr;
  auto after = [&](const char *mark) {
    std::size_t at = what.find(mark);
    return at == std::string::npos ? std::string() : what.substr(at + std::string(mark).size());
  };
  if (requiredError && what == "A subcommand is required") {
    std::vector<std::string> left = app.remaining();
    return left.empty() ? Say(console, kNeedCommand) : Say(console, kUnknownCommand, left.front().c_str());
  }
  std::size_t required = what.rfind(" is required");
  if (requiredError && required != std::string::npos && required + 12 == what.size())
    return Say(console, kMissingArgument, what.substr(0, required).c_str());
  if (dynamic_cast<const CLI::ExtrasError *>(&e) && !after(": ").empty()) return Say(console, kUnexpected, after(": ").c_str());
  if (dynamic_cast<const CLI::ConversionError *>(&e) && !after(": ").empty()) {
    std::string option = after(": ");
    return Say(console, kBadValue, option.substr(0, option.find(" = ")).c_str());
  }
  return Say(console, kBadCommandLine, what.c_str());
}

}  // namespace

int RunCli(const std::vector<std::string> &args, Console &console) {
  // Until a command says more: a signal stops the tool, which has changed nothing yet.
  SetSignalLines(SignalLine(console, Say(console, kStoppedNothing)), "");
  CLI::App app(Wrap(Say(console, kHelpTool), kHelpWidth), "brannox-cli");
  Localise(app, console);
  app.set_help_flag("-h,--help", Described(Say(console, kHelpHelp)));
  app.set_version_flag("--version", kVersion, Described(Say(console, kHelpVersion)));
  // A command's help ends with a pointer here instead of all these notes.
  app.footer(Say(console, kCommandFooter));
  app.require_subcommand(1);
  app.fallthrough();  // -q may come after the command too
  bool quiet = false;
  app.add_flag("-q,--quiet", quiet, Described(Say(console, kHelpQuiet)));
  app.add_flag("--no-wait", console.noWait, Described(Say(console, kHelpNoWait)));
  std::string commandGroup = console.language == LANGUAGE_CHINESE ? "命令" : "Commands";
  auto addCommand = [&](const char *name, const Text &help) {
    CLI::App *command = app.add_subcommand(name, Described(Say(console, help)))->group(commandGroup);
    command->get_help_ptr()->group(app.get_help_ptr()->get_group());  // made before it inherits the group
    return command;
  };

  std::string file;
  bool force = false, yes = false;
  CLI::App *backup = addCommand("backup", kHelpBackup);
  backup->add_option("FILE", file, Described(Say(console, kHelpBackupFile)))->type_name("");
  backup->add_flag("-f,--force", force, Described(Say(console, kHelpForce)));
  CLI::App *write = addCommand("write", kHelpWrite);
  write->add_option("FILE", file, Described(Say(console, kHelpWriteFile)))->required()->type_name("");
  write->add_flag("-y,--yes", yes, Described(Say(console, kHelpYes)));
  CLI::App *verify = addCommand("verify", kHelpVerify);
  verify->add_option("FILE", file, Described(Say(console, kHelpVerifyFile)))->required()->type_name("");
  CLI::App *info = addCommand("info", kHelpInfo);
  CLI::App *history = addCommand("history", kHelpHistory);
  CLI::App *undo = addCommand("undo", kHelpUndo);
  undo->add_flag("-y,--yes", yes, Described(Say(console, kHelpYes)));
  app.footer(Reflow(Say(console, kHelpExitCodes) + "\n\n" + Say(console, kHelpBusy) + "\n\n" +
                    Say(console, kHelpFiles)));

  // CLI11 wants the arguments back to front.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError &e) {
    std::ostringstream out, err;
    int code = app.exit(e, out, err);
    console.out(out.str());
    if (code == 0) return EXIT_DONE;  // --help, --version
    SayErr(console, kUsageError, UsageProblem(e, app, console).c_str());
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
