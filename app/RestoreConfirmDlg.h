#pragma once
// "Restore Configuration": what a saved record would change, as a short summary and a scrolled
// list of field, old value and new value, sized to fit the screen it opens on. Yes writes, No
// (the default button, also Escape) leaves everything as it is.
#include <QDialog>
#include <string>
#include <vector>

#include "config/ConfigFields.h"
#include "config/Configuration.h"

class QTreeWidget;
class QPushButton;

class RestoreConfirmDlg : public QDialog {
  Q_OBJECT
 public:
  RestoreConfirmDlg(QWidget* owner, const Configuration& current, const Configuration& saved,
                    const std::vector<const ConfigField*>& fields);
  QTreeWidget* list() const { return m_list; }
  QPushButton* yesButton() const { return m_yes; }
  QPushButton* noButton() const { return m_no; }

  // A field's value for the list: text through the record's text encoding (bytes that are no
  // text as \xNN), passwords masked, everything else as config/ConfigValues writes it.
  static QString valueText(const ConfigField& field, const Configuration& record);

 private:
  QTreeWidget* m_list = nullptr;
  QPushButton* m_yes = nullptr;
  QPushButton* m_no = nullptr;
};
