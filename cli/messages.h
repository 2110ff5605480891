// The console tool's texts in its two languages, and the few helpers that
// put them together. Compiled as UTF-8; the dialog's own texts come from
// save/save_texts.h where one fits.
#pragma once

#include <string>
#include <vector>

#include "cli/cli.h"
#include "save/save_file.h"
#include "save/save_texts.h"

struct Text {
  const char *en;
  const char *zh;
};

// The text in the console's language, printf-style arguments filled in
// (both languages take the same arguments in the same order). SayOut and
// SayErr end it with a line feed.
std::string Say(const Console &console, const Text &text, ...);
void SayOut(Console &console, const Text &text, ...);
void SayErr(Console &console, const Text &text, ...);

// Why a file could not be read or written, and what to do.
void SayFileProblem(Console &console, const SaveFileResult &result, const std::string &path);

// The differing bytes of two images: how many, and the first few runs as
// cartridge addresses ("0x6000-0x6003, 0x6100").
struct Differences {
  int count;
  std::string ranges;
};
Differences Compare(const unsigned char *a, const unsigned char *b);

// A progress bar on standard error that names the pass it shows ("reading
// 1/2", "writing", ...) and how far the command is; silent unless standard
// error is a terminal and the user did not ask for quiet. Wiped when it goes.
class Progress {
 public:
  Progress(Console &console, bool quiet);
  ~Progress();
  // The pass named label, done of its total requests.
  void Show(const Text &label, int done, int total);

 private:
  void Draw();
  Console &console_;
  bool shown_;
  std::string label_;
  int total_ = 0, done_ = 0, drawn_ = -1;
};

// ---- texts -----------------------------------------------------------------

constexpr Text kHelpTool = {
    "Backs up, writes and verifies the 8 KiB battery save of a game cartridge in the USB dumper "
    "(16c0:05de \"kazzo\").",
    "通过 USB DUMP器（16C0:05DE \"kazzo\"）备份、写入和核对游戏卡带的 8 KiB 电池存档。"};
constexpr Text kHelpExitCodes = {
    "Exit codes:\n"
    "  0  done\n"
    "  1  usage or file error (also: the write was not confirmed, or the cartridge's save could not be\n"
    "     kept in the history, so nothing was written)\n"
    "  2  no dumper, a link error, the cartridge was changed after the storage test, or the dumper stayed\n"
    "     in use by another Brannox program\n"
    "  3  the cartridge has no save memory\n"
    "  4  verify found differences, or a write did not read back equal\n"
    "  5  two reads of the cartridge's save differed (a dirty or loose contact)\n"
    "  128+N  stopped by signal N (130: Ctrl-C; 131: SIGQUIT, Ctrl-\\, on Linux); a signal during a write waits for the write to end",
    "退出码：\n"
    "  0  完成\n"
    "  1  用法错误或文件错误（包括没有确认写入，或无法把卡带原有存档保存到历史文件夹，因此没有写入）\n"
    "  2  没有找到DUMP器，连接出错，卡带在存储区检查之后被更换，或DUMP器一直被另一个 Brannox 程序占用\n"
    "  3  卡带没有存档存储区\n"
    "  4  核对发现不同，或写入后读回不一致\n"
    "  5  两次读取卡带存档的结果不同（卡带接触不良）\n"
    "  128+N  被信号 N 停止（130：Ctrl-C；Linux 上 131：SIGQUIT，Ctrl-\\）；写入中收到的信号等写入完成后才生效"};
