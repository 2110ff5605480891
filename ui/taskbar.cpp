#include "ui/taskbar.h"

#include <objbase.h>
#include <shobjidl.h>

#include "dumper/win32/system_library.h"

namespace {

// Spelt out: the system's id library comes whole.
const GUID kTaskbarListClass = {0x56FDF344, 0xFD6D, 0x11D0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};
const GUID kTaskbarList3 = {0xEA1AFB91, 0x9E28, 0x4B86, {0x90, 0xE9, 0x9E, 0x9F, 0x8A, 0x5E, 0xEF, 0xAF}};

TaskbarObserver g_observer = nullptr;
void *g_observerContext = nullptr;

// COM is bound at run time: imported, ole32 would load at every start.
struct Com {
  HRESULT(WINAPI *init)(void *, DWORD) = nullptr;
  HRESULT(WINAPI *create)(const GUID &, IUnknown *, DWORD, const GUID &, void **) = nullptr;
};

const Com &BindCom() {
  static Com com;
  static bool bound = false;
  if (!bound) {
    bound = true;
    if (HMODULE ole = LoadSystemLibrary(L"ole32.dll")) {
      com.init = (decltype(com.init))(void *)GetProcAddress(ole, "CoInitializeEx");
      com.create = (decltype(com.create))(void *)GetProcAddress(ole, "CoCreateInstance");
    }
  }
  return com;
}

// Made once, on the window's thread, and kept for the program's life.
ITaskbarList3 *g_list = nullptr;

}  // namespace

void ObserveTaskbar(TaskbarObserver observer, void *context) {
  g_observer = observer;
  g_observerContext = context;
}

void PrepareTaskbar() {
  static bool tried = false;
  const Com &com = BindCom();
  if (tried || com.init == nullptr || com.create == nullptr) return;
  tried = true;
  void *made = nullptr;
  if (SUCCEEDED(com.init(nullptr, COINIT_APARTMENTTHREADED)) &&
      SUCCEEDED(com.create(kTaskbarListClass, nullptr, CLSCTX_INPROC_SERVER, kTaskbarList3, &made)) &&
      made != nullptr) {
    g_list = static_cast<ITaskbarList3 *>(made);
    if (FAILED(g_list->HrInit())) {
      g_list->Release();
      g_list = nullptr;
    }
  }
}

TaskbarProgress::TaskbarProgress(HWND window) : window_(window), list_(window != nullptr ? g_list : nullptr) {}

TaskbarProgress::~TaskbarProgress() {
  if (shown_ != TASKBAR_CLEAR) Clear();
}

void TaskbarProgress::Waiting() { Show(TASKBAR_WAITING, 0, 0); }
void TaskbarProgress::Done(int done, int total) { Show(TASKBAR_PROGRESS, done, total); }
void TaskbarProgress::Clear() { Show(TASKBAR_CLEAR, 0, 0); }

void TaskbarProgress::Show(TaskbarState state, int done, int total) {
  shown_ = state;
  if (g_observer != nullptr) g_observer(state, done, total, g_observerContext);
  if (list_ == nullptr) return;
  static const TBPFLAG kFlags[] = {TBPF_NOPROGRESS, TBPF_INDETERMINATE, TBPF_NORMAL};
  list_->SetProgressState(window_, kFlags[state]);
  if (state == TASKBAR_PROGRESS) list_->SetProgressValue(window_, (ULONGLONG)done, (ULONGLONG)total);
}
