/*
 * Runs a save command against the simulated dumper and turns what the user would see into values a
 * test can compare. SetUp gives each test a fresh simulator, window and pair of folders. Run then
 * calls the command on the test's own thread while a scripted answerer handles the boxes, and
 * ExpectBoxes compares what was shown with boxes built from the texts below. The application
 * object, g_dumper, LOCALAPPDATA and the current folder belong to the whole process, so SetUp must
 * run before any command does. Two further helpers watch the cursor and the window's
 * responsiveness during a command.
 */
#include "command_fixture.h"

#include <stdio.h>

#include <algorithm>

#include "save/save.h"

const char kCaptionConfirm[] = "确认操作";
const char kConfirmContinue[] = "写入存档到卡带，卡带原有存档将被覆盖，是否继续！";
const char kConfirmSure[] = "写入存档到卡带，卡带原有存档将被覆盖，请确认！";
const char kMsgNoDumper[] = "设备连接错误，请检查DUMP器";
const char kMsgNoWriteFile[] = "请先选择读取的存档文件";
const char kMsgNoBackupFile[] = "请先选择保存文件的位置";
const char kMsgNoSaveMemory[] = "卡带存储区无效，请确认卡带能够存储";
const char kMsgWrongSize[] = "存档文件大小错误，请确认打开的是有效的存档文件";
const char kMsgWriteDone[] = "存档写入卡带完成";
const char kMsgWriteFailed[] = "存档写入卡带失败，请检查DUMP器和卡带";
const char kMsgBackupDone[] = "存档保存完成";
const char kMsgReadFailed[] = "读取卡带存档失败，请检查DUMP器和卡带";
const char kMsgHistoryFailed[] = "无法保存卡带原有存档，写入已取消";
const char kMsgKeptAt[] = "写入前的存档已保存到：";
const char kMsgDumperBusy[] = "DUMP器正被另一个 Brannox 程序使用，请稍后再试";
const char kMsgKeptByteDiffers[] =
    "卡带存档地址 0x6000 的字节原来是 0x%02X，现在读出 0x%02X，未能恢复，没有写入。"
    "写入前的存档已保存，检查DUMP器和卡带后把它写入卡带即可恢复：\n";
const char kMsgTestByteLeft[] =
    "存储区检查没能恢复卡带存档的一个字节：地址 0x6000 的字节原来是 0x%02X，现在读出 0x%02X。"
    "卡带的其他内容没有改动，也没有写入任何文件。\n"
    "请检查DUMP器和卡带是否接触良好，然后再执行一次同样的操作。那次检查会把 0x%02X 当作这个字节原来的值："
    "它真正原来的值是这里先写的那个，存档历史里也记下了。要恢复它，请把以前的备份或写入前保存的存档写入卡带。";
const char kMsgTestByteInDoubt[] =
    "DUMP器在存储区检查中途停止应答：地址 0x6000 的字节可能已变成 0x%02X，它原来是 0x%02X，存档历史里也记下了。"
    "卡带的其他内容没有改动，也没有写入任何文件。DUMP器恢复后，请把以前的备份或写入前保存的存档写入卡带来恢复它。";
const char kMsgInHistory[] = "，存档历史里也记下了。";
const char kMsgNotInHistory[] = "，请记下它：存档历史没能记下它。";
const char kMsgCartridgeChanged[] = "卡带在检查之后被更换，没有写入，请重新开始";
const char kMsgCartridgeChangedByte[] = "（地址 0x%04X 的字节检查时是 0x%02X，现在读出 0x%02X）";
const char kMsgChangedKeptAt[] = "当前卡带的存档已保存到：";

namespace {
// The application object: its title captions the messages, its main window owns them.
CWinApp theApp;
}  // namespace

// ExpectBoxes compares the button lists as vectors, so their order counts as well as their
// contents.
ExpectedBox FirstQuestion() {
  return {kCaptionConfirm, kConfirmContinue, winkit::BoxIcon::Exclamation, {IDOK, IDCANCEL}};
}
ExpectedBox SecondQuestion() {
  return {kCaptionConfirm, kConfirmSure, winkit::BoxIcon::None, {IDYES, IDNO}};
}
ExpectedBox Message(const std::string &text) {
  return {"", text, winkit::BoxIcon::Exclamation, {IDOK}};
}
ExpectedBox FileError(const std::string &text) { return {"", text, winkit::BoxIcon::Stop, {IDOK}}; }

// Byte i is (i * 7 + 3) mod 256: 3, 10, 17 and so on, with byte 37 wrapping from 262 to 6. As 7 is
// odd, each 256-byte stretch holds every value once.
std::vector<unsigned char> FileImage() {
  std::vector<unsigned char> image(8192);
  for (size_t i = 0; i < image.size(); ++i) image[i] = (unsigned char)(i * 7 + 3);
  return image;
}