constexpr Text kHelpFiles = {
    "Kept saves: before every write (write, undo) the cartridge's own save is read twice and kept as\n"
    "one 8192-byte .sav, named by the time of the write (YYYYMMDD-HHMMSS-before-write.sav, with _2, _3\n"
    "when two writes fall in one second), in ${XDG_DATA_HOME:-~/.local/share}/brannox/history/ on\n"
    "Linux and %%LOCALAPPDATA%%\\Brannox\\history\\ on Windows (shared with Brannox.exe). history.txt there\n"
    "records the file written over each once its write started (or that it never started), and which\n"
    "entries undo kept and wrote back. Nothing is overwritten or removed; delete old entries by hand.",
    "保存的卡带原有存档：每次写入（write、undo）之前，先把卡带原有存档读取两次并保存为一个 8192 字节的 .sav，\n"
    "按写入时间命名（YYYYMMDD-HHMMSS-before-write.sav，同一秒内再次写入时加 _2、_3），放在\n"
    "Linux 的 ${XDG_DATA_HOME:-~/.local/share}/brannox/history/ 或 Windows 的\n"
    "%%LOCALAPPDATA%%\\Brannox\\history\\（与 Brannox.exe 共用）。其中的 history.txt 记录每个存档在开始写入后被哪个文件覆盖\n"
    "（或写入没有开始），以及哪些存档是 undo 保存的、哪些已被 undo 写回。\n"
    "程序不会覆盖或删除这些文件；不需要的旧存档请手动删除。"};
constexpr Text kHelpBackup = {
    "Read the cartridge's save twice and, when both reads agree, write it to FILE",
    "读取卡带存档两次，两次一致时写入 FILE"};
constexpr Text kHelpBackupFile = {"where the backup goes (default: save-YYYYMMDD-HHMMSS.sav here)",
                                  "备份文件（默认：当前文件夹下的 save-YYYYMMDD-HHMMSS.sav）"};
constexpr Text kHelpForce = {"replace FILE if it exists", "FILE 已存在时替换它"};
constexpr Text kHelpWrite = {
    "Keep the cartridge's save in the history, then write FILE (exactly 8192 bytes) into the cartridge "
    "and read it back",
    "先把卡带原有存档保存到历史文件夹，再把 FILE（正好 8192 字节）写入卡带并读回核对"};
constexpr Text kHelpWriteFile = {"the .sav file to write", "要写入的 .sav 文件"};
constexpr Text kHelpYes = {"do not ask before overwriting the cartridge's save", "覆盖卡带存档前不再询问"};
constexpr Text kHelpVerify = {
    "Compare the cartridge's save with FILE, reading it a second time when the first read differs; "
    "changes nothing",
    "比较卡带存档和 FILE（第一次读取与文件不同时再读一次）；不改动任何东西"};
constexpr Text kHelpHistory = {
    "List the kept saves, newest first: when, size, what was written over it (a file, undo, or nothing), "
    "where it is kept, which are undone and which undo writes back next; changes nothing",
    "列出保存的卡带原有存档，最新的在前：时间、大小、覆盖它的文件或 undo、是否没有写入、存放位置、"
    "哪些已撤销、下次 undo 写回哪个；不改动任何东西"};
constexpr Text kHelpUndo = {
    "Write back the save kept before the newest write not undone yet, after the same question as write; "
    "the cartridge's current save is kept first, as undo's own entry, which no undo takes: each undo goes "
    "one write further back",
    "把最近一次尚未撤销的写入之前保存的存档写回卡带（和 write 一样先询问）；写入前同样先保存卡带当前的存档，"
    "作为 undo 自己的存档，undo 不会选它：每次 undo 都再退回一次写入"};
constexpr Text kHelpVerifyFile = {"the .sav file to compare with", "用来比较的 .sav 文件"};
constexpr Text kHelpInfo = {"Show the dumper found, or why none was taken; changes nothing",
                            "显示找到的DUMP器，或没有采用的原因；不改动任何东西"};
constexpr Text kHelpQuiet = {"no progress bar", "不显示进度条"};
constexpr Text kHelpHelp = {"show this help and exit", "显示帮助并退出"};
constexpr Text kHelpVersion = {"show the version and exit", "显示版本并退出"};
constexpr Text kUsageError = {"%s\nRun brannox-cli --help for usage.",
                              "用法错误：%s\n运行 brannox-cli --help 查看用法。"};

constexpr Text kNoDumperText = {kNoDumperEn, kNoDumper};
constexpr Text kNoDevice = {"No USB device 16c0:05de is attached. Plug the dumper in and check the cable.",
                            "没有找到 USB 设备 16C0:05DE。请插上DUMP器并检查 USB 线。"};
constexpr Text kNoLibrary = {"The USB library could not be loaded (system error %ld), so no device could be looked for.",
                             "无法加载 USB 库（系统错误 %ld），因此无法查找设备。"};
