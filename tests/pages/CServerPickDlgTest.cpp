// The picker's handling of messages that need no network; its exchange with a gateway is tested
// on the virtual LAN (tests/e2e_picker).
#include <gtest/gtest.h>

#include <QPushButton>

#include "link/Vornet_lib.h"
#include "pages/CServerPickDlg.h"
#include "tests/support/ScopedUi.h"
#include "widgets/Controls.h"

namespace {

TEST(CServerPickDlg, SocketErrorIsReportedAndTheDialogStays) {
  vtest::ScopedUi ui;
  CServerPickDlg dlg;  // never shown: no socket, nothing sent
  EXPECT_EQ(dlg.windowTitle(), "Select the internal server");
  EXPECT_EQ(dlg.socket(), 0u);
  dlg.windowProc(WM_SETUP_SOCKET, 0, plat::makeSelectParam(plat::FD_READ, 10050));
  const auto boxes = ui->boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Async Datagram error!");
  EXPECT_EQ(boxes[0].caption, "Socket Error");
  EXPECT_EQ(boxes[0].icon, plat::Icon::Stop);
  EXPECT_EQ(dlg.result(), 0);
  EXPECT_EQ(control<QPushButton>(&dlg, 1)->text(), "Select");
  EXPECT_EQ(control<QPushButton>(&dlg, 2)->text(), "Cancel");
}

}  // namespace