void SaveCommand::SetUp() {
  sim_ = Sim();
  ASSERT_NE(sim_, nullptr) << "the system folder's libusb0.dll is not the simulator";
  sim_->reset();
  // The global outlives a test, so without this the previous test's value would carry over.
  g_dumper = nullptr;

  HWND hwnd = CreateWindowExA(0, "STATIC", "Brannox", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300,
                              120, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(hwnd, nullptr);
  window_.m_hWnd = hwnd;
  theApp.m_pMainWnd = &window_;

  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // A name such as "AreToldAndChangeNothing/EmptyFile" would otherwise put a path separator into
  // the folder's name.
  for (char &c : name)
    if (c == '/') c = '_';  // parameterised names
  name = "brannox_cmd_" + std::to_string(GetCurrentProcessId()) + "_" + name;
  dir_ = winkit::FreshFolder(name);
  ASSERT_FALSE(dir_.empty()) << "no folder " << name << " in the temporary folder";
  appData_ = winkit::FreshFolder(name + "_appdata");
  ASSERT_FALSE(appData_.empty()) << "no folder " << name << "_appdata in the temporary folder";
  SetEnvironmentVariableA("LOCALAPPDATA", appData_.c_str());
  // A file dialog makes the folder it shows the current one, and Windows
  // removes no process's current folder.
  char current[MAX_PATH] = "";
  GetCurrentDirectoryA(MAX_PATH, current);
  startFolder_ = current;
}

// ReadBytes' result is dropped, so a missing file and an empty one both give an empty vector.
std::vector<unsigned char> SaveCommand::KeptBytes(const std::string &name) const {
  std::vector<unsigned char> bytes;
  ReadBytes(History() + "\\" + name, &bytes);
  return bytes;
}

std::string SaveCommand::NewestKept() const {
  // history.txt's last record of an entry names it (a test byte's record
  // names none).
  std::vector<unsigned char> index = KeptBytes("history.txt");
  std::string text(index.begin(), index.end()), newest;
  // Only lines ended by a newline count. The name runs up to the first tab, and each later record
  // replaces the earlier one: an entry's record followed by a "test byte" record still yields that
  // entry. With no entry at all the result is the history folder with a bare backslash.
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string name = text.substr(start, text.find('\t', start) - start);
    if (name != "test byte") newest = name;
  }
  return History() + "\\" + newest;
}

ExpectedBox SaveCommand::WriteDone() const { return WithKeptSave(kMsgWriteDone); }

ExpectedBox SaveCommand::WithKeptSave(const std::string &text) const {
  return Message(text + "\n" + kMsgKeptAt + NewestKept());
}

std::vector<std::string> SaveCommand::KeptSaves() const {
  std::vector<std::string> saves;
  for (const std::string &name : Kept())
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".sav") == 0) saves.push_back(name);
  // The search returns names in whatever order the file system keeps them.
  std::sort(saves.begin(), saves.end());
  return saves;
}

// Takes away the whole Brannox folder, not just history inside it, so the next write starts from
// the same state as a new test.
void SaveCommand::ClearHistory() const {
  // A file put where the folder belongs goes too.
  std::wstring brannox = winkit::AnsiToWide(appData_ + "\\Brannox");
  winkit::RemoveTree(brannox);
  DeleteFileW(brannox.c_str());
}

// GoogleTest calls this even when an assertion ended SetUp early, hence the checks for folders and
// a window that were never made. The current folder is put back first, or dir_ could not be
// removed after a file dialog.
void SaveCommand::TearDown() {
  SetCurrentDirectoryA(startFolder_.c_str());
  if (!dir_.empty()) winkit::RemoveTree(winkit::AnsiToWide(dir_));
  if (!appData_.empty()) winkit::RemoveTree(winkit::AnsiToWide(appData_));
  theApp.m_pMainWnd = nullptr;
  if (window_.m_hWnd) DestroyWindow(window_.m_hWnd);
  window_.m_hWnd = nullptr;
}

int SaveCommand::AddDumper(void (*change)(sim_device_config *)) {
  sim_device_config config = sim_->Dumper();
  // The change is made to a copy of the default configuration, before the device joins the bus.
  if (change) change(&config);
  return sim_->addDevice(&config);
}

void SaveCommand::WriteBytes(const std::string &path, const std::vector<unsigned char> &bytes) const {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // A failed ASSERT leaves only this function; a caller that must not go on has to check for the
  // failure itself.
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  WriteFile(file, bytes.data(), (DWORD)bytes.size(), &put, nullptr);
  CloseHandle(file);
  ASSERT_EQ(put, bytes.size());
}

// An empty file counts as read: nothing is requested, and 0 bytes got equals size 0. When the file
// can't be opened, *bytes keeps its old contents.
bool SaveCommand::ReadBytes(const std::string &path, std::vector<unsigned char> *bytes) const {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes->assign(GetFileSize(file, nullptr), 0);
  DWORD got = 0;
  if (!bytes->empty()) ReadFile(file, bytes->data(), (DWORD)bytes->size(), &got, nullptr);
  CloseHandle(file);
  return got == bytes->size();
}

