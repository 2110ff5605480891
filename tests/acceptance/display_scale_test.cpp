// Brannox.exe at the display scale of the run: BRANNOX_TEST_DPI (144 and
// 192 in their own runs of these and the MainWindow cases) is put into the
// prefix's LogPixels, which Wine reads as each program starts; this test
// program itself stays at the scale it started at and measures with the
// DPI given. Every text fits its control, and screenshots show the scale.
#include <gtest/gtest.h>

#include "tests/acceptance/brannox_driver.h"
#include "tests/shared/main_dialog_template.h"

using namespace acceptance;
using namespace dialog_template;

namespace {

const char kDesktopKey[] = "Control Panel\\Desktop";

class LogPixels : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* given = getenv("BRANNOX_TEST_DPI");
    if (!given || !*given) return;
    DWORD dpi = static_cast<DWORD>(atoi(given));
    set_ = RegSetKeyValueA(HKEY_CURRENT_USER, kDesktopKey, "LogPixels", REG_DWORD, &dpi, sizeof dpi) == ERROR_SUCCESS;
    ASSERT_TRUE(set_) << "LogPixels";
  }
  void TearDown() override {
    // The programs of the later tests start at the prefix's own scale again.
    if (set_) RegDeleteKeyValueA(HKEY_CURRENT_USER, kDesktopKey, "LogPixels");
  }

 private:
  bool set_ = false;
};
::testing::Environment* const kLogPixels = ::testing::AddGlobalTestEnvironment(new LogPixels);

// Each label's and group box's text fits its control's width in the
// template's font at the run's DPI (a group box's caption starts about one
// letter in).
void ExpectTextsFit(HWND dlg) {
  int dpi = TestDpi();
  winkit::BaseUnits units = ShellDlgUnits(dpi);
  int checked = 0;
  for (const winkit::ControlInfo& c : winkit::ListControls(dlg)) {
    bool label = c.className == "Static" && (c.style & SS_TYPEMASK) <= SS_RIGHT;
    bool group = c.className == "Button" && (c.style & BS_TYPEMASK) == BS_GROUPBOX;
    if ((!label && !group) || c.text.empty()) continue;
    int width = winkit::TextWidthInFont("MS Shell Dlg", 9, dpi, c.text);
    EXPECT_LE(width + (group ? units.x : 0), c.rect.right - c.rect.left)
        << winkit::AnsiToUtf8(c.text) << " at " << dpi << " DPI";
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

class DisplayScale : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(app_.Launch(dir_ + "sim.state"));
  }
  std::string dir_;
  BrannoxSession app_;
};

TEST_F(DisplayScale, EveryTextFitsAndTheScreenshotsShowIt) {
  std::string dpi = std::to_string(TestDpi());
  ExpectTextsFit(app_.main());
  EXPECT_TRUE(winkit::SaveScreenshot(app_.main(), ArtifactDir() + "main_window_" + dpi + "dpi.png"));

  PostMessageA(app_.main(), WM_SYSCOMMAND, ID_SYS_ABOUT, 0);
  HWND about = app_.process().WaitForWindow(kAboutCaption, 10000, "#32770");
  ASSERT_NE(about, nullptr);
  ExpectTextsFit(about);
  EXPECT_TRUE(winkit::SaveScreenshot(about, ArtifactDir() + "about_box_" + dpi + "dpi.png"));
  ASSERT_TRUE(winkit::PostClick(about, IDOK));
  EXPECT_TRUE(winkit::WaitGone(about, 5000));
}

// The icon sizes the MainWindow cases look for at this scale: at 96 and 144
// DPI those the exe carries images for (16/32 and 24/48 pixels).
TEST_F(DisplayScale, IconSizesAreThoseOfTheScale) {
  struct { int dpi, small, large; } const kSizes[] = {{96, 16, 32}, {144, 24, 48}};
  for (const auto& row : kSizes) {
    if (row.dpi != TestDpi()) continue;
    EXPECT_EQ(MetricAtTestDpi(SM_CXSMICON), row.small);
    EXPECT_EQ(MetricAtTestDpi(SM_CXICON), row.large);
  }
}

}  // namespace