constexpr Text kWrongNames = {
    "Bus %s, device %s has the dumper's ids but other names (manufacturer \"%s\", product \"%s\"): "
    "it is not a dumper this tool knows.",
    "总线 %s 设备 %s 的 ID 与DUMP器相同，但名称不符（制造商 \"%s\"，产品 \"%s\"），不是本工具认识的DUMP器。"};
constexpr Text kCannotOpen = {"Bus %s, device %s has the dumper's ids but could not be opened or read (error %d).",
                              "总线 %s 设备 %s 的 ID 与DUMP器相同，但无法打开或读取（错误 %d）。"};
constexpr Text kLinkLost = {
    "The dumper stopped answering. Check the cable and how the cartridge sits, then try again.",
    "DUMP器停止了应答。请检查 USB 线和卡带是否插好，然后重试。"};
constexpr Text kNoSaveMemoryText = {kNoSaveMemoryEn, kNoSaveMemory};
constexpr Text kNoSaveMemoryWhy = {
    "The cartridge did not take the test write: it has no battery save, or it is not seated well. "
    "Nothing was changed.",
    "卡带没有接受测试写入：卡带没有电池存档，或没有插好。没有改动任何东西。"};

constexpr Text kExists = {"%s already exists and was left as it is. Add --force to replace it.",
                          "%s 已经存在，没有改动。要替换它，请加上 --force。"};
constexpr Text kReadFailedText = {kReadFailedEn, kReadFailed};
// The save's own value first, then what it reads now, then that again, then
// whether the history keeps it (one of the two below).
constexpr Text kTestByteChanged = {
    "The save's own byte at 0x6000 is 0x%02X, but it reads 0x%02X now: the storage test could not put "
    "it back in three tries. Nothing else in the cartridge was changed. Check the cable and how the "
    "cartridge sits, then run the same command again. Its storage test will take 0x%02X for the byte's "
    "own value: the byte's own value is the first one named here%s To put it back, write an earlier "
    "backup or a kept save.",
    "地址 0x6000 的字节原来是 0x%02X，现在读出 0x%02X：存储区检查试了三次也没能把它恢复。卡带里的其他内容没有改动。"
    "请检查 USB 线和卡带是否插好，然后再执行一次同样的命令。那次的存储区检查会把 0x%02X 当作这个字节原来的值："
    "它原来的值是这里先写的那个%s要恢复它，请写入以前的备份或保存的存档。"};
constexpr Text kHistoryKeepsByte = {", and the history keeps it (brannox-cli history).",
                                    "，存档历史里也记下了（brannox-cli history）。"};
constexpr Text kHistoryLostByte = {"; note it down: the history could not record it.",
                                   "，请记下它：存档历史没能记下它。"};
constexpr Text kKeptByteDiffersText = {
    "The byte at 0x6000 reads 0x%02X, not the save's own 0x%02X: the storage test's restoring write "
    "arrived garbled and could not be put right. The cartridge's save as it was, with 0x%02X there, is "
    "kept in the file named above: once the dumper and the cartridge sit well, write that file back "
    "(brannox-cli write FILE).",
    "地址 0x6000 的字节读出 0x%02X，而不是存档原来的 0x%02X：存储区检查的恢复写入出错，未能修正。"
    "卡带原来的存档（该字节为 0x%02X）已保存到上面的文件：检查好DUMP器和卡带后，用 brannox-cli write 把该文件写回即可。"};
constexpr Text kCartridgeChangedText = {kCartridgeChangedEn, kCartridgeChanged};
constexpr Text kCartridgeChangedWhy = {
    "The byte at 0x%04X read 0x%02X at the storage test and reads 0x%02X now: the cartridge in the dumper is "
    "not the one checked. Nothing was written to it or repaired in it; its save, as read, is kept.",
    "地址 0x%04X 的字节在存储区检查时是 0x%02X，现在读出 0x%02X：DUMP器里的卡带不是检查过的那一盘。"
    "没有写入，也没有修改它；它的存档已按读出的内容保存。"};
constexpr Text kKeptChanged = {"The save of the cartridge now in the dumper is kept in %s.",
                               "当前卡带的存档已保存到 %s。"};
