#pragma once
// Packet Filter page: the gateway's six filter rules (filter), edited in a working list that goes
// into the record on Save.
#include <QFont>

#include "core/pages/FilterList.h"
#include "widgets/PropertySheet.h"

class CCfgFilter : public ui::PropertyPage {
  Q_OBJECT
 public:
  CCfgFilter();

  const rules::FilterList& filterList() const { return m_filterList; }

 protected:
  void createControls() override;
  void onInitDialog() override;
  void onOK() override;

 private:
  void onAddMac();
  void onAddIp();
  void onAddPort();
  void onDelete();
  void onDeleteAll();
  void refuse(const rules::Refusal& r);
  void appendLastRow();
  int radio(int firstId) const;  // 0 when the first button of the pair is checked, else 1

  rules::FilterList m_filterList;
  QFont m_dashFont;
};
