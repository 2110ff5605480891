// Files and their exception, over the Win32 file handle calls; names are
// UTF-8 and open through CreateFileW.
#include "afx/afx.h"
#include "afx/afximpl.h"

#include <string>

namespace {

// Indexed by cause; %1 stands for the file name.
const char *const kCauseTexts[] = {
    "未发生错误。",
    "访问 %1 时发生未知错误。",
    "没有找到 %1。",
    "%1 包含错误的路径。",
    "无法打开 %1，因为打开的文件太多。",
    "对 %1 的访问被拒绝。",
    "与 %1 相关联的文件句柄不正确。",
    "无法删除 %1，因为它是当前目录。",
    "该目录已满，无法创建 %1。",
    "对 %1 进行查找失败。",
    "访问 %1 时遇到硬件 I/O 错误。",
    "访问 %1 时遇到共享冲突。",
    "访问 %1 时遇到锁定冲突。",
    "访问 %1 时磁盘已满。",
    "试图访问 %1 时超过它的结尾。",
};
const char *const kCauseTextsEn[] = {
    "No error occurred.",
    "An unknown error occurred while %1 was accessed.",
    "%1 was not found.",
    "%1 contains a wrong path.",
    "%1 could not be opened because too many files are open.",
    "Access to %1 was denied.",
    "The file handle associated with %1 is not valid.",
    "%1 could not be removed because it is the current folder.",
    "The folder is full: %1 could not be created.",
    "A seek in %1 failed.",
    "A hardware I/O error occurred while %1 was accessed.",
    "A sharing violation occurred while %1 was accessed.",
    "A lock violation occurred while %1 was accessed.",
    "The disk was full while %1 was accessed.",
    "An attempt was made to access %1 past its end.",
};
static_assert(sizeof kCauseTexts == sizeof kCauseTextsEn, "one text per cause in each language");

const char kNoFileName[] = "未命名的文件";
const char kNoFileNameEn[] = "an unnamed file";

struct OsErrorCause {
  LONG osError;
  int cause;
};

const OsErrorCause kOsErrorCauses[] = {
    {NO_ERROR, CFileException::none},
    {ERROR_FILE_NOT_FOUND, CFileException::fileNotFound},
    {ERROR_PATH_NOT_FOUND, CFileException::badPath},
    {ERROR_INVALID_NAME, CFileException::badPath},
    {ERROR_BAD_PATHNAME, CFileException::badPath},
    {ERROR_INVALID_DRIVE, CFileException::badPath},
    {ERROR_FILENAME_EXCED_RANGE, CFileException::badPath},
    {ERROR_BAD_NETPATH, CFileException::badPath},
    {ERROR_BAD_NET_NAME, CFileException::badPath},
    {ERROR_TOO_MANY_OPEN_FILES, CFileException::tooManyOpenFiles},
    {ERROR_ACCESS_DENIED, CFileException::accessDenied},
    {ERROR_WRITE_PROTECT, CFileException::accessDenied},
    {ERROR_INVALID_HANDLE, CFileException::invalidFile},
    {ERROR_CURRENT_DIRECTORY, CFileException::removeCurrentDir},
    {ERROR_NO_MORE_FILES, CFileException::directoryFull},
    {ERROR_CANNOT_MAKE, CFileException::directoryFull},
    {ERROR_SEEK, CFileException::badSeek},
    {ERROR_NEGATIVE_SEEK, CFileException::badSeek},
    {ERROR_BAD_UNIT, CFileException::hardIO},
    {ERROR_NOT_READY, CFileException::hardIO},
    {ERROR_BAD_COMMAND, CFileException::hardIO},
    {ERROR_CRC, CFileException::hardIO},
    {ERROR_BAD_LENGTH, CFileException::hardIO},
    {ERROR_NOT_DOS_DISK, CFileException::hardIO},
    {ERROR_SECTOR_NOT_FOUND, CFileException::hardIO},
    {ERROR_WRITE_FAULT, CFileException::hardIO},
    {ERROR_READ_FAULT, CFileException::hardIO},
    {ERROR_GEN_FAILURE, CFileException::hardIO},
    {ERROR_IO_DEVICE, CFileException::hardIO},
    {ERROR_SHARING_VIOLATION, CFileException::sharingViolation},
    {ERROR_LOCK_VIOLATION, CFileException::lockViolation},
    {ERROR_DRIVE_LOCKED, CFileException::lockViolation},
    {ERROR_HANDLE_EOF, CFileException::endOfFile},
    {ERROR_HANDLE_DISK_FULL, CFileException::diskFull},
    {ERROR_DISK_FULL, CFileException::diskFull},
};

}  // namespace

