// CFile and CFileException against real files, and the texts the user reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "tests/winkit/winkit.h"

namespace {

// Collects the application message boxes instead of showing them.
struct RecordingApp : CWinApp {
  struct Box {
    std::string text;
    UINT type;
  };
  std::vector<Box> boxes;
  int DoMessageBox(LPCSTR text, UINT type, UINT) override {
    boxes.push_back({text, type});
    return IDOK;
  }
};
RecordingApp theApp;

std::string ErrorText(const CException &e) {
  char text[512];
  EXPECT_TRUE(e.GetErrorMessage(text, sizeof text));
  return text;
}

// A fresh, empty folder per test.
class AfxFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = winkit::FreshFolder(std::string("afx_file_test_") +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_FALSE(dir_.empty());
    theApp.boxes.clear();
  }
  void TearDown() override { winkit::RemoveTree(winkit::AnsiToWide(dir_)); }
  std::string Path(const char *name) { return dir_ + "\\" + name; }
  void MakeFile(const std::string &path, const std::string &content) {
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    file.Write(content.data(), static_cast<UINT>(content.size()));
  }

  std::string dir_;
};

TEST(AfxFileException, WindowsErrorsMapToCauses) {
  const struct {
    LONG osError;
    int cause;
  } cases[] = {
      {0, CFileException::none},
      {ERROR_FILE_NOT_FOUND, CFileException::fileNotFound},
      {ERROR_PATH_NOT_FOUND, CFileException::badPath},
      {ERROR_INVALID_NAME, CFileException::badPath},
      {ERROR_BAD_PATHNAME, CFileException::badPath},
      {ERROR_TOO_MANY_OPEN_FILES, CFileException::tooManyOpenFiles},
      {ERROR_ACCESS_DENIED, CFileException::accessDenied},
      {ERROR_INVALID_HANDLE, CFileException::invalidFile},
      {ERROR_CURRENT_DIRECTORY, CFileException::removeCurrentDir},
      {ERROR_NO_MORE_FILES, CFileException::directoryFull},
      {ERROR_SEEK, CFileException::badSeek},
      {ERROR_WRITE_FAULT, CFileException::hardIO},
      {ERROR_READ_FAULT, CFileException::hardIO},
      {ERROR_GEN_FAILURE, CFileException::hardIO},
      {ERROR_CRC, CFileException::hardIO},
      {ERROR_SHARING_VIOLATION, CFileException::sharingViolation},
      {ERROR_LOCK_VIOLATION, CFileException::lockViolation},
      {ERROR_HANDLE_EOF, CFileException::endOfFile},
      {ERROR_HANDLE_DISK_FULL, CFileException::diskFull},
      {ERROR_DISK_FULL, CFileException::diskFull},
      {ERROR_FILE_EXISTS, CFileException::genericException},
      {ERROR_INVALID_PARAMETER, CFileException::genericException},
      {-1, CFileException::genericException},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CFileException::OsErrorToException(c.osError), c.cause) << "Windows error " << c.osError;
}

TEST(AfxFileException, EachCauseHasItsTextWithTheFileName) {
  const struct {
    int cause;
    const char *text;
  } cases[] = {
      {CFileException::none, "未发生错误。"},
      {CFileException::genericException, "访问 C:\\s\\a.sav 时发生未知错误。"},
      {CFileException::fileNotFound, "没有找到 C:\\s\\a.sav。"},
      {CFileException::badPath, "C:\\s\\a.sav 包含错误的路径。"},
      {CFileException::tooManyOpenFiles, "无法打开 C:\\s\\a.sav，因为打开的文件太多。"},
      {CFileException::accessDenied, "对 C:\\s\\a.sav 的访问被拒绝。"},
      {CFileException::invalidFile, "与 C:\\s\\a.sav 相关联的文件句柄不正确。"},
      {CFileException::removeCurrentDir, "无法删除 C:\\s\\a.sav，因为它是当前目录。"},
      {CFileException::directoryFull, "该目录已满，无法创建 C:\\s\\a.sav。"},
      {CFileException::badSeek, "对 C:\\s\\a.sav 进行查找失败。"},
      {CFileException::hardIO, "访问 C:\\s\\a.sav 时遇到硬件 I/O 错误。"},
      {CFileException::sharingViolation, "访问 C:\\s\\a.sav 时遇到共享冲突。"},
      {CFileException::lockViolation, "访问 C:\\s\\a.sav 时遇到锁定冲突。"},
      {CFileException::diskFull, "访问 C:\\s\\a.sav 时磁盘已满。"},
      {CFileException::endOfFile, "试图访问 C:\\s\\a.sav 时超过它的结尾。"},
      // A cause of no kind known is told as the unknown error.
      {99, "访问 C:\\s\\a.sav 时发生未知错误。"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ErrorText(CFileException(c.cause, -1, "C:\\s\\a.sav")), c.text) << "cause " << c.cause;
}

TEST(AfxFileException, NoFileNameReadsAsUnnamedFile) {
  EXPECT_EQ(ErrorText(CFileException(CFileException::diskFull)), "访问 未命名的文件 时磁盘已满。");
  EXPECT_EQ(ErrorText(CFileException(CFileException::diskFull, -1, "")), "访问 未命名的文件 时磁盘已满。");
}

TEST(AfxFileException, NameContainingPercentOneIsInsertedOnce) {
  EXPECT_EQ(ErrorText(CFileException(CFileException::fileNotFound, 2, "C:\\%1.sav")), "没有找到 C:\\%1.sav。");
}

TEST(AfxFileException, TextIsCutToTheBuffer) {
  char text[8];
  memset(text, 'x', sizeof text);
  ASSERT_TRUE(CFileException(CFileException::none).GetErrorMessage(text, 5));
  // 4 bytes fit: 未 (3 in UTF-8) whole, 发 not, and it is not cut in half.
  EXPECT_EQ(std::string(text), "未");
  EXPECT_EQ(text[4], 'x');
  EXPECT_EQ(text[5], 'x');
}

TEST(AfxFileException, ReportErrorShowsTheTextWithTheGivenIcon) {
  theApp.boxes.clear();
  CFileException(CFileException::fileNotFound, 2, "C:\\s\\a.sav").ReportError(MB_ICONSTOP);
  ASSERT_EQ(theApp.boxes.size(), 1u);
  EXPECT_EQ(theApp.boxes[0].text, "没有找到 C:\\s\\a.sav。");
  EXPECT_EQ(theApp.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONSTOP));
}

