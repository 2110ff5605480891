// Finding, reading and answering message boxes.
#include <algorithm>
#include <cstdlib>
#include <map>

#include "tests/winkit/winkit.h"

namespace winkit {

// Covers each BoxIcon value without a default label. Unknown, or a value outside the enum, leaves
// the switch and reads "unknown", so the result is never null.
const char* IconName(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::None: return "none";
    case BoxIcon::Exclamation: return "exclamation";
    case BoxIcon::Stop: return "stop";
    case BoxIcon::Question: return "question";
    case BoxIcon::Information: return "information";
    case BoxIcon::Unknown: break;
  }
  return "unknown";
}

// The static's kind sits in the low bits of the style, so the mask drops flags such as WS_CHILD
// and SS_NOTIFY before the compare.
static bool IsStaticOfType(HWND wnd, DWORD type) {
  return ClassOf(wnd) == "Static" && (GetWindowLongA(wnd, GWL_STYLE) & SS_TYPEMASK) == type;
}

// Check boxes, radio buttons and group boxes have the class "Button" too, so only the type bits
// tell a push button from them.
static bool IsPushButton(HWND wnd) {
  if (ClassOf(wnd) != "Button") return false;
  DWORD type = GetWindowLongA(wnd, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// Message boxes share the class #32770 with other dialogs, so the children decide: exactly one
// left or centred text static with id 0xFFFF, at least one push button, and otherwise nothing but
// statics. An edit or a check box rules the window out.
bool IsMessageBox(HWND wnd) {
  if (ClassOf(wnd) != "#32770") return false;
  int messages = 0;
  bool buttons = false;
  for (HWND child : ChildrenOf(wnd)) {
    // The id is tested before the class, so a group box or button with id 0xFFFF rejects the
    // window instead of counting as a button.
    if (GetDlgCtrlID(child) == 0xFFFF) {
      if (!IsStaticOfType(child, SS_LEFT) && !IsStaticOfType(child, SS_CENTER)) return false;
      ++messages;
    } else if (IsPushButton(child)) {
      buttons = true;
    } else if (ClassOf(child) != "Static") {
      return false;
    }
  }
  return messages == 1 && buttons;
}

// A zero processId, threadId or owner in the query matches any window. The cheap tests come first
// because IsMessageBox walks all the children.
static bool Matches(HWND wnd, const BoxQuery& query) {
  DWORD pid = 0;
  DWORD tid = GetWindowThreadProcessId(wnd, &pid);
  if (query.processId && pid != query.processId) return false;
  if (query.threadId && tid != query.threadId) return false;
  if (query.owner && GetWindow(wnd, GW_OWNER) != query.owner) return false;
  return IsWindowVisible(wnd) && IsMessageBox(wnd);
}

// Returns the first match in the order TopWindows gives, or null once the time is up.
// BoxAnswerer::Run passes 0 and does its own sleeping between looks.
HWND FindMessageBox(const BoxQuery& query, DWORD timeoutMs) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        for (HWND h : TopWindows(query.processId))
          if (Matches(h, query)) return (found = h) != nullptr;
        return false;
      },
      timeoutMs);
  return found;
}

static HWND IconStatic(HWND box) {
  for (HWND child : ChildrenOf(box))
    if (IsStaticOfType(child, SS_ICON)) return child;
  return nullptr;
}

// The timeout keeps a hung program from blocking the caller for good. The result starts at 0, so a
// failed call reads as "no icon".
static HICON IconHandle(HWND iconStatic) {
  DWORD_PTR icon = 0;
  SendMessageTimeoutA(iconStatic, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 2000, &icon);
  return reinterpret_cast<HICON>(icon);
}

struct SystemIcon {
  BoxIcon kind;
  LPCSTR id;
};
// With a null instance LoadIconA hands out shared system icons, so nobody destroys them. The order
// matters only when two candidates differ equally from a screenshot: the earlier one wins.
static const SystemIcon kSystemIcons[] = {
    {BoxIcon::Exclamation, IDI_EXCLAMATION},
    {BoxIcon::Stop, IDI_HAND},
    {BoxIcon::Question, IDI_QUESTION},
    {BoxIcon::Information, IDI_ASTERISK},
};

// The icon drawn as the static draws it, over the static's own background
// (its corner pixel: every system icon leaves its corners transparent).
static Image RenderIcon(HICON icon, int width, int height, uint32_t background, bool stretch = false) {
  return PaintImage(width, height, [&](HDC dc, uint32_t* px) {
    std::fill(px, px + width * height, background);
    // A width and height of 0 without DI_DEFAULTSIZE draw the icon at its own size; stretch scales
    // it to the whole picture instead.
    DrawIconEx(dc, 0, 0, icon, stretch ? width : 0, stretch ? height : 0, 0, nullptr, DI_NORMAL);
    return true;
  });
}

