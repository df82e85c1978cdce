#pragma once
// WAN IP Configuration: a read-only view of the selected gateway's WAN settings in devCfg_mem
// (adapter address, addressing mode, addresses). Opens no socket and sends nothing.
#include <QDialog>
#include <cstdint>
#include <string>

struct Configuration;
class QRadioButton;

// The mode the record selects: its radio button's id (1067 PPPoE, 1016 dynamic, 1027 static).
// PPPoE (bit 7 of wan_port.port_type) is tested before DHCP_client_enable.
int wanModeRadio(const Configuration& record);
// "00-A0-C5-12-34-56": the six bytes of WAN_node_addr, upper case, joined by dashes.
std::string wanAdapterText(const Configuration& record);

class CWanIpDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CWanIpDlg(QWidget* parent = nullptr);

  // Fills the controls from devCfg_mem (done by the constructor; again on each call).
  void onInitDialog();

 private:
  // Any click on a mode: the record's mode is checked again.
  void onRadioClicked();
  void checkRecordMode();

  QRadioButton* m_dynamic = nullptr;
  QRadioButton* m_pppoe = nullptr;
  QRadioButton* m_static = nullptr;
};
