#pragma once
// Advance page: the gateway's two static routes (staticRoute), checked when the page is left.
#include <array>

#include "core/pages/StaticRoutes.h"
#include "widgets/PropertySheet.h"

class CCfgAdvance : public ui::PropertyPage {
  Q_OBJECT
 public:
  CCfgAdvance();

 protected:
  void createControls() override;
  void onInitDialog() override;
  bool onKillActive() override;
  void onOK() override;

 private:
  std::array<rules::StaticRoute, 2> routes();
};
