/*
 * Builds the dialog that asks before a saved configuration is written. It compares nothing itself:
 * the caller passes the fields to list, and valueText formats each one from the current and from
 * the saved record. The buttons only end the dialog as accepted or rejected, which leaves the
 * writing to the caller. The window size is worked out last because it depends on the filled list.
 */
#include "app/RestoreConfirmDlg.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "config/ConfigValues.h"
#include "widgets/Controls.h"

QString RestoreConfirmDlg::valueText(const ConfigField& field, const Configuration& record) {
  if (field.kind != ConfigFieldKind::Text)
    return QString::fromStdString(formatConfigValue(field, record, false));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record) + field.offset;
  // A text that fills its field has no terminating zero, so the search stops at the field's size.
  const std::size_t n = strnlen(reinterpret_cast<const char*>(bytes), field.size);
  QString out;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = bytes[i];
    // Control characters are no text in any encoding the record may carry.
    if (b < 0x20 || (b >= 0x7F && b < 0xA0))
      out += QString::asprintf("\\x%02x", b);
    else
      out += ui::fromRecordText(std::string(1, static_cast<char>(b)));
  }
  return out;
}

RestoreConfirmDlg::RestoreConfirmDlg(QWidget* owner, const Configuration& current,
                                     const Configuration& saved,
                                     const std::vector<const ConfigField*>& fields)
    : QDialog(owner) {
  setWindowTitle("Restore Configuration");
  auto* col = new QVBoxLayout(this);
  auto* summary = new QLabel(QString("%1 setting%2 will change. Write them to the device?")
                                 .arg(fields.size())
                                 .arg(fields.size() == 1 ? "" : "s"),
                             this);
  summary->setWordWrap(true);
  col->addWidget(summary);
  m_list = new QTreeWidget(this);
  m_list->setAccessibleName("Settings that change");
  m_list->setHeaderLabels({"Field", "Old", "New"});
  m_list->setRootIsDecorated(false);
  // Equal heights let the size calculation below measure the first row and multiply.
  m_list->setUniformRowHeights(true);
  for (const ConfigField* f : fields)
    new QTreeWidgetItem(
        m_list, {QString::fromStdString(f->name), valueText(*f, current), valueText(*f, saved)});
  m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  summary->setBuddy(m_list);
  col->addWidget(m_list, 1);
  auto* buttons = new QDialogButtonBox(this);
  m_yes = buttons->addButton(QDialogButtonBox::Yes);
  m_no = buttons->addButton(QDialogButtonBox::No);
  // An auto-default button becomes the default when it takes the focus; with that off, Enter still
  // means No while Yes is focused.
  m_yes->setAutoDefault(false);
  m_no->setDefault(true);
  col->addWidget(buttons);
  connect(m_yes, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_no, &QPushButton::clicked, this, &QDialog::reject);

  // At most two thirds of the screen each way; the list scrolls beyond that.
  QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
  const QSize room = screen ? screen->availableGeometry().size() * 2 / 3 : QSize(640, 480);
  QSize want = sizeHint();
  const int rows = m_list->topLevelItemCount();
  // An empty list has no first row to measure.
  const int rowHeight = rows > 0 ? m_list->sizeHintForRow(0) : 0;
  // Room is added for 12 rows at most: at 20 pixels a row, 5 rows add 100 pixels and 40 rows add
  // 240.
  want.setHeight(want.height() + rowHeight * std::min(rows, 12));
  want.setWidth(std::max(want.width(), m_list->header()->length() + 40));
  resize(want.boundedTo(room));
  // With the focus on No, the space bar also declines.
  m_no->setFocus();
}