CFileException::CFileException(int cause, LONG osError, LPCSTR fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(fileName ? fileName : "") {}

BOOL CFileException::GetErrorMessage(LPSTR buffer, UINT max, PUINT helpContext) const {
  if (helpContext) *helpContext = 0;
  if (!buffer || max == 0) return FALSE;
  int cause = m_cause;
  if (cause < none || cause > endOfFile) cause = genericException;
  const bool chinese = AfxChinese();
  std::string text = (chinese ? kCauseTexts : kCauseTextsEn)[cause];
  const std::string name = !m_strFileName.empty() ? m_strFileName : chinese ? kNoFileName : kNoFileNameEn;
  for (size_t at = text.find("%1"); at != std::string::npos; at = text.find("%1", at + name.size()))
    text.replace(at, 2, name);
  AfxCopyText(buffer, max, text);
  return TRUE;
}

int CFileException::OsErrorToException(LONG osError) {
  for (const OsErrorCause &entry : kOsErrorCauses)
    if (entry.osError == osError) return entry.cause;
  return genericException;
}

void CFileException::ThrowOsError(LONG osError, LPCSTR fileName) {
  throw new CFileException(OsErrorToException(osError), osError, fileName);
}

CFile::CFile() : m_hFile(INVALID_HANDLE_VALUE) {}

CFile::CFile(LPCSTR fileName, UINT openFlags) : m_hFile(INVALID_HANDLE_VALUE) {
  CFileException error;
  if (!Open(fileName, openFlags, &error))
    throw new CFileException(error.m_cause, error.m_lOsError, error.m_strFileName.c_str());
}

CFile::~CFile() {
  if (m_hFile == INVALID_HANDLE_VALUE) return;
  try {
    Close();
  } catch (CException *e) {
    // A destructor must not throw: say what went wrong here and stop.
    char cause[512];
    e->GetErrorMessage(cause, sizeof cause);
    char text[1024];
    wsprintfA(text, "%s (%s:%d)\n%s", "Exception thrown in destructor", __FILE__, __LINE__, cause);
    AfxMessageBox(text);
    e->Delete();
  }
}

BOOL CFile::Open(LPCSTR fileName, UINT openFlags, CFileException *error) {
  DWORD access = 0;
  switch (openFlags & 3) {
    case modeRead: access = GENERIC_READ; break;
    case modeWrite: access = GENERIC_WRITE; break;
    case modeReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
  }
  DWORD share = 0;
  switch (openFlags & 0x70) {
    case shareDenyWrite: share = FILE_SHARE_READ; break;
    case shareDenyRead: share = FILE_SHARE_WRITE; break;
    case shareDenyNone: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
  }
  DWORD creation = OPEN_EXISTING;
  if (openFlags & modeCreate) creation = (openFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;

  HANDLE file = ::CreateFileW(AfxWiden(fileName).data(), access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (error) {
      LONG osError = static_cast<LONG>(::GetLastError());
      error->m_lOsError = osError;
      error->m_cause = CFileException::OsErrorToException(osError);
      error->m_strFileName = fileName ? fileName : "";
    }
    return FALSE;
  }
  m_hFile = file;
  m_strFileName = fileName ? fileName : "";
  return TRUE;
}

ULONGLONG CFile::GetLength() const {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(m_hFile, &size))
    CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName.c_str());
  return static_cast<ULONGLONG>(size.QuadPart);
}

UINT CFile::Read(void *buffer, UINT count) {
  if (count == 0) return 0;
  DWORD got = 0;
  if (!::ReadFile(m_hFile, buffer, count, &got, nullptr))
    CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName.c_str());
  return got;
}

void CFile::Write(const void *buffer, UINT count) {
  if (count == 0) return;
  DWORD put = 0;
  if (!::WriteFile(m_hFile, buffer, count, &put, nullptr))
    CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName.c_str());
  if (put < count) throw new CFileException(CFileException::diskFull, -1, m_strFileName.c_str());
}

void CFile::Close() {
  m_strFileName.clear();
  BOOL failed = FALSE;
  if (m_hFile != INVALID_HANDLE_VALUE) failed = !::CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
  if (failed) CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()));
}