constexpr Text kTestByteInDoubt = {
    "The dumper stopped answering during the storage test, after it wrote 0x%02X to the save's byte at "
    "0x6000 and before it could put the byte's own 0x%02X back: that byte may now differ. Once the "
    "dumper answers again, compare the cartridge with a backup (verify) or write one back.",
    "DUMP器在存储区检查中途停止应答：检查已把存档在 0x6000 的字节写成 0x%02X，还没来得及恢复它原来的 0x%02X，"
    "这个字节现在可能不同。DUMP器恢复应答后，请用备份核对（verify）或写回备份。"};
constexpr Text kNothingWritten = {"No file was created or changed.", "没有创建或改动任何文件。"};
constexpr Text kReadsDiffer = {
    "The two reads of the cartridge's save differ (differing bytes: %d, at %s): a dirty or loose contact. "
    "Clean the cartridge's contacts, seat it again and retry. No file was written.",
    "两次读取卡带存档的结果有 %d 个字节不同（%s）：卡带接触不良。请清洁卡带触点、重新插好后重试。没有写入任何文件。"};
constexpr Text kBackupDoneText = {"Save backed up into %s (8192 bytes).", "存档保存完成：%s（8192 字节）。"};

constexpr Text kWrongSizeText = {kWrongSizeEn, kWrongSize};
constexpr Text kWrongSizeWhy = {"%s is not exactly 8192 bytes. The cartridge was not touched.",
                                "%s 不是正好 8192 字节。卡带没有被改动。"};
constexpr Text kConfirm = {"Write %s into the cartridge? The cartridge's own save will be overwritten. [y/N] ",
                           "把 %s 写入卡带？卡带原有存档将被覆盖，是否继续？[y/N] "};
constexpr Text kConfirmUndo = {
    "Write the save kept at %s (written over by %s) back into the cartridge? The cartridge's own save "
    "will be overwritten.\n  kept save: %s\n[y/N] ",
    "把 %s 保存的卡带存档（之后被 %s 覆盖）写回卡带？卡带原有存档将被覆盖。\n  保存的存档：%s\n是否继续？[y/N] "};
constexpr Text kNeedsYes = {
    "Standard input is not a terminal, so nobody can confirm overwriting the cartridge's save: add --yes.",
    "标准输入不是终端，无法确认覆盖卡带存档：请加上 --yes。"};
constexpr Text kCancelled = {"Cancelled; the cartridge was not touched.", "已取消，卡带没有被改动。"};
constexpr Text kWriteDoneText = {kWriteDoneEn, kWriteDone};
constexpr Text kWriteFailedText = {kWriteFailedEn, kWriteFailed};
constexpr Text kWriteMismatch = {"The cartridge read back different from the file (differing bytes: %d, at %s).",
                                 "读回的卡带存档与文件有 %d 个字节不同（%s）。"};
constexpr Text kPartlyWritten = {
    "The cartridge's save may be partly written; %s is unchanged. Check the connection and write again.",
    "卡带存档可能只被写了一部分；%s 没有改动。检查连接后请重新写入。"};

constexpr Text kNothingWrittenToCartridge = {"Nothing was written to the cartridge.", "没有写入卡带。"};
constexpr Text kReadsDifferBeforeWrite = {
    "The two reads of the cartridge's save differ (differing bytes: %d, at %s): a dirty or loose contact. "
    "Clean the cartridge's contacts, seat it again and retry.",
    "两次读取卡带存档的结果有 %d 个字节不同（%s）：卡带接触不良。请清洁卡带触点、重新插好后重试。"};
constexpr Text kHistoryNotStored = {kHistoryFailedEn, kHistoryFailed};
// The save is kept, but history.txt could not take the write's record.
constexpr Text kHistoryNotRecorded = {
    "Its record in the history's index could not be written, so nothing was written to the cartridge: "
    "undo would not have known what the write went over.",
    "无法在存档历史的索引里记下它，所以没有写入卡带：否则 undo 不知道这次写入覆盖了什么。"};
constexpr Text kNoHistoryFolder = {
    "No history folder: the environment names no folder for per-user data (HOME or XDG_DATA_HOME; "
    "LOCALAPPDATA on Windows).",
    "找不到历史文件夹：环境变量中没有用户数据文件夹（HOME 或 XDG_DATA_HOME；Windows 上是 LOCALAPPDATA）。"};
