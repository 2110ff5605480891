#include "tests/acceptance/brannox_driver.h"

#include <cstdio>
#include <map>

#include "res/resource.h"

namespace acceptance {

const char kMainCaption[] = "USB DUMP器存档工具（1.0）";
const char kAboutCaption[] = "关于 Brannox";

BrannoxSession::~BrannoxSession() { process_.Kill(); }

bool BrannoxSession::Launch(const std::string& statePath, const std::string& appData,
                            const std::string& latency) {
  std::string program = program_.empty() ? winkit::ExeDir() + "Brannox.exe" : program_;
  std::map<std::string, std::string> env = env_;
  env["BRANNOX_SIM_STATE"] = statePath;
  if (!appData.empty()) env["LOCALAPPDATA"] = appData;
  if (!latency.empty()) env["BRANNOX_SIM_LATENCY"] = latency;
  std::string folder = program.substr(0, program.find_last_of('\\') + 1);
  std::wstring line = L"\"" + winkit::AnsiToWide(program) + L"\"";
  if (!arguments_.empty()) line += L" " + arguments_;
  if (!process_.Start(line, env, folder)) return false;
  main_ = process_.WaitForWindow(caption_, 15000, "#32770");
  DWORD code = 0;
  if (main_ == nullptr && process_.WaitExit(0, &code))
    fprintf(stderr, "%s ended with %lu before its window showed\n", program.c_str(), code);
  // Ready once its thread answers: the dialog has finished initialising.
  return main_ && WaitIdle(5000);
}

bool BrannoxSession::Idle() const {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(main_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 200, &result)) return false;
  if (!IsWindowEnabled(main_)) return false;
  // A command runs away from the window's thread, with its buttons off.
  if (!IsWindowEnabled(item(IDC_RUN_WRITE)) || !IsWindowEnabled(item(IDC_RUN_BACKUP))) return false;
  for (HWND h : winkit::TopWindows(process_.Id()))
    if (h != main_ && IsWindowVisible(h)) return false;
  return true;
}

bool BrannoxSession::WaitIdle(DWORD timeoutMs) const {
  // Twice in a row: between two boxes of one command the thread is briefly
  // between loops, and a single look could fall into that gap.
  int calm = 0;
  return winkit::WaitUntil([&] { return Idle() ? ++calm >= 3 : (calm = 0) != 0; }, timeoutMs, 50);
}

HWND BrannoxSession::Browse(int buttonId, const std::string& path, bool accept) {
  if (!winkit::PostClick(main_, buttonId)) return nullptr;
  HWND dlg = winkit::FindFileDialog(process_.Id(), 10000);
  if (!dlg) return nullptr;
  bool pressed = accept ? winkit::AcceptFileDialog(dlg, path) : winkit::CancelFileDialog(dlg);
  if (!pressed || !winkit::WaitGone(dlg, 10000) || !WaitIdle(5000)) return nullptr;
  return dlg;
}

bool BrannoxSession::ChoosePath(int fieldId, const std::string& path) {
  int button = fieldId == IDC_WRITE_FILE ? IDC_BROWSE_WRITE_FILE : IDC_BROWSE_BACKUP_FILE;
  return Browse(button, path) && FieldText(fieldId) == path;
}

std::vector<winkit::BoxInfo> BrannoxSession::RunCommand(int buttonId, const std::vector<int>& answers) {
  winkit::BoxAnswerer answerer(answers, process_.Id(), 60000);
  winkit::PostClick(main_, buttonId);
  // The click is posted: wait for the thread to take it before asking
  // whether it is idle again.
  winkit::WaitUntil([&] { return !Idle() || !answerer.Boxes().empty(); }, 500);
  WaitIdle(60000);
  answerer.Stop();
  unexpected_ = answerer.Unexpected();
  return answerer.Boxes();
}

bool BrannoxSession::CloseWithEsc(DWORD* exitCode) {
  HWND focus = winkit::FocusOf(main_);
  winkit::PostKey(focus ? focus : main_, VK_ESCAPE);
  return process_.WaitExit(10000, exitCode);
}

int TestDpi() {
  const char* given = getenv("BRANNOX_TEST_DPI");
  if (given && *given) return atoi(given);
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

int MetricAtTestDpi(int index) { return winkit::MetricForDpi(index, TestDpi()); }

HMODULE ExeResources() {
  static HMODULE exe = LoadLibraryExA((winkit::ExeDir() + "Brannox.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  return exe;
}

HICON ExeIcon(int size) {
  return static_cast<HICON>(LoadImageA(ExeResources(), MAKEINTRESOURCEA(IDI_APP_ICON), IMAGE_ICON, size, size, 0));
}

std::string ArtifactDir() {
  std::string dir = winkit::ExeDir() + "..\\artifacts\\";
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

std::string ScratchDir(const std::string& name) {
  std::string dir = winkit::FreshFolder("brannox_acc_" + std::to_string(GetCurrentProcessId()) + "_" + name);
  return dir.empty() ? dir : dir + "\\";
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::vector<unsigned char> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  unsigned char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

bool WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace acceptance
