// Helpers for driving and inspecting Win32 windows from a test: message
// boxes, file dialogs, dialog controls, screenshots and launched processes.
// They work in-process (from a helper thread while the main thread sits in a
// modal loop) and across processes (from a driver exe). Texts are the narrow
// ANSI text of the windows (code page 936 here), so they compare directly
// with the CP936 literals the tests are compiled with.
//
// Everything that talks to another window posts its clicks and keys: a sent
// message would block inside the target's modal message box.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace winkit {

// ---- waiting ---------------------------------------------------------------

// Polls `done` every `stepMs` until it returns true or `timeoutMs` passes.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs, DWORD stepMs = 15);

// ---- windows and texts -----------------------------------------------------

std::string ClassOf(HWND wnd);
// WM_GETTEXT with a timeout: works across processes and for edit controls,
// whose text lives in the control, not in the window's caption.
std::string TextOf(HWND wnd);
// The same in UTF-16, as the window holds it.
std::wstring WideTextOf(HWND wnd);
DWORD ProcessOf(HWND wnd);
// The code page 936 text of the windows as UTF-8 (logs, terminals) and back.
std::string AnsiToUtf8(const std::string& ansi);
std::string Utf8ToAnsi(const std::string& utf8);
std::wstring AnsiToWide(const std::string& ansi);
// A system metric at any DPI, whatever this program's own (Windows 10 1607
// on, and Wine; before that the system's).
int MetricForDpi(int index, int dpi);
// Top-level windows (children of the desktop), optionally of one process.
std::vector<HWND> TopWindows(DWORD processId = 0);
// Direct children in Z order, which is the order of the dialog template.
std::vector<HWND> ChildrenOf(HWND parent);
// The window that has the keyboard focus in `wnd`'s thread (cross-process).
HWND FocusOf(HWND wnd);

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first
};

// ---- message boxes ---------------------------------------------------------

enum class BoxIcon { None, Exclamation, Stop, Question, Information, Unknown };
const char* IconName(BoxIcon icon);

struct BoxInfo {
  std::string caption;
  std::string text;
  BoxIcon icon = BoxIcon::Unknown;
  std::vector<int> buttons;  // ids of the visible push buttons, ascending
  HWND owner = nullptr;
};

// Which boxes to look for: zero fields match anything.
struct BoxQuery {
  HWND owner = nullptr;
  DWORD threadId = 0;
  DWORD processId = 0;
};

// A "#32770" window with exactly one child of id 0xFFFF, a text static (the
// message), and push buttons. Dialogs whose labels all carry id 0xFFFF (an
// About box, the main window) have more than one and do not count.
bool IsMessageBox(HWND wnd);
// Polls for a message box matching `query`; null after the timeout.
HWND FindMessageBox(const BoxQuery& query, DWORD timeoutMs);
// Caption, text, buttons, owner and icon. The icon is told by the icon
// static's STM_GETICON: in-process the handle equals LoadIcon(NULL, IDI_*);
// across processes the handle is not usable (measured under Wine), so its
// pixels on the screen are matched against each system icon drawn here.
BoxInfo ReadMessageBox(HWND box, DWORD iconTimeoutMs = 2000);
// The pixel comparison alone, for a box of any process. Waits for the box
// to be painted; Unknown when nothing matches within the timeout.
BoxIcon IconByPixels(HWND box, DWORD timeoutMs = 2000);

// True when the static control shows `icon` on the screen (its pixels
// against the icon drawn here at its own size), e.g. the program's icon
// loaded from its exe with LoadImage.
bool StaticShowsIcon(HWND iconStatic, HICON icon, DWORD timeoutMs = 2000);

// True when `icon`, drawn at size x size pixels over the background found
// there, appears anywhere in `image` (e.g. the small icon in a caption: Wine
// does not answer WM_GETICON from another process).
bool ImageShowsIcon(const Image& image, HICON icon, int size);

// Posts a click of the child button `id` of `dlg` (WM_COMMAND with
// BN_CLICKED). False when the dialog has no such child.
bool PostClick(HWND dlg, int id);
// Posts key down and up of a virtual key to `wnd` (the focused control:
// the dialog's modal loop turns Enter and Esc into IDOK and IDCANCEL).
void PostKey(HWND wnd, UINT vk);
bool WaitGone(HWND wnd, DWORD timeoutMs);

