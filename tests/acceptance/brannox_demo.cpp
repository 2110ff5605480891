// The tool's main job shown without a person at the screen: starts
// Brannox.exe on the simulated dumper, backs the cartridge's save up into a
// .sav file through the real window, writes that file back into the
// cartridge, and opens the About box. Every message box is logged (UTF-8,
// demo.log in the output folder) and photographed, as are the windows.
//   brannox_demo.exe <output folder>
// Exit code 0 when every step did what the tool promises.
#include <cstdio>
#include <string>
#include <vector>

#include "res/resource.h"
#include "sim/sim_state.h"
#include "tests/acceptance/brannox_driver.h"

using namespace acceptance;
using winkit::BoxInfo;

namespace {

FILE* g_log = nullptr;
int g_failures = 0;

void Log(const std::string& ansi) {
  std::string line = winkit::AnsiToUtf8(ansi);
  std::fprintf(g_log, "%s\n", line.c_str());
  std::fflush(g_log);
}

void Check(bool ok, const std::string& what) {
  Log(std::string(ok ? "ok      " : "FAILED  ") + what);
  if (!ok) ++g_failures;
}

std::string ButtonsOf(const BoxInfo& box) {
  std::string names;
  for (int id : box.buttons) {
    const char* name = id == IDOK ? "OK" : id == IDCANCEL ? "Cancel" : id == IDYES ? "Yes" : id == IDNO ? "No" : "?";
    names += names.empty() ? name : std::string("/") + name;
  }
  return names;
}

// Answers the boxes of one command one at a time, photographing each.
std::vector<BoxInfo> RunCommand(BrannoxSession& app, int button, const std::vector<int>& answers,
                                const std::string& shotPrefix) {
  std::vector<BoxInfo> seen;
  winkit::PostClick(app.main(), button);
  winkit::BoxQuery query;
  query.processId = app.process().Id();
  for (;;) {
    HWND box = nullptr;
    // The next box, or the command's end.
    winkit::WaitUntil([&] { return (box = winkit::FindMessageBox(query, 0)) != nullptr || app.Idle(); }, 60000, 20);
    if (!box) break;
    BoxInfo info = winkit::ReadMessageBox(box);
    std::string shot = shotPrefix + std::to_string(seen.size() + 1) + ".png";
    winkit::SaveScreenshot(box, shot);
    int answer = seen.size() < answers.size() ? answers[seen.size()] : IDOK;
    const char* answerName = answer == IDOK ? "OK" : answer == IDCANCEL ? "Cancel" : answer == IDYES ? "Yes" : "No";
    Log("  message box [" + info.caption + "] \"" + info.text + "\"  icon: " + winkit::IconName(info.icon) +
        ", buttons: " + ButtonsOf(info) + ", answered: " + answerName);
    seen.push_back(info);
    winkit::PostClick(box, answer);
    winkit::WaitGone(box, 10000);
  }
  app.WaitIdle(10000);
  return seen;
}

bool SaysOnly(const std::vector<BoxInfo>& boxes, size_t index, const char* caption, const char* text) {
  return boxes.size() > index && boxes[index].caption == caption && boxes[index].text == text;
}

std::vector<unsigned char> Cartridge(const std::string& state) {
  sim::Bus bus;
  if (!sim::LoadState(state, &bus) || bus.size() == 0) return {};
  std::vector<uint8_t> save = bus[0].Save();
  return std::vector<unsigned char>(save.begin(), save.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: brannox_demo <output folder>\n");
    return 2;
  }
  std::string out = argv[1];
  if (out.back() != '\\') out += '\\';
  CreateDirectoryA(out.c_str(), nullptr);
  g_log = std::fopen((out + "demo.log").c_str(), "w");
  if (!g_log) return 3;

  std::string state = out + "sim.state";
  std::string save = out + "cartridge.sav";
  DeleteFileA(state.c_str());  // the simulator creates a fresh dumper
  DeleteFileA(save.c_str());

  BrannoxSession app;
  Log("Starting Brannox.exe with the simulated dumper (state " + state + ")");
  if (!app.Launch(state)) {
    Check(false, "the main window opened");
    return 1;
  }
  Check(true, "main window \"" + winkit::TextOf(app.main()) + "\" opened");
  winkit::SaveScreenshot(app.main(), out + "01_main_window.png");

  Log("Backup: choosing " + save + " in the save dialog, then 执行");
  Check(app.ChoosePath(IDC_BACKUP_FILE, save), "the path is in the backup field");
  std::vector<BoxInfo> boxes = RunCommand(app, IDC_RUN_BACKUP, {IDOK}, out + "02_backup_box");
  Check(boxes.size() == 1 && SaysOnly(boxes, 0, "Brannox", "存档保存完成"), "backup reported 存档保存完成");
  std::vector<unsigned char> backup = ReadBytes(save);
  std::vector<unsigned char> cartridge = Cartridge(state);
  Check(backup.size() == 8192, "the .sav file holds " + std::to_string(backup.size()) + " bytes");
  Check(!cartridge.empty() && backup == cartridge, "the .sav file equals the cartridge's save memory");
  Check(std::string(backup.begin(), backup.begin() + (backup.size() < 17 ? backup.size() : 17)) ==
            "BRANNOX SAVE 6000",
        "the .sav file starts with the simulated cartridge's text");
  winkit::SaveScreenshot(app.main(), out + "03_after_backup.png");

  // Meanwhile the game overwrites its save: the write must bring the backup back.
  {
    sim::Bus bus;
    sim::LoadState(state, &bus);
    if (bus.size()) bus[0].SetSave(std::vector<uint8_t>(8192, 0xA5));
    Check(bus.size() && sim::SaveState(state, bus) && Cartridge(state) != backup,
          "the cartridge's save was overwritten (all bytes A5) after the backup");
  }

  Log("Write: choosing the backup in the open dialog, then 执行, answering OK and Yes");
  Check(app.ChoosePath(IDC_WRITE_FILE, save), "the path is in the write field");
  boxes = RunCommand(app, IDC_RUN_WRITE, {IDOK, IDYES, IDOK}, out + "04_write_box");
  Check(boxes.size() == 3 && boxes[2].caption == "Brannox" &&
            boxes[2].text.rfind("存档写入卡带完成\n写入前的存档已保存到：", 0) == 0,
        "write asked twice and reported 存档写入卡带完成, and where the save it replaced is kept");
  Check(Cartridge(state) == backup, "the cartridge holds the backup's bytes again");

  Log("About box from the system menu");
  PostMessageA(app.main(), WM_SYSCOMMAND, ID_SYS_ABOUT, 0);
  HWND about = app.process().WaitForWindow(kAboutCaption, 10000, "#32770");
  Check(about != nullptr, "the About box opened");
  if (about) {
    winkit::SaveScreenshot(about, out + "05_about_box.png");
    winkit::PostClick(about, IDOK);
    Check(winkit::WaitGone(about, 5000), "OK closed the About box");
  }

  Check(app.CloseWithEsc(), "Esc ended the program");
  Log(g_failures ? std::to_string(g_failures) + " step(s) FAILED" : "All steps passed");
  std::fclose(g_log);
  return g_failures ? 1 : 0;
}