// Mean absolute difference per colour channel, from 0 to 255; the top byte is left out. Single
// pixels 0x000000 and 0x030303 give (3 + 3 + 3) / 3 = 3, which passes the callers' limit of 4.0.
// Pictures of different sizes, or empty ones, get 1e9 and so never match.
static double Difference(const Image& a, const Image& b) {
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    for (int shift = 0; shift < 24; shift += 8)
      sum += std::abs(static_cast<int>((a.pixels[i] >> shift) & 0xFF) - static_cast<int>((b.pixels[i] >> shift) & 0xFF));
  return sum / (a.pixels.size() * 3.0);
}

BoxIcon IconByPixels(HWND box, DWORD timeoutMs) {
  // Without an icon the static stays, empty, and may overlap the text, so
  // only its handle tells "none"; a zero handle means the same in any process.
  HWND iconStatic = IconStatic(box);
  if (!iconStatic || !IsWindowVisible(iconStatic) || !IconHandle(iconStatic)) return BoxIcon::None;
  BoxIcon found = BoxIcon::Unknown;
  WaitUntil(
      [&] {
        RECT rect;
        // The box has gone, so waiting longer is no use. The result is Unknown, since each earlier
        // miss has reset it.
        if (!GetWindowRect(iconStatic, &rect)) return true;
        Image shot = CaptureScreen(rect);
        if (shot.pixels.empty()) return false;
        double best = 1e9;
        for (const SystemIcon& candidate : kSystemIcons) {
          Image drawn = RenderIcon(LoadIconA(nullptr, candidate.id), shot.width, shot.height, shot.pixels[0]);
          double diff = Difference(shot, drawn);
          if (diff < best) {
            best = diff;
            found = candidate.kind;
          }
        }
        // A painted icon matches its twin almost exactly; anything else
        // (not painted yet, covered) is tried again until the timeout.
        if (best < 4.0) return true;
        // The loop leaves the nearest kind here even when it was far off; without the reset a
        // timeout would report that kind.
        found = BoxIcon::Unknown;
        return false;
      },
      timeoutMs, 20);
  return found;
}

// Compares as IconByPixels does, but with one given icon. A failed GetWindowRect counts as a miss
// here, so the wait runs on until the timeout.
bool StaticShowsIcon(HWND iconStatic, HICON icon, DWORD timeoutMs) {
  return WaitUntil(
      [&] {
        RECT rect;
        if (!GetWindowRect(iconStatic, &rect)) return false;
        Image shot = CaptureScreen(rect);
        if (shot.pixels.empty()) return false;
        return Difference(shot, RenderIcon(icon, shot.width, shot.height, shot.pixels[0])) < 4.0;
      },
      timeoutMs, 20);
}

// Tries each position where a size x size square fits, taking the square's top left pixel as its
// background. A 40 x 40 image and size 32 give 9 x 9 = 81 positions; an image smaller than size
// gives none, and false.
bool ImageShowsIcon(const Image& image, HICON icon, int size) {
  std::map<uint32_t, Image> drawn;  // by background colour
  for (int y = 0; y + size <= image.height; ++y) {
    for (int x = 0; x + size <= image.width; ++x) {
      uint32_t background = image.pixels[y * image.width + x];
      // Rendering goes through GDI and is slow next to a lookup, so each background colour is
      // drawn once and reused at later positions.
      auto it = drawn.find(background);
      if (it == drawn.end()) {
        Image icon32 = RenderIcon(icon, size, size, background, true);
        it = drawn.emplace(background, icon32).first;
      }
      Image part;
      part.width = part.height = size;
      for (int row = 0; row < size; ++row)
        part.pixels.insert(part.pixels.end(), image.pixels.begin() + (y + row) * image.width + x,
                           image.pixels.begin() + (y + row) * image.width + x + size);
      if (Difference(part, it->second) < 4.0) return true;
    }
  }
  return false;
}

// In this process the box's handle can be compared with the shared system icons directly. A box of
// another process is judged by its pixels. An icon that matches none of the four is Unknown, not
// None.
static BoxIcon IconOf(HWND box, DWORD timeoutMs) {
  HWND iconStatic = IconStatic(box);
  if (!iconStatic || !IsWindowVisible(iconStatic)) return BoxIcon::None;
  HICON icon = IconHandle(iconStatic);
  if (!icon) return BoxIcon::None;
  if (ProcessOf(box) != GetCurrentProcessId()) return IconByPixels(box, timeoutMs);
  for (const SystemIcon& candidate : kSystemIcons)
    if (icon == LoadIconA(nullptr, candidate.id)) return candidate.kind;
  return BoxIcon::Unknown;
}

