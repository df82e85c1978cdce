#pragma once
// Virtual Server page: the gateway's port forwards (VirtualServers) and the DMZ host, edited in a
// working list that goes into the record on Save.
#include "core/pages/VirtualServerList.h"
#include "widgets/PropertySheet.h"

class QTreeWidget;

class CCfgVirtualSrv : public ui::PropertyPage {
  Q_OBJECT
 public:
  CCfgVirtualSrv();

  const rules::VirtualServerList& vsList() const { return m_vsList; }

 protected:
  void createControls() override;
  void onInitDialog() override;
  void onOK() override;

 private:
  void onSingle();
  void onRange();
  void onByName();
  void onByPort();
  void onDmz();
  void onAdd();
  void onBrowse();
  void onDelete();
  void onDeleteAll();
  void appendRow(const VirtualServerEntry& e);

  rules::VirtualServerList m_vsList;
  int m_range = 0;  // 0 Single, 1 Range
  int m_type = 0;   // 0 TCP, 1 UDP
};
