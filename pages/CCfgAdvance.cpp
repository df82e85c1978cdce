/*
 * Shows two static routes as a grid of address fields, one column per route, and moves them
 * between the sheet's record and the screen. onInitDialog loads the fields, routes() collects them
 * again, onKillActive validates that collection and onOK writes it. Route and field positions in
 * rules::kRouteIds tie all of these together.
 */
#include "pages/CCfgAdvance.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "pages/CConfigure.h"
#include "platform/Ui.h"
#include "widgets/Controls.h"
#include "widgets/Edit.h"
#include "widgets/IpAddressCtrl.h"

namespace {
constexpr int kRoute1Check = 1071, kRoute2Check = 1072, kMailGroup = 1092;
constexpr int kMailLabels[] = {1093, 1094, 1095, 1096, 1097};
constexpr int kAccount = 1073, kPassword = 1074, kMailServer = 1075, kInterval = 1076;
}  // namespace

CCfgAdvance::CCfgAdvance() : ui::PropertyPage("Advance") {}

void CCfgAdvance::createControls() {
  auto* col = new QVBoxLayout(this);
  auto* routeBox = new QGroupBox("Static Route", this);
  auto* grid = new QGridLayout(routeBox);
  grid->addWidget(ui::makeControl<QCheckBox>(routeBox, kRoute1Check, "Static Route #1"), 0, 1);
  grid->addWidget(ui::makeControl<QCheckBox>(routeBox, kRoute2Check, "Static Route #2"), 0, 2);
  const char* const labels[] = {"IP Address", "Submask", "Gateway"};
  for (int field = 0; field < 3; ++field) {
    grid->addWidget(new QLabel(labels[field], routeBox), field + 1, 0);
    for (int route = 0; route < 2; ++route) {
      // The first index is the route and the second the field: 0 destination, 1 mask, 2 gateway.
      // Loading and collecting rely on the same order.
      grid->addWidget(
          ui::makeControl<ui::IpAddressCtrl>(
              routeBox,
              rules::kRouteIds[static_cast<std::size_t>(route)][static_cast<std::size_t>(field)]),
          field + 1, route + 1);
    }
  }
  col->addWidget(routeBox);

  // Kept from the dialog's layout and hidden: the record has no place for an e-mail account.
  auto* mail = ui::makeControl<QGroupBox>(this, kMailGroup, "E-Mail Account");
  auto* form = new QGridLayout(mail);
  const char* const mailLabels[] = {"Account ", "Password ", "Incoming Mail Server",
                                    "Interval To Check", "Minutes"};
  // Labels 0 to 3 each start their own row; the fifth, "Minutes", goes to row 3, column 2, right
  // of the interval field.
  for (int i = 0; i < 5; ++i)
    form->addWidget(ui::makeControl<QLabel>(mail, kMailLabels[i], mailLabels[i]), i < 4 ? i : 3,
                    i < 4 ? 0 : 2);
  form->addWidget(ui::makeControl<ui::Edit>(mail, kAccount, 32, ui::Edit::Plain), 0, 1);
  form->addWidget(ui::makeControl<ui::Edit>(mail, kPassword, 32, ui::Edit::Masked), 1, 1);
  form->addWidget(ui::makeControl<ui::Edit>(mail, kMailServer, 64, ui::Edit::Plain), 2, 1);
  form->addWidget(ui::makeControl<ui::Edit>(mail, kInterval, 5, ui::Edit::DigitsOnly), 3, 1);
  col->addWidget(mail);
  col->addStretch();
}

void CCfgAdvance::onInitDialog() {
  for (const auto& ids : rules::kRouteIds)
    control<ui::IpAddressCtrl>(this, ids[2])->setRange(0, 254);
  const auto stored = rules::StaticRoutes::read(sheetRecord());
  for (std::size_t r = 0; r < stored.size(); ++r) {
    control<ui::IpAddressCtrl>(this, rules::kRouteIds[r][0])->setAddress(stored[r].dest);
    control<ui::IpAddressCtrl>(this, rules::kRouteIds[r][1])->setAddress(stored[r].mask);
    control<ui::IpAddressCtrl>(this, rules::kRouteIds[r][2])->setAddress(stored[r].gateway);
  }
  // Hiding the mail group box hides everything inside it, so its labels and edits need no entry
  // here.
  for (int id : {kRoute1Check, kRoute2Check, kMailGroup}) ui::showControl(this, id, false);
}

std::array<rules::StaticRoute, 2> CCfgAdvance::routes() {
  std::array<rules::StaticRoute, 2> out{};
  for (std::size_t r = 0; r < out.size(); ++r) {
    out[r] = {control<ui::IpAddressCtrl>(this, rules::kRouteIds[r][0])->address(),
              control<ui::IpAddressCtrl>(this, rules::kRouteIds[r][1])->address(),
              control<ui::IpAddressCtrl>(this, rules::kRouteIds[r][2])->address()};
  }
  return out;
}

// Returning false refuses to leave the page. The message comes first, so that the focus set
// afterwards is not lost to the message box.
bool CCfgAdvance::onKillActive() {
  const auto refusal = rules::StaticRoutes::validate(routes());
  if (!refusal) return true;
  plat::messageBox(nullptr, refusal->text, refusal->caption, refusal->icon);
  // The lookup expects an address control, so a refusal from validate must carry the number of one
  // of the route fields.
  control<ui::IpAddressCtrl>(this, refusal->focusId)->focusField(0);
  return false;
}

// Stores what the six fields hold now; the checking is done in onKillActive and not repeated here.
void CCfgAdvance::onOK() { rules::StaticRoutes::write(sheetRecord(), routes()); }
