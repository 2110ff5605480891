// Start-up time of GUI programs: from CreateProcess to the first visible
// top-level window of the new process. Runs the programs in turn (so drift
// hits both alike), closes each window again and prints the median of each
// and their ratio against the first program.
//   startup_bench RUNS PROGRAM.exe [PROGRAM.exe ...]
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Search {
  DWORD process;
  HWND found;
};

BOOL CALLBACK FindVisible(HWND wnd, LPARAM param) {
  Search *search = (Search *)param;
  DWORD process = 0;
  GetWindowThreadProcessId(wnd, &process);
  if (process != search->process || !IsWindowVisible(wnd)) return TRUE;
  search->found = wnd;
  return FALSE;
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return (double)(to.QuadPart - from.QuadPart) / (double)frequency.QuadPart;
}

// Milliseconds until the program shows a window; negative when it did not.
double TimeOneStart(const std::string &program) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  std::string command = "\"" + program + "\"";
  LARGE_INTEGER start, shown;
  QueryPerformanceCounter(&start);
  if (!CreateProcessA(program.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info))
    return -1;
  Search search = {info.dwProcessId, nullptr};
  for (int i = 0; i < 60000 && search.found == nullptr; ++i) {
    EnumWindows(FindVisible, (LPARAM)&search);
    if (search.found == nullptr) Sleep(1);
  }
  QueryPerformanceCounter(&shown);
  if (search.found != nullptr) PostMessageA(search.found, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(info.hProcess, 15000) != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 1);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return search.found != nullptr ? 1000 * Seconds(start, shown) : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: startup_bench RUNS PROGRAM.exe [PROGRAM.exe ...]\n");
    return 2;
  }
  int runs = atoi(argv[1]);
  std::vector<std::string> programs(argv + 2, argv + argc);
  std::vector<std::vector<double>> times(programs.size());
  // One unmeasured start each: the first start after a build pays for the disk.
  for (const std::string &p : programs) TimeOneStart(p);
  for (int r = 0; r < runs; ++r) {
    for (size_t i = 0; i < programs.size(); ++i) {
      double ms = TimeOneStart(programs[i]);
      if (ms < 0) {
        fprintf(stderr, "%s showed no window\n", programs[i].c_str());
        return 1;
      }
      times[i].push_back(ms);
    }
  }
  double base = Median(times[0]);
  for (size_t i = 0; i < programs.size(); ++i) {
    std::string name = programs[i].substr(programs[i].find_last_of("\\/") + 1);
    double median = Median(times[i]);
    printf("startup %-16s median %8.1f ms  min %8.1f ms  ratio %.2f\n", name.c_str(), median,
           *std::min_element(times[i].begin(), times[i].end()), median / base);
  }
  return 0;
}
