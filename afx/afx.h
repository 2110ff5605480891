// Brannox's own thin framework layer over Win32, core part: objects,
// exceptions, files and the application message box. Only what the program
// uses, with the class names the program is written against.
//
// Every narrow text and path the framework takes or gives is UTF-8; it
// reaches Windows as UTF-16, through the W functions, whatever the
// system's ANSI code page.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// UTF-16 texts for the system's W calls, NUL-terminated. A vector, not
// std::wstring: the release exe would link the library's whole wide string
// (about 35 KB) for these few uses.
typedef std::vector<wchar_t> AfxWide;
AfxWide AfxWiden(LPCSTR utf8);
// length -1: up to the NUL.
std::string AfxNarrow(LPCWSTR wide, int length = -1);

// A text kept in another code page (936, say) as UTF-8; spelt out, never
// through the ANSI code page.
std::string AfxUtf8FromCodePage(UINT codePage, LPCSTR text);

// The language of everything the program shows: Chinese when the user's
// interface language is Chinese, English otherwise.
bool AfxChinese();
// The resources' language for it: zh-CN or en-US.
LANGID AfxResourceLanguage();
// A string table entry in that language (UTF-8), "" when there is none.
std::string AfxLoadString(UINT id);

class CObject {
 public:
  virtual ~CObject();
};

// Thrown as pointers: throw new CFileException(...); the catcher reports it
// and calls Delete().
class CException : public CObject {
 public:
  // Copies the user-facing text into buffer (cut to max - 1 characters).
  virtual BOOL GetErrorMessage(LPSTR buffer, UINT max, PUINT helpContext = nullptr) const;
  // Shows the text in the application message box; returns its result.
  virtual int ReportError(UINT type = MB_OK, UINT messageId = 0) const;
  void Delete();
};

class CFileException : public CException {
 public:
  enum {
    none,
    genericException,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile
  };

  CFileException(int cause = none, LONG osError = -1, LPCSTR fileName = nullptr);

  // The cause's text in the program's language with %1 replaced by the file
  // name ("未命名的文件", "an unnamed file" when there is none).
  BOOL GetErrorMessage(LPSTR buffer, UINT max, PUINT helpContext = nullptr) const override;

  int m_cause;
  LONG m_lOsError;
  std::string m_strFileName;  // empty: no name

  // Maps a Windows error code (GetLastError) to a cause.
  static int OsErrorToException(LONG osError);
  // Throws new CFileException for a Windows error code.
  [[noreturn]] static void ThrowOsError(LONG osError, LPCSTR fileName = nullptr);
};

class CFile : public CObject {
 public:
  enum {
    modeRead = 0,
    modeWrite = 1,
    modeReadWrite = 2,
    shareCompat = 0,
    shareExclusive = 0x10,
    shareDenyWrite = 0x20,
    shareDenyRead = 0x30,
    shareDenyNone = 0x40,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000
  };

  CFile();
  // Opens or throws CFileException*.
  CFile(LPCSTR fileName, UINT openFlags);
  // Closes an open file; a failure there is shown at once and goes no further.
  ~CFile() override;

  // False (and *error filled when given) when the file cannot be opened.
  virtual BOOL Open(LPCSTR fileName, UINT openFlags, CFileException *error = nullptr);
  virtual ULONGLONG GetLength() const;
  // Bytes read, 0 at the end of the file.
  virtual UINT Read(void *buffer, UINT count);
  // A short write throws with the cause diskFull.
  virtual void Write(const void *buffer, UINT count);
  // Drops the file name first: a failed close reports no name.
  virtual void Close();

  HANDLE m_hFile;
  std::string m_strFileName;
};

// The application message box: owned by the main window (or, while there is
// none, the thread's active window), captioned with the application title,
// the exclamation icon added when type names no icon. helpId is not used.
// Goes through the application object's DoMessageBox when there is one (a
// test's app object may override it to record the boxes); without one it
// shows the box directly.
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);

// The application title: the app object's name, by default (and always
// without an app object) the program file name without folder and extension.
LPCSTR AfxGetAppName();

// Runs fn under the guard of the message dispatch: a CException* leaving it
// is reported with the stop icon and deleted. Every window message handled
// through a message map runs under this same guard.
void AfxCallGuarded(const std::function<void()> &fn);