TEST(AfxMessageBox, ExclamationIsAddedOnlyWhenNoIconIsGiven) {
  const struct {
    UINT given, shown;
  } cases[] = {
      {MB_OK, MB_OK | MB_ICONEXCLAMATION},
      {MB_YESNO, MB_YESNO | MB_ICONEXCLAMATION},
      {MB_ICONSTOP, MB_ICONSTOP},
      {MB_OKCANCEL | MB_ICONINFORMATION, MB_OKCANCEL | MB_ICONINFORMATION},
  };
  for (const auto &c : cases) {
    theApp.boxes.clear();
    AfxMessageBox("x", c.given);
    ASSERT_EQ(theApp.boxes.size(), 1u);
    EXPECT_EQ(theApp.boxes[0].type, c.shown) << "given " << c.given;
  }
}

TEST(AfxApp, TitleIsTheProgramFileName) {
  EXPECT_STREQ(AfxGetAppName(), "framework_file_test");
  EXPECT_STREQ(theApp.m_pszAppName, "framework_file_test");
  std::string help = theApp.m_pszHelpFilePath;
  EXPECT_EQ(help.substr(help.size() - 24), "\\framework_file_test.HLP");
}

TEST_F(AfxFile, MissingFileIsFileNotFoundWithItsPath) {
  std::string path = Path("missing.sav");
  CFile file;
  CFileException error;
  EXPECT_FALSE(file.Open(path.c_str(), CFile::modeRead, &error));
  EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
  EXPECT_EQ(error.m_lOsError, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ErrorText(error), "没有找到 " + path + "。");
  EXPECT_EQ(file.m_hFile, INVALID_HANDLE_VALUE);
}

TEST_F(AfxFile, OpenFailuresThrowFromTheConstructor) {
  const struct {
    std::string path;
    UINT flags;
    int cause;
  } cases[] = {
      {Path("missing.sav"), CFile::modeRead, CFileException::fileNotFound},
      {dir_ + "\\no such folder\\a.sav", CFile::modeRead, CFileException::badPath},
      {dir_ + "\\no such folder\\a.sav", CFile::modeCreate | CFile::modeWrite, CFileException::badPath},
      {dir_ + "\\bad<name>.sav", CFile::modeCreate | CFile::modeWrite, CFileException::badPath},
      {dir_, CFile::modeCreate | CFile::modeWrite, CFileException::accessDenied},  // a folder
  };
  for (const auto &c : cases) {
    try {
      CFile file(c.path.c_str(), c.flags);
      ADD_FAILURE() << "opened " << c.path;
    } catch (CFileException *e) {
      EXPECT_EQ(e->m_cause, c.cause) << c.path << " error " << e->m_lOsError;
      EXPECT_EQ(e->m_strFileName, c.path);
      e->Delete();
    }
  }
}

TEST_F(AfxFile, FileHeldWithoutSharingIsASharingViolation) {
  std::string path = Path("held.sav");
  MakeFile(path, "held");
  CFile holder(path.c_str(), CFile::modeRead);
  for (UINT flags : {static_cast<UINT>(CFile::modeRead), static_cast<UINT>(CFile::modeCreate | CFile::modeWrite)}) {
    CFile second;
    CFileException error;
    EXPECT_FALSE(second.Open(path.c_str(), flags, &error));
    EXPECT_EQ(error.m_cause, CFileException::sharingViolation) << "flags " << flags;
    EXPECT_EQ(ErrorText(error), "访问 " + path + " 时遇到共享冲突。");
  }
}

