// The wait cursor: shown while the object lives, the earlier cursor back on
// every way out, also when a file error leaves through the dispatch guard.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "afx/afxwin.h"

namespace {

// Records each application message box and the cursor at that moment
// instead of showing it.
struct RecordingApp : CWinApp {
  struct Report {
    std::string text;
    HCURSOR cursor;
  };
  std::vector<Report> reports;
  int DoMessageBox(LPCSTR text, UINT, UINT) override {
    reports.push_back({text, ::GetCursor()});
    return IDOK;
  }
};

RecordingApp theApp;

HCURSOR Standard(LPCSTR id) { return ::LoadCursorA(nullptr, id); }

// The cursor the work starts from.
struct Before {
  const char *name;
  LPCSTR id;  // a system cursor, or null for none
};
// Test names carry the case name; the id is not a string to print.
void PrintTo(const Before &b, std::ostream *os) { *os << b.name; }

class WaitCursor : public ::testing::TestWithParam<Before> {
 protected:
  void SetUp() override {
    theApp.reports.clear();
    before_ = GetParam().id ? Standard(GetParam().id) : nullptr;
    ::SetCursor(before_);
    ASSERT_EQ(::GetCursor(), before_);
  }
  HCURSOR before_ = nullptr;
};

TEST_P(WaitCursor, ShowsTheWaitCursorThenPutsTheEarlierOneBack) {
  {
    CWaitCursor wait;
    EXPECT_EQ(::GetCursor(), Standard(IDC_WAIT));
  }
  EXPECT_EQ(::GetCursor(), before_);
}

TEST_P(WaitCursor, InnerWaitEndsWithoutEndingTheOuterOne) {
  {
    CWaitCursor outer;
    { CWaitCursor inner; }
    EXPECT_EQ(::GetCursor(), Standard(IDC_WAIT));
  }
  EXPECT_EQ(::GetCursor(), before_);
}

// The guard's report comes after the unwinding: the user reads the error
// with the ordinary cursor, and the work can be started again.
TEST_P(WaitCursor, FileErrorReportedByTheGuardEndsTheWait) {
  for (int round = 0; round < 2; ++round) {
    AfxCallGuarded([] {
      CWaitCursor wait;
      CWaitCursor nested;
      throw new CFileException(CFileException::diskFull, ERROR_DISK_FULL, "C:\\s\\a.sav");
    });
    ASSERT_EQ(theApp.reports.size(), (size_t)round + 1);
    EXPECT_EQ(theApp.reports.back().text, "访问 C:\\s\\a.sav 时磁盘已满。");
    EXPECT_EQ(theApp.reports.back().cursor, before_);
    EXPECT_EQ(::GetCursor(), before_);
  }
}

// Any other exception is not the guard's, but the cursor still comes back.
TEST_P(WaitCursor, OtherExceptionsEndTheWaitToo) {
  EXPECT_THROW(AfxCallGuarded([] {
                 CWaitCursor wait;
                 throw std::runtime_error("not a CException");
               }),
               std::runtime_error);
  EXPECT_EQ(::GetCursor(), before_);
  EXPECT_TRUE(theApp.reports.empty());
}

INSTANTIATE_TEST_SUITE_P(Afx, WaitCursor,
                         ::testing::Values(Before{"Arrow", IDC_ARROW}, Before{"IBeam", IDC_IBEAM},
                                           Before{"NoCursor", nullptr}),
                         [](const ::testing::TestParamInfo<Before> &info) { return std::string(info.param.name); });

}  // namespace
