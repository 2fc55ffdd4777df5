// CenterOnScreen and EnableChildControls.
#include <gtest/gtest.h>

#include "tests/unit/ui/ui_support.h"
#include "ui/Dialog.h"

namespace {
class DialogHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    SfxResetGlobals();
    StandinReset();
  }
  void TearDown() override { StandinReset(); }
};

TEST_F(DialogHelpers, CenterOnScreenKeepsTheSizeAndTruncates) {
  struct Row {
    int screenW, screenH, width, height;
    // Expected corners follow (screen - size) / 2 with C++ truncation toward zero, e.g. (1024 -
    // 1029) / 2 = -5 / 2 = -2 and (600 - 1201) / 2 = -601 / 2 = -300.
    int x, y;
  } rows[] = {
      {1024, 768, 300, 200, 362, 284},
      {1024, 768, 1029, 200, -2, 284},  // wider than the screen by 5
      {1024, 768, 1019, 763, 2, 2},     // odd differences
      {800, 600, 800, 600, 0, 0},
      {800, 600, 1001, 1201, -100, -300},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.width);
    StandinSetScreenSize(row.screenW, row.screenH);
    // The window starts at (7, 9), so a matching left and top can only come from CenterOnScreen
    // moving it.
    HWND window = CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE, 7, 9, row.width, row.height, nullptr,
                                  nullptr, nullptr, nullptr);
    CenterOnScreen(window);
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(r.left, row.x);
    EXPECT_EQ(r.top, row.y);
    EXPECT_EQ(r.right - r.left, row.width);
    EXPECT_EQ(r.bottom - r.top, row.height);
  }
}

TEST_F(DialogHelpers, EnableChildControlsLeavesHiddenAndStaticControlsAlone) {
  HWND d = StandinCreateDialog("MAINDIALOG");
  ShowWindow(GetDlgItem(d, IDC_RUN_CHECK), SW_HIDE);
  // The button's parent is the IDC_STATUS static, so it can only be reached by walking below the
  // dialog's direct children.
  HWND nested = CreateWindowExA(0, "BUTTON", "inner", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, GetDlgItem(d, IDC_STATUS),
                                reinterpret_cast<HMENU>(9), nullptr, nullptr);
  EnableChildControls(d, FALSE);
  struct Row {
    int id;
    bool enabled;
  } disabled[] = {
      {IDOK, false},          {IDC_DEST_EDIT, false},    {IDC_BROWSE, false},      {IDC_ASK, false},
      {IDC_SKIP, false},      {IDC_OVERWRITE, false},    {IDCANCEL, false},        {IDC_ABOUT, false},
      {IDC_OVERWRITE_FRAME, false},  // a group box is a "Button"
      {IDC_DEST_LABEL, true}, {IDC_STATUS, true},        {IDC_RUN_CHECK, true},    // hidden
      {IDC_PENDING_LIST, true}, {IDC_NAME_COPY_LIST, true},
  };
  // The static controls, the lists and the hidden run check must keep their enabled state; the
  // other listed controls, group box included, must be disabled.
  for (const Row& row : disabled)
    EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, row.id)) != 0, row.enabled) << "control " << row.id;
  EXPECT_FALSE(IsWindowEnabled(nested));  // children of children are reached
  EnableChildControls(d, TRUE);
  for (const Row& row : disabled) EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, row.id))) << "control " << row.id;
  EXPECT_TRUE(IsWindowEnabled(nested));
}

TEST_F(DialogHelpers, AHiddenDisabledControlStaysDisabled) {
  HWND d = StandinCreateDialog("MAINDIALOG");
  HWND runBox = GetDlgItem(d, IDC_RUN_CHECK);
  // The box is disabled before it is hidden, so enabling the dialog afterwards must skip it
  // because it is hidden.
  EnableWindow(runBox, FALSE);
  ShowWindow(runBox, SW_HIDE);
  EnableChildControls(d, TRUE);
  EXPECT_FALSE(IsWindowEnabled(runBox));
  // Called directly with 1 as the lParam, it must still return TRUE so the enumeration goes on
  // past a hidden window.
  EXPECT_EQ(EnableChildProc(runBox, 1), TRUE);  // always goes on with the next window
}
}  // namespace
