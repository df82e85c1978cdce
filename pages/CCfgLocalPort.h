#pragma once
// Local Port page: the gateway's LAN address and mask, and its DHCP server's pool. Keeps
// SheetLanIP at the LAN address last accepted.
#include "widgets/PropertySheet.h"

class CCfgLocalPort : public ui::PropertyPage {
  Q_OBJECT
 public:
  CCfgLocalPort();

 protected:
  void createControls() override;
  void onInitDialog() override;
  bool onKillActive() override;
  void onOK() override;

 private:
  // The start address takes the LAN address's first three octets and keeps its fourth.
  void followLanAddress();
  void enablePool(bool on);
};
