#include "cli/messages.h"

#include <stdarg.h>
#include <stdio.h>

static std::string Format(const Console &console, const Text &text, va_list ap) {
  const char *format = console.language == LANGUAGE_CHINESE ? text.zh : text.en;
  va_list again;
  va_copy(again, ap);
  int n = vsnprintf(nullptr, 0, format, ap);
  std::string result(n > 0 ? (size_t)n : 0, '\0');
  if (n > 0) vsnprintf(&result[0], (size_t)n + 1, format, again);
  va_end(again);
  return result;
}

std::string Say(const Console &console, const Text &text, ...) {
  va_list ap;
  va_start(ap, text);
  std::string result = Format(console, text, ap);
  va_end(ap);
  return result;
}

void SayOut(Console &console, const Text &text, ...) {
  va_list ap;
  va_start(ap, text);
  console.out(Format(console, text, ap) + "\n");
  va_end(ap);
}

void SayErr(Console &console, const Text &text, ...) {
  va_list ap;
  va_start(ap, text);
  console.err(Format(console, text, ap) + "\n");
  va_end(ap);
}

namespace {

// The framework's wording in Chinese, where the dialog has one.
const Text kFileTexts[] = {
    /* SAVE_FILE_OK */ {"%s: no error", "%s：未发生错误。"},
    /* SAVE_FILE_WRONG_SIZE */ {"%s is not exactly 8192 bytes", "%s 不是正好 8192 字节。"},
    /* SAVE_FILE_EXISTS */ {"%s already exists", "%s 已经存在。"},
    /* SAVE_FILE_NOT_FOUND */ {"%s: no such file", "没有找到 %s。"},
    /* SAVE_FILE_BAD_PATH */ {"%s: the folder does not exist, or the name is not valid", "%s 包含错误的路径。"},
    /* SAVE_FILE_ACCESS_DENIED */ {"%s: access denied, or not a plain file", "对 %s 的访问被拒绝。"},
    /* SAVE_FILE_IN_USE */ {"%s is in use by another program: close it and try again",
                            "访问 %s 时遇到共享冲突：另一个程序正在使用它，关闭它后重试。"},
    /* SAVE_FILE_DISK_FULL */ {"%s: the disk is full", "访问 %s 时磁盘已满。"},
    /* SAVE_FILE_END_OF_FILE */ {"%s ended before its size said it would", "试图访问 %s 时超过它的结尾。"},
    /* SAVE_FILE_OTHER */ {"%s: the file could not be read or written", "访问 %s 时发生未知错误。"},
};
const Text kOsError = {" (system error %ld)", "（系统错误 %ld）"};

}  // namespace

void SayFileProblem(Console &console, const SaveFileResult &result, const std::string &path) {
  int problem = result.problem;
  if (problem < 0 || problem > SAVE_FILE_OTHER) problem = SAVE_FILE_OTHER;
  std::string text = Say(console, kFileTexts[problem], path.c_str());
  if (result.osError != SAVE_FILE_NO_OS_ERROR) text += Say(console, kOsError, result.osError);
  console.err(text + "\n");
}

Differences Compare(const unsigned char *a, const unsigned char *b) {
  enum { SHOWN_RANGES = 4 };
  Differences d = {0, ""};
  int runs = 0;
  for (int i = 0; i < SAVE_SIZE; ++i) {
    if (a[i] == b[i]) continue;
    ++d.count;
    if (i > 0 && a[i - 1] != b[i - 1]) continue;  // inside a run
    int end = i;
    while (end + 1 < SAVE_SIZE && a[end + 1] != b[end + 1]) ++end;
    if (++runs > SHOWN_RANGES) {
      if (runs == SHOWN_RANGES + 1) d.ranges += ", ...";
      continue;
    }
    char range[32];
    if (end == i)
      snprintf(range, sizeof range, "0x%04X", SAVE_BASE_ADDRESS + i);
    else
      snprintf(range, sizeof range, "0x%04X-0x%04X", SAVE_BASE_ADDRESS + i, SAVE_BASE_ADDRESS + end);
    if (!d.ranges.empty()) d.ranges += ", ";
    d.ranges += range;
  }
  return d;
}

// ---- progress ----------------------------------------------------------------

Progress::Progress(Console &console, bool quiet) : console_(console), shown_(!quiet && console.errorIsTerminal) {}

Progress::~Progress() {
  if (shown_ && drawn_ >= 0) console_.err("\r" + std::string(60, ' ') + "\r");
}

void Progress::Show(const Text &label, int done, int total) {
  std::string text = Say(console_, label);
  if (text != label_) {
    // A shorter label must not leave the end of the last one on the line.
    if (shown_ && drawn_ >= 0) console_.err("\r" + std::string(60, ' '));
    label_ = text;
    drawn_ = -1;
  }
  done_ = done;
  total_ = total;
  Draw();
}

void Progress::Draw() {
  enum { WIDTH = 32 };
  if (!shown_ || total_ <= 0) return;
  int percent = done_ >= total_ ? 100 : (int)((long long)done_ * 100 / total_);
  if (percent == drawn_) return;
  drawn_ = percent;
  int filled = percent * WIDTH / 100;
  char tail[16];
  snprintf(tail, sizeof tail, " %3d %%", percent);
  console_.err("\r[" + std::string(filled, '#') + std::string(WIDTH - filled, '.') + "] " + label_ + tail);
}