BoxInfo ReadMessageBox(HWND box, DWORD iconTimeoutMs) {
  BoxInfo info;
  info.caption = TextOf(box);
  info.owner = GetWindow(box, GW_OWNER);
  for (HWND child : ChildrenOf(box)) {
    if (GetDlgCtrlID(child) == 0xFFFF) info.text = TextOf(child);
    if (IsPushButton(child) && IsWindowVisible(child)) info.buttons.push_back(GetDlgCtrlID(child));
  }
  // Sorted by id, so the list does not depend on the order of the child windows: Yes, No, Cancel
  // (6, 7, 2) becomes 2, 6, 7.
  std::sort(info.buttons.begin(), info.buttons.end());
  info.icon = IconOf(box, iconTimeoutMs);
  return info;
}

// ---- BoxAnswerer -----------------------------------------------------------

// Each of the fault matrix's thousands of commands shows two or three boxes:
// the answerer's step is most of a case's time.
static const DWORD kAnswerStepMs = 3;

// The thread starts in the body, once answers_ and processId_ are set, because Run reads both. A
// processId of 0 means this process.
BoxAnswerer::BoxAnswerer(std::vector<int> answers, DWORD processId, DWORD timeoutMs)
    : answers_(std::move(answers)), processId_(processId ? processId : GetCurrentProcessId()) {
  thread_ = std::thread([this, timeoutMs] { Run(timeoutMs); });
}

// The thread uses the members, so it must be joined before they go; destroying a joinable
// std::thread would also end the program.
BoxAnswerer::~BoxAnswerer() { Stop(); }

// May be called again: after the first join the thread is no longer joinable. Run looks at stop_
// only between boxes, so this can wait while a box is being answered and closed.
void BoxAnswerer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

// Takes the button with the default style, then OK if the box has it, then Cancel.
static int DefaultButton(HWND box, const std::vector<int>& buttons) {
  for (HWND child : ChildrenOf(box))
    if (IsPushButton(child) && (GetWindowLongA(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
      return GetDlgCtrlID(child);
  if (std::count(buttons.begin(), buttons.end(), IDOK)) return IDOK;
  return IDCANCEL;
}

void BoxAnswerer::Run(DWORD timeoutMs) {
  BoxQuery query;
  query.processId = processId_;
  // The unsigned subtraction below stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
  // is 32 ms.
  DWORD start = GetTickCount();
  // Looked for every few milliseconds, and stop_ with it: a command's last
  // box is answered, and the answerer stopped, without a poll's delay.
  while (!stop_ && GetTickCount() - start < timeoutMs) {
    HWND box = FindMessageBox(query, 0);
    if (!box) {
      Sleep(kAnswerStepMs);
      continue;
    }
    BoxInfo info = ReadMessageBox(box);
    int answer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Boxes are recorded only after they are handled, so the count so far is this box's index.
      // With answers {IDYES} the first box gets Yes; the second gets its default button and adds
      // to unexpected_.
      size_t index = boxes_.size();
      if (index < answers_.size()) {
        answer = answers_[index];
      } else {
        answer = DefaultButton(box, info.buttons);
        ++unexpected_;
      }
    }
    // If the chosen button cannot be clicked, the default one is tried, so that a wrong answer
    // does not leave the box open.
    if (!PostClick(box, answer)) PostClick(box, DefaultButton(box, info.buttons));
    // Without this wait the next look could find the same box still closing and use up another
    // answer on it.
    WaitUntil([box] { return !IsWindow(box); }, 5000, kAnswerStepMs);
    {
      // Both lists grow under one lock, so the same index means the same box in each.
      std::lock_guard<std::mutex> lock(mutex_);
      boxes_.push_back(info);
      pressed_.push_back(answer);
    }
    changed_.notify_all();
  }
}

// Returns a copy made under the lock, as Run may still be appending. Between a call to this and
// one to Pressed the lists can grow.
std::vector<BoxInfo> BoxAnswerer::Boxes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return boxes_;
}

std::vector<int> BoxAnswerer::Pressed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pressed_;
}

size_t BoxAnswerer::Unexpected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unexpected_;
}

// The condition is tested under the lock before any sleep, so a count already reached returns at
// once and a notification cannot be missed.
bool BoxAnswerer::WaitForBoxes(size_t count, DWORD timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return boxes_.size() >= count; });
}

}  // namespace winkit