TEST_F(AfxFile, WrittenBytesReadBackWithTheirLength) {
  std::string path = Path("round.sav");
  std::string image(8192, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + (i >> 8));
  MakeFile(path, image);

  CFile file(path.c_str(), CFile::modeRead);
  EXPECT_EQ(file.GetLength(), 8192u);
  std::string back(8192, '\0');
  EXPECT_EQ(file.Read(&back[0], 8192), 8192u);
  EXPECT_EQ(back, image);
  EXPECT_EQ(file.Read(&back[0], 8192), 0u);  // at the end
}

TEST_F(AfxFile, ReadPastTheEndReturnsWhatIsThere) {
  std::string path = Path("short.sav");
  MakeFile(path, "0123456789");
  CFile file(path.c_str(), CFile::modeRead);
  char buffer[64];
  EXPECT_EQ(file.Read(buffer, 4), 4u);
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 6u);
  EXPECT_EQ(std::string(buffer, 6), "456789");
}

TEST_F(AfxFile, CreateReplacesAnExistingFile) {
  std::string path = Path("replace.sav");
  MakeFile(path, std::string(8192, 'a'));
  MakeFile(path, "bb");
  CFile file(path.c_str(), CFile::modeRead);
  EXPECT_EQ(file.GetLength(), 2u);
}

TEST_F(AfxFile, ReadAndWriteFailuresCarryThePath) {
  std::string path = Path("oneway.sav");
  MakeFile(path, "data");
  char buffer[4];
  {
    CFile reader(path.c_str(), CFile::modeRead);
    try {
      reader.Write("x", 1);
      ADD_FAILURE() << "wrote through a read-only handle";
    } catch (CFileException *e) {
      EXPECT_EQ(e->m_cause, CFileException::accessDenied);
      EXPECT_EQ(ErrorText(*e), "对 " + path + " 的访问被拒绝。");
      e->Delete();
    }
  }
  CFile writer(path.c_str(), CFile::modeWrite);
  try {
    writer.Read(buffer, sizeof buffer);
    ADD_FAILURE() << "read through a write-only handle";
  } catch (CFileException *e) {
    EXPECT_EQ(e->m_cause, CFileException::accessDenied);
    EXPECT_EQ(e->m_strFileName, path);
    e->Delete();
  }
}

TEST_F(AfxFile, CloseReleasesTheFileAndForgetsItsName) {
  std::string path = Path("closed.sav");
  MakeFile(path, "x");
  CFile file(path.c_str(), CFile::modeRead);
  EXPECT_EQ(file.m_strFileName, path);
  file.Close();
  EXPECT_EQ(file.m_hFile, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(file.m_strFileName.empty());
  CFile again(path.c_str(), CFile::modeRead);  // no longer held
}

// A handle value that was never opened makes CloseHandle fail.
HANDLE BogusHandle() { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x7ff0)); }

TEST_F(AfxFile, FailedCloseThrowsWithoutTheFileName) {
  CFile file;
  file.m_hFile = BogusHandle();
  file.m_strFileName = "C:\\s\\a.sav";
  try {
    file.Close();
    ADD_FAILURE() << "closing a bogus handle succeeded";
  } catch (CFileException *e) {
    EXPECT_EQ(e->m_cause, CFileException::invalidFile);
    EXPECT_EQ(ErrorText(*e), "与 未命名的文件 相关联的文件句柄不正确。");
    e->Delete();
  }
  EXPECT_EQ(file.m_hFile, INVALID_HANDLE_VALUE);
}

TEST_F(AfxFile, FailedCloseInTheDestructorIsShownThereAndGoesNoFurther) {
  {
    CFile file;
    file.m_hFile = BogusHandle();
    file.m_strFileName = "C:\\s\\a.sav";
  }
  ASSERT_EQ(theApp.boxes.size(), 1u);
  const std::string &text = theApp.boxes[0].text;
  const std::string head = "Exception thrown in destructor (afx/file.cpp:";
  const std::string tail = ")\n与 未命名的文件 相关联的文件句柄不正确。";
  ASSERT_GT(text.size(), head.size() + tail.size());
  EXPECT_EQ(text.substr(0, head.size()), head) << text;
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  std::string line = text.substr(head.size(), text.size() - head.size() - tail.size());
  EXPECT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << line;
  EXPECT_EQ(theApp.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
}

TEST_F(AfxFile, DestructorClosesAnOpenFile) {
  std::string path = Path("scoped.sav");
  MakeFile(path, "x");
  { CFile file(path.c_str(), CFile::modeRead); }
  CFile again(path.c_str(), CFile::modeRead);  // share mode 0: only if the first is closed
  EXPECT_TRUE(theApp.boxes.empty());
}

}  // namespace
