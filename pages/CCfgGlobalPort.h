#pragma once
// Global Port page: the WAN side. The mode (dynamic, PPPoE, static) decides which controls are
// shown and enabled; the page keeps the record's three mode fields consistent.
#include <QFont>

#include "widgets/PropertySheet.h"

class CCfgGlobalPort : public ui::PropertyPage {
  Q_OBJECT
 public:
  CCfgGlobalPort();

 protected:
  void createControls() override;
  void onInitDialog() override;
  void onSetActive() override;
  bool onKillActive() override;
  void onOK() override;

 private:
  void applyMode();
  void showAddressLayout(bool address);
  void loadPppoeFields();
  void onDynamicClicked();
  void onModeClicked();
  void onDnsClicked();
  bool checked(int id);

  QFont m_separatorFont;
};
