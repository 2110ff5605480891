#include "ui/taskbar.h"

#include <objbase.h>
#include <shobjidl.h>

namespace {

// Spelt out: the system's id library comes whole.
const GUID kTaskbarListClass = {0x56FDF344, 0xFD6D, 0x11D0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};
const GUID kTaskbarList3 = {0xEA1AFB91, 0x9E28, 0x4B86, {0x90, 0xE9, 0x9E, 0x9F, 0x8A, 0x5E, 0xEF, 0xAF}};

TaskbarObserver g_observer = nullptr;
void *g_observerContext = nullptr;

// COM is bound at run time: imported, ole32 would load at every start.
struct Com {
  HRESULT(WINAPI *init)(void *, DWORD) = nullptr;
  void(WINAPI *uninit)() = nullptr;
  HRESULT(WINAPI *create)(const GUID &, IUnknown *, DWORD, const GUID &, void **) = nullptr;
};

const Com &BindCom() {
  static Com com;
  static bool bound = false;
  if (!bound) {
    bound = true;
    if (HMODULE ole = LoadLibraryW(L"ole32.dll")) {
      com.init = (decltype(com.init))(void *)GetProcAddress(ole, "CoInitializeEx");
      com.uninit = (decltype(com.uninit))(void *)GetProcAddress(ole, "CoUninitialize");
      com.create = (decltype(com.create))(void *)GetProcAddress(ole, "CoCreateInstance");
    }
  }
  return com;
}

}  // namespace

void ObserveTaskbar(TaskbarObserver observer, void *context) {
  g_observer = observer;
  g_observerContext = context;
}

TaskbarProgress::TaskbarProgress(HWND window) : window_(window) {
  const Com &com = BindCom();
  if (window_ == nullptr || com.init == nullptr || com.uninit == nullptr || com.create == nullptr) return;
  comStarted_ = SUCCEEDED(com.init(nullptr, COINIT_APARTMENTTHREADED));
  void *list = nullptr;
  if (SUCCEEDED(com.create(kTaskbarListClass, nullptr, CLSCTX_INPROC_SERVER, kTaskbarList3, &list)) &&
      list != nullptr) {
    list_ = static_cast<ITaskbarList3 *>(list);
    if (FAILED(list_->HrInit())) {
      list_->Release();
      list_ = nullptr;
    }
  }
}

TaskbarProgress::~TaskbarProgress() {
  if (shown_ != TASKBAR_CLEAR) Clear();
  if (list_ != nullptr) list_->Release();
  if (comStarted_) BindCom().uninit();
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