// Watches for message boxes of one process on a background thread, records
// each one in order and presses the next scripted answer. A box beyond the
// script is recorded and answered with its default button (else OK, else
// Cancel), so a test fails on its checks instead of hanging. The thread
// stops after `timeoutMs`, at Stop() or in the destructor. Because it
// answers extras, a box that the test wants to handle itself (to photograph
// it, say) must not come while an answerer runs: use FindMessageBox there.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(std::vector<int> answers, DWORD processId = 0, DWORD timeoutMs = 30000);
  ~BoxAnswerer();
  BoxAnswerer(const BoxAnswerer&) = delete;
  BoxAnswerer& operator=(const BoxAnswerer&) = delete;

  std::vector<BoxInfo> Boxes() const;
  // Buttons pressed, one per box, in order.
  std::vector<int> Pressed() const;
  // Boxes that came after the script ran out.
  size_t Unexpected() const;
  // True once at least `count` boxes have been answered and have closed.
  bool WaitForBoxes(size_t count, DWORD timeoutMs) const;
  void Stop();

 private:
  void Run(DWORD timeoutMs);

  std::vector<int> answers_;
  DWORD processId_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<BoxInfo> boxes_;
  std::vector<int> pressed_;
  size_t unexpected_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// ---- common file dialogs ---------------------------------------------------

// A "#32770" window of the process that holds the file-name Edit.
HWND FindFileDialog(DWORD processId, DWORD timeoutMs);
// The file-name Edit: id 0x47C nested in the ComboBoxEx32/ComboBox of that
// same id (GetDlgItem returns the outer control), or the plain edt1 0x480.
HWND FileNameEdit(HWND fileDialog);
bool SetFileDialogName(HWND fileDialog, const std::string& path);
// Sets the name and posts OK; the caller waits for the dialog to go.
bool AcceptFileDialog(HWND fileDialog, const std::string& path);
bool CancelFileDialog(HWND fileDialog);

// ---- dialog controls and dialog units --------------------------------------

struct ControlInfo {
  HWND wnd = nullptr;
  int id = 0;
  std::string className;
  std::string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect{};  // in the dialog's client coordinates, pixels
};

std::vector<ControlInfo> ListControls(HWND dlg);

// Dialog base units: pixels for 4 horizontal and 8 vertical dialog units.
struct BaseUnits {
  int x = 0;
  int y = 0;
};
// From MapDialogRect: only for a dialog of this process (Wine refuses a
// foreign window with error 1400).
BaseUnits BaseUnitsOf(HWND dlg);
// From a font, as the dialog manager does: the average width of the 52
// letters and the text height. Works from any process for a known template
// font, e.g. ("MS Shell Dlg", 9). At dpi, or at the screen's when 0.
BaseUnits BaseUnitsForFont(const char* face, int points, int dpi = 0);
// The width in pixels of an ANSI text in that font at dpi (0: the screen's).
int TextWidthInFont(const char* face, int points, int dpi, const std::string& text);
// A rectangle given as x, y, width, height in dialog units, in pixels
// (each of the four values scaled with rounding, as the dialog manager does).
RECT DluToPixels(const BaseUnits& units, int x, int y, int cx, int cy);

// ---- screenshots -----------------------------------------------------------


// A 32-bit top-down picture that `paint` draws into (dc and its pixels);
// empty when paint returns false.
Image PaintImage(int width, int height, const std::function<bool(HDC dc, uint32_t* pixels)>& paint);
// The screen's pixels in `rect` (screen coordinates).
Image CaptureScreen(const RECT& rect);
// A window's screen area, or the whole screen for a null window, once the
// picture has stopped changing (up to 2 s). The file is PNG or BMP by its
// extension.
bool SaveScreenshot(HWND wnd, const std::string& path);
bool SaveImage(const Image& image, const std::string& path);

// ---- processes -------------------------------------------------------------

// A launched program; terminated in the destructor if still running.
class Process {
 public:
  Process() = default;
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Starts `commandLine` with the current environment plus `env` (a value
  // replaces an inherited variable of the same name).
  bool Start(const std::string& commandLine, const std::map<std::string, std::string>& env = {},
             const std::string& workDir = "");
  // The same with a UTF-16 command line: names outside the ANSI code page.
  bool Start(const std::wstring& commandLine, const std::map<std::string, std::string>& env = {},
             const std::string& workDir = "");
  DWORD Id() const { return id_; }
  bool Running() const;
  // Waits for a top-level window of this process with the exact caption,
  // or any caption when it is empty (class "#32770" for dialogs when
  // `className` is given); null on timeout.
  HWND WaitForWindow(const std::string& caption, DWORD timeoutMs, const char* className = nullptr) const;
  // True when the process ended within the timeout; its code in `exitCode`.
  bool WaitExit(DWORD timeoutMs, DWORD* exitCode = nullptr) const;
  void Kill();

 private:
  HANDLE handle_ = nullptr;
  DWORD id_ = 0;
};

// ---- scratch folders -------------------------------------------------------

// Removes a folder and everything in it, names of any characters and
// read-only entries included; true when it is gone.
bool RemoveTree(const std::wstring& folder);
// A new, empty folder `name` in the temporary folder (its path, without a
// trailing backslash), whatever an earlier run left under that name; empty
// when none could be made. Names carry the process id, so that two test
// programs at once keep apart.
std::string FreshFolder(const std::string& name);

// The folder of this exe (with a trailing backslash): Brannox.exe and the
// test exes all live in bin/ (the simulated DLLs in the system folder).
std::string ExeDir();

}  // namespace winkit