std::vector<std::string> SaveCommand::FolderEntries(std::string folder) const {
  if (folder.empty()) folder = dir_;
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  // A folder that doesn't exist looks the same as an empty one.
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

std::vector<winkit::BoxInfo> SaveCommand::Run(Command command, const std::string &path,
                                              std::vector<int> answers) {
  // A backup run with no answers thus has exactly one, for its closing box. Answers left over are
  // not reported here; ExpectBoxes notices a missing box by the count.
  answers.push_back(IDOK);  // the message that ends the command, if any
  winkit::BoxAnswerer answerer(std::move(answers));
  AfxCallGuarded([&] { command(&window_, path.c_str()); });
  answerer.Stop();
  EXPECT_EQ(answerer.Unexpected(), 0u) << "more boxes than answers";
  return answerer.Boxes();
}

void SaveCommand::ExpectBoxes(const std::vector<winkit::BoxInfo> &seen,
                              const std::vector<ExpectedBox> &expected) {
  // Fatal, because the loop indexes both lists by the same i.
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE("box " + std::to_string(i));
    const ExpectedBox &want = expected[i];
    EXPECT_EQ(seen[i].caption, want.caption.empty() ? std::string(AfxGetAppName()) : want.caption);
    EXPECT_EQ(seen[i].text, want.text);
    EXPECT_EQ(winkit::IconName(seen[i].icon), std::string(winkit::IconName(want.icon)));
    EXPECT_EQ(seen[i].buttons, want.buttons);
    EXPECT_EQ(seen[i].owner, window_.m_hWnd);
  }
}

WaitCursorWatch::WaitCursorWatch(const SimApi *sim) : sim_(sim), wait_(LoadCursorA(nullptr, IDC_WAIT)) {
  // The simulator holds a pointer to this object until the destructor unregisters it.
  sim_->observeRequests(&WaitCursorWatch::Observe, this);
}

WaitCursorWatch::~WaitCursorWatch() { sim_->observeRequests(nullptr, nullptr); }

void WaitCursorWatch::Observe(void *context) {
  WaitCursorWatch *watch = static_cast<WaitCursorWatch *>(context);
  ++watch->requests_;
  // System cursors are shared, so loading IDC_WAIT once gives the handle that GetCursor returns
  // while it shows.
  if (GetCursor() != watch->wait_) ++watch->withoutWait_;
}

HCURSOR ShowStartCursor() {
  POINT at;
  if (!GetCursorPos(&at) || at.x != 0 || at.y != 0) {
    // Under X the move arrives later, and whatever window it crosses may set
    // its own cursor then, over the one set below. Let it arrive first.
    SetCursorPos(0, 0);
    // Messages are pumped during the wait so that a late mouse move is handled now. The unsigned
    // subtraction stays right when the tick count wraps. A pointer already at 0,0 skips the wait.
    for (DWORD start = GetTickCount(); GetTickCount() - start < 300; Sleep(10)) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
  }
  HCURSOR start = LoadCursorA(nullptr, IDC_IBEAM);
  SetCursor(start);
  return start;
}

Prober::Prober(HWND window) : window_(window) {
  // The thread uses the members at once; their initializers have all run before the constructor's
  // body starts.
  thread_ = CreateThread(
      nullptr, 0,
      [](void *self) -> DWORD {
        Prober *p = static_cast<Prober *>(self);
        while (!p->stop_) {
          DWORD_PTR result;
          ++p->sent_;
          ULONGLONG start = GetTickCount64();
          // Zero means a timeout or a failed send, and the probe stays unanswered. Its time still
          // enters longestMs_, so a missed probe shows there as about 2000 ms. The pause follows
          // the answer: a window that replies at once gets at most about 40 probes in 4 seconds.
          if (SendMessageTimeoutA(p->window_, WM_NULL, 0, 0, SMTO_NORMAL, kProbeBoundMs, &result) != 0)
            ++p->answered_;
          p->longestMs_ = std::max(p->longestMs_, static_cast<DWORD>(GetTickCount64() - start));
          Sleep(100);
        }
        return 0;
      },
      this, 0, nullptr);
}

// Must run on the thread that owns the window. A second call, such as the destructor's after an
// explicit Stop, finds thread_ null and returns. The counts are final only after this, once the
// thread has ended.
void Prober::Stop() {
  if (thread_ == nullptr) return;
  stop_ = true;
  // The window probed is this thread's, and once the command is over
  // nothing pumps it but this: a probe sent meanwhile is answered here,
  // rather than timing out on a test that merely stopped looking.
  while (MsgWaitForMultipleObjects(1, &thread_, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
    // PeekMessage itself delivers messages sent from other threads, so a waiting WM_NULL is
    // answered even when the queue has nothing to dispatch.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  CloseHandle(thread_);
  thread_ = nullptr;
  printf("probes: %d sent, %d answered within %lu ms, the longest answer took %lu ms\n", sent_, answered_,
         static_cast<unsigned long>(kProbeBoundMs), static_cast<unsigned long>(longestMs_));
}