constexpr Text kKept = {"The cartridge's previous save is kept in %s.", "卡带原有存档已保存到 %s。"};
constexpr Text kPassTest = {"storage test", "存储区检查"};
constexpr Text kPassReading1 = {"reading 1/2", "读取 1/2"};
constexpr Text kPassReading2 = {"reading 2/2", "读取 2/2"};
constexpr Text kPassWriting = {"writing", "写入"};
constexpr Text kPassReadingBack = {"reading back", "读回"};

constexpr Text kHistoryLine = {"%s  %lld bytes  written over by %s  %s", "%s  %lld 字节  被 %s 覆盖  %s"};
constexpr Text kHistoryUndoLine = {"%s  %lld bytes  written over by undo, with %s  %s",
                                   "%s  %lld 字节  被 undo 用 %s 覆盖  %s"};
constexpr Text kHistoryNotWrittenLine = {"%s  %lld bytes  not written over (the write of %s did not start)  %s",
                                         "%s  %lld 字节  没有被覆盖（%s 没有开始写入）  %s"};
constexpr Text kHistoryUndone = {"  [undone]", "  [已撤销]"};
constexpr Text kHistoryNext = {"  [next undo writes this back]", "  [下次 undo 写回这个]"};
// The time, the address, what it read, the save's own value.
constexpr Text kHistoryByteLeft = {"%s  the storage test left the byte at 0x%04X reading 0x%02X; the save's own is 0x%02X",
                                   "%s  存储区检查没能恢复地址 0x%04X 的字节：读出 0x%02X，存档原来是 0x%02X"};
constexpr Text kHistoryByteInDoubt = {
    "%s  the dumper went away during the storage test: the byte at 0x%04X may read 0x%02X; the save's own is 0x%02X",
    "%s  存储区检查中DUMP器停止应答：地址 0x%04X 的字节可能是 0x%02X，存档原来是 0x%02X"};
constexpr Text kNotRecorded = {"(not recorded)", "（未记录）"};
constexpr Text kHistoryEmpty = {"No kept saves in %s.", "%s 里没有保存的卡带存档。"};
constexpr Text kUndoNothingLeft = {
    "Every write that %s records is undone already: there is no earlier save to write back. The cartridge was "
    "not touched.",
    "%s 记录的每一次写入都已撤销，没有更早的存档可以写回。卡带没有被改动。"};
constexpr Text kUndoNothing = {"There is no kept save to write back: %s holds none. The cartridge was not touched.",
                               "没有可以写回的存档：%s 里没有保存的卡带存档。卡带没有被改动。"};

constexpr Text kEqual = {"equal", "一致"};
constexpr Text kDiffer = {"differing bytes: %d, at %s", "%d 个字节不同：%s"};

constexpr Text kFound = {"Dumper found: bus %s, device %s\n  manufacturer: %s\n  product:      %s",
                         "找到DUMP器：总线 %s，设备 %s\n  制造商：%s\n  产品：  %s"};

// One program at a time on the dumper.
constexpr Text kHelpNoWait = {"do not wait when another Brannox program is using the dumper: exit 2 at once",
                              "另一个 Brannox 程序正在使用DUMP器时不等待，立即以退出码 2 结束"};
constexpr Text kHelpBusy = {
    "When another Brannox program (the dialog or another brannox-cli) is using the dumper, backup, write,\n"
    "undo and verify wait up to 60 s for it to finish and then run as usual; with --no-wait they exit 2\n"
    "at once.",
    "另一个 Brannox 程序（对话框或另一个 brannox-cli）正在使用DUMP器时，backup、write、undo 和 verify\n"
    "最多等待 60 秒，等它结束后照常运行；加上 --no-wait 时立即以退出码 2 结束。"};
constexpr Text kDumperBusy = {"the dumper is in use by another Brannox program; waiting…",
                              "DUMP器正被另一个 Brannox 程序使用，等待中…"};
