// What the dialog's two commands cost beyond the device's own time. Runs
// BackupSave and WriteSave in this process against the simulated libusb0.dll
// with its latency model on (BRANNOX_SIM_LATENCY), answers their message
// boxes from a hook the moment they open, and compares the time the command
// spends outside its boxes with the device time the model charges for the
// requests it sent. Prints one row per command path; asserts nothing.
//   commands_bench [RUNS]
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "afx/afx.h"
#include "afx/afxwin.h"
#include "bench/table.h"
#include "save/save.h"
#include "ui/save_commands.h"
#include "sim/dumper_model.h"
#include "tests/win/usb/sim_api.h"

namespace {

CWinApp theApp;
const char kBackupDone[] = "存档保存完成";
const char kWriteDone[] = "存档写入卡带完成";

LARGE_INTEGER Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t;
}

double Ms(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * (double)(to.QuadPart - from.QuadPart) / (double)frequency.QuadPart;
}

// The boxes of one command: when each opened and closed, and what to answer.
struct Boxes {
  std::vector<LARGE_INTEGER> opened, closed;
  std::vector<int> answers;
  std::string lastText;
} g_boxes;

bool IsBox(HWND wnd) {
  char name[16] = "";
  GetClassNameA(wnd, name, sizeof name);
  return strcmp(name, "#32770") == 0;
}

LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
  HWND wnd = (HWND)wParam;
  if (code == HCBT_CREATEWND && IsBox(wnd)) {
    g_boxes.opened.push_back(Now());
  } else if (code == HCBT_ACTIVATE && IsBox(wnd)) {
    char text[256] = "";
    GetDlgItemTextA(wnd, 0xFFFF, text, sizeof text);
    g_boxes.lastText = text;
    size_t i = g_boxes.opened.size() - 1;
    int answer = i < g_boxes.answers.size() ? g_boxes.answers[i] : IDOK;
    PostMessageA(wnd, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
  } else if (code == HCBT_DESTROYWND && IsBox(wnd)) {
    g_boxes.closed.push_back(Now());
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

struct Result {
  double measuredMs = 0;
  double modelMs = 0;
  double replayMs = 0;
  int vendorRequests = 0;
  int allRequests = 0;
  bool ok = false;
};

// Sends the logged requests again through the dumper link's libusb binding,
// on a handle opened beforehand (the command closed its own), and nothing
// else: the device's time plus what the binding and the simulated DLL add,
// the floor under any command.
double Replay(const std::vector<sim_request> &log) {
  usb_dev_handle *handle = nullptr;
  if (OpenDumper(&handle) != DUMPER_OK) return 0;
  char buffer[256];
  LARGE_INTEGER start = Now();
  for (const sim_request &q : log) {
    bool in = (q.request_type & 0x80) != 0;
    if (!in) memcpy(buffer, q.data, q.data_size);
    usb_control_msg(handle, q.request_type, q.request, q.value, q.index, buffer,
                    in ? q.length : q.data_size, TRANSFER_TIMEOUT_MS);
  }
  double ms = Ms(start, Now());
  usb_close(handle);
  return ms;
}

// Runs one command and measures the time up to its last box, less the time
// its question boxes stood open.
Result RunOnce(const SimApi &sim, CWnd *owner, void (*command)(CWnd *, const char *),
               const std::string &path, std::vector<int> answers, const std::string &expectedLast) {
  sim.clearLog(0);
  g_boxes = Boxes();
  g_boxes.answers = answers;
  LARGE_INTEGER start = Now();
  AfxCallGuarded([&] { command(owner, path.c_str()); });
  Result r;
  if (g_boxes.opened.empty()) return r;
  r.measuredMs = Ms(start, g_boxes.opened[0]);
  for (size_t i = 1; i < g_boxes.opened.size() && i - 1 < g_boxes.closed.size(); ++i)
    r.measuredMs += Ms(g_boxes.closed[i - 1], g_boxes.opened[i]);
  sim::Latency latency = sim::LatencyFromEnvironment();
  std::vector<sim_request> log = sim.Log(0);
  for (const sim_request &q : log) {
    ++r.allRequests;
    if ((q.request_type & 0x60) == 0x40) ++r.vendorRequests;
    r.modelMs += latency.TransferUs(q.result > 0 ? q.result : 0) / 1000.0;
  }
  r.replayMs = Replay(log);
  // A write's message names the kept save on a second line.
  r.ok = g_boxes.opened.size() == answers.size() + 1 && g_boxes.lastText.rfind(expectedLast, 0) == 0;
  return r;
}

struct Path {
  const char *name;
  int minimumVendorRequests;
  std::vector<Result> runs;
};

double MedianOf(const std::vector<Result> &runs, double Result::*field) {
  std::vector<double> v;
  for (const Result &r : runs) v.push_back(r.*field);
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 5;
  const SimApi *sim = Sim();
  if (sim == nullptr) {
    fprintf(stderr, "the system folder's libusb0.dll is not the simulated dumper\n");
    return 1;
  }
  sim::Latency latency = sim::LatencyFromEnvironment();
  if (latency.perTransferUs == 0 && latency.perEightBytesUs == 0)
    fprintf(stderr, "note: BRANNOX_SIM_LATENCY is not set, the model charges nothing\n");

  CWnd owner;
  owner.m_hWnd = CreateWindowExA(0, "STATIC", "Brannox", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                                 300, 120, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  theApp.m_pMainWnd = &owner;
  HHOOK hook = SetWindowsHookExA(WH_CBT, Hook, nullptr, GetCurrentThreadId());

  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string backup = std::string(temp) + "brannox_bench.sav";

  // A write keeps the cartridge's save first: in a folder of the bench's own.
  std::string appData = std::string(temp) + "brannox_bench_appdata";
  CreateDirectoryA(appData.c_str(), nullptr);
  SetEnvironmentVariableA("LOCALAPPDATA", appData.c_str());

  // Start, the storage test (its byte read twice), the save read twice;
  // a write keeps the save (two reads), writes it and reads it back. Every
  // command finds and starts the dumper afresh: the one before closed it.
  Path first = {"first backup", 1 + 6 + 2 * 32, {}};
  Path later = {"later backup", 1 + 6 + 2 * 32, {}};
  Path write = {"write", 1 + 6 + 2 * 32 + 32 + 32, {}};
  for (int r = 0; r < runs; ++r) {
    sim->reset();
    sim_device_config config = sim->Dumper();
    sim->addDevice(&config);
    first.runs.push_back(RunOnce(*sim, &owner, BackupSave, backup, {}, kBackupDone));
    later.runs.push_back(RunOnce(*sim, &owner, BackupSave, backup, {}, kBackupDone));
    write.runs.push_back(RunOnce(*sim, &owner, WriteSave, backup, {IDOK, IDYES}, kWriteDone));
  }
  UnhookWindowsHookEx(hook);
  DeleteFileA(backup.c_str());
  std::string history = appData + "\\Brannox\\history";
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((history + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do DeleteFileA((history + "\\" + found.cFileName).c_str());
    while (FindNextFileA(search, &found));
    FindClose(search);
  }
  for (const std::string &folder : {history, appData + "\\Brannox", appData}) RemoveDirectoryA(folder.c_str());

  PrintHeader();
  for (const Path *p : {&first, &later, &write}) {
    for (const Result &r : p->runs)
      if (!r.ok) printf("%s: a run did not end in its success message\n", p->name);
    PrintRow(p->name, p->runs.back().allRequests, p->runs.back().vendorRequests, p->minimumVendorRequests,
             MedianOf(p->runs, &Result::measuredMs), MedianOf(p->runs, &Result::modelMs),
             MedianOf(p->runs, &Result::replayMs));
  }
  return 0;
}
