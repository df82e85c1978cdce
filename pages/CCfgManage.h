#pragma once
// Management page: firmware version, management from the Internet side (mgmt_flag bit 15) and
// the gateway's password with its confirmation.
#include "widgets/PropertySheet.h"

class CCfgManage : public ui::PropertyPage {
  Q_OBJECT
 public:
  CCfgManage();

 protected:
  void createControls() override;
  void onInitDialog() override;
  bool onKillActive() override;
  void onOK() override;

 private:
  void onChangeClicked();
  bool m_change = false;
};