constexpr Text kDumperStillBusy = {
    "The dumper was still in use by another Brannox program after %d s: gave up. Nothing was sent to the dumper.",
    "DUMP器在 %d 秒后仍被另一个 Brannox 程序使用，已放弃。没有向DUMP器发送任何请求。"};
constexpr Text kDumperBusyNoWait = {
    "The dumper is in use by another Brannox program, and --no-wait says not to wait. Nothing was sent to the dumper.",
    "DUMP器正被另一个 Brannox 程序使用，--no-wait 要求不等待。没有向DUMP器发送任何请求。"};
constexpr Text kInfoDumperBusy = {
    "The dumper is in use by another Brannox program: run info again once it is done. Nothing was sent to the dumper.",
    "DUMP器正被另一个 Brannox 程序使用：等它结束后再运行 info。没有向DUMP器发送任何请求。"};
constexpr Text kDumperLockFailed = {
    "Cannot take the lock that keeps other Brannox programs off the dumper (%s, system error %ld); going on without it.",
    "无法取得防止其他 Brannox 程序同时使用DUMP器的锁（%s，系统错误 %ld），不加锁继续。"};

// Signals: held while the cartridge is being changed, at once otherwise.
constexpr Text kSignalHeld = {
    "Interrupted: finishing the write first, so that the cartridge is not left half-written.",
    "收到中断信号：先完成写入，以免卡带存档只写了一半。"};
constexpr Text kStoppedBackup = {"Stopped: the cartridge was not changed, and %s was not written.",
                                 "已停止：卡带没有被改动，也没有写入 %s。"};
constexpr Text kStoppedWrite = {"Stopped: nothing was written to the cartridge; its save is as it was.",
                                "已停止：没有写入卡带，卡带存档保持原样。"};
constexpr Text kStoppedVerify = {"Stopped: the cartridge and %s are as they were.",
                                 "已停止：卡带和 %s 保持原样。"};
constexpr Text kStoppedNothing = {"Stopped: nothing was changed.", "已停止：没有改动任何东西。"};
// Windows: what log-off and shutdown show while a change holds them, and
// the start without the window that answers them.
constexpr Text kShutdownReason = {"Writing the cartridge's save, please wait", "正在写入卡带存档，请稍候"};
constexpr Text kNoSessionWindow = {
    "No window for log-off and shutdown (system error %ld): they end brannox-cli at once, even in a write.",
    "无法创建响应注销和关机的窗口（系统错误 %ld）：注销和关机会立即结束 brannox-cli，即使正在写入。"};

// WinUSB beside libusb-win32: the way the dumper is reached, and why none was found.
constexpr Text kFoundDriver = {"  driver:       %s", "  驱动：  %s"};
constexpr Text kCannotOpenThrough = {
    "Bus %s, device %s has the dumper's ids but could not be opened or read through %s (error %d).",
    "总线 %s 设备 %s 的 ID 与DUMP器相同，但通过 %s 无法打开或读取（错误 %d）。"};
constexpr Text kNoLibraryNorWinUsb = {
    "libusb0.dll could not be loaded (system error %ld), and no device 16c0:05de is bound to WinUSB.",
    "无法加载 libusb0.dll（系统错误 %ld），也没有绑定到 WinUSB 的 USB 设备 16C0:05DE。"};

// The command line's own edges: CLI11's messages in the user's language,
// and the closing note of a command's help.
constexpr Text kNeedCommand = {"A command is needed: backup, write, verify, info, history or undo.",
                               "需要一个命令：backup、write、verify、info、history 或 undo。"};
constexpr Text kUnknownCommand = {
    "%s is not a command or option of brannox-cli; the commands are backup, write, verify, info, history "
    "and undo.",
    "%s 不是 brannox-cli 的命令或选项；命令有 backup、write、verify、info、history 和 undo。"};
constexpr Text kMissingArgument = {"%s is required.", "缺少 %s。"};
constexpr Text kUnexpected = {"Not expected here: %s", "这里不需要：%s"};
constexpr Text kBadValue = {"%s takes no value.", "%s 不接受值。"};
constexpr Text kBadCommandLine = {"The command line is not understood (%s).", "无法理解这个命令行。"};
constexpr Text kCommandFooter = {"Exit codes and notes: brannox-cli --help", "退出码和说明：brannox-cli --help"};
