/*
 * Gives controls spoken names taken from the labels around them. Address controls are handled
 * first, since their four fields take one shared label plus an octet number. The remaining
 * controls that Tab reaches and that have no name are then collected by label text, and names are
 * set only after the whole tree is seen, because numbering needs to know how many controls share a
 * label. The search for a label goes from the specific to the general: buddy, own layout, the
 * layout around that one, group title.
 */
#include "widgets/Accessible.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QBoxLayout>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QRegularExpression>

#include "widgets/Edit.h"
#include "widgets/IpAddressCtrl.h"

namespace ui {
namespace {

bool hasLetters(const QString& t) {
  for (QChar c : t)
    if (c.isLetter()) return true;
  return false;
}

// An explicit name wins; otherwise Qt's accessibility interface is asked, so a button that carries
// its own text already counts as named and is left alone.
QString nameOf(QWidget* w) {
  if (!w->accessibleName().isEmpty()) return w->accessibleName();
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  return a ? a->text(QAccessible::Name).trimmed() : QString();
}

// The layout that holds w directly, below `layout`; `index` is w's item there.
QLayout* holder(QLayout* layout, QWidget* w, int* index) {
  if (!layout) return nullptr;
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget() == w) {
      *index = i;
      return layout;
    }
    // Only nested layouts are searched, not the layouts of child widgets, so the result is the
    // innermost layout whose direct item is w.
    if (QLayout* inner = item->layout())
      if (QLayout* found = holder(inner, w, index)) return found;
  }
  return nullptr;
}

// The layout that holds `inner` as an item, below `layout`.
QLayout* holderOfLayout(QLayout* layout, QLayout* inner, int* index) {
  if (!layout) return nullptr;
  for (int i = 0; i < layout->count(); ++i) {
    QLayout* item = layout->itemAt(i)->layout();
    if (!item) continue;
    if (item == inner) {
      *index = i;
      return layout;
    }
    if (QLayout* found = holderOfLayout(item, inner, index)) return found;
  }
  return nullptr;
}

QString labelText(QWidget* w) {
  if (auto* l = qobject_cast<QLabel*>(w); l && hasLetters(l->text())) return labelName(l->text());
  return {};
}

QString groupTitle(QWidget* w) {
  // The nearest group box with letters in its title wins. The walk ends at the window.
  for (QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
    if (auto* g = qobject_cast<QGroupBox*>(p); g && hasLetters(g->title()))
      return labelName(g->title());
  return {};
}

// The label the operator reads for w, or "" when there is none.
QString labelFor(QWidget* w) {
  // Buddies are looked up in the whole window, which may be wider than the root given to
  // nameControls.
  for (QLabel* l : w->window()->findChildren<QLabel*>())
    if (l->buddy() == w && hasLetters(l->text())) return labelName(l->text());
  int index = -1;
  QWidget* parent = w->parentWidget();
  QLayout* layout = parent ? holder(parent->layout(), w, &index) : nullptr;
  QString found;
  if (auto* form = qobject_cast<QFormLayout*>(layout)) {
    found = labelText(form->labelForField(w));
  } else if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
    int row = 0, col = 0, rs = 0, cs = 0;
    grid->getItemPosition(index, &row, &col, &rs, &cs);
    // Goes left to the first label with letters. Empty cells and other controls are passed over:
    // with a label in column 0 and a check box in column 1, a field in column 2 still gets the
    // label.
    for (int c = col - 1; c >= 0 && found.isEmpty(); --c)
      if (QLayoutItem* item = grid->itemAtPosition(row, c))
        if (item->widget()) found = labelText(item->widget());
  } else if (qobject_cast<QBoxLayout*>(layout)) {
    // Back over the cells of the same run ("-" separators and cells like w) to their label.
    for (int i = index - 1; i >= 0 && found.isEmpty(); --i) {
      QWidget* before = layout->itemAt(i)->widget();
      // Stretches and nested layouts have no widget and do not end the run.
      if (!before) continue;
      found = labelText(before);
      // A control of another class ends the walk, because a label beyond it belongs to that
      // control. A label without letters, such as ".", is only a separator and is passed.
      if (found.isEmpty() && !qobject_cast<QLabel*>(before) &&
          before->metaObject() != w->metaObject())
        break;
    }
  }
  // A row of cells laid out as one item of a grid or form: the label of that item.
  if (found.isEmpty() && qobject_cast<QBoxLayout*>(layout)) {
    int outer = -1;
    // parent is not null here: layout was found through it.
    QLayout* parentLayout = holderOfLayout(parent->layout(), layout, &outer);
    if (auto* form = qobject_cast<QFormLayout*>(parentLayout)) {
      found = labelText(form->labelForField(layout));
    } else if (auto* grid = qobject_cast<QGridLayout*>(parentLayout)) {
      int row = 0, col = 0, rs = 0, cs = 0;
      grid->getItemPosition(outer, &row, &col, &rs, &cs);
      for (int c = col - 1; c >= 0 && found.isEmpty(); --c)
        if (QLayoutItem* item = grid->itemAtPosition(row, c))
          if (item->widget()) found = labelText(item->widget());
    }
  }
  // A word like "To" says little without its group.
  if (!found.isEmpty() && found.size() < 4) {
    // Fewer than 4 characters: "To" in the group "Range" becomes "Range To", while "Port" stays as
    // it is.
    const QString group = groupTitle(w);
    if (!group.isEmpty()) found = group + " " + found;
  }
  return found.isEmpty() ? groupTitle(w) : found;
}

// A control with a focus proxy hands its focus on, so the proxy is the one to name.
bool takesTab(QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy(); }

void nameAddress(IpAddressCtrl* ip) {
  QString base = ip->accessibleName();
  // A name set beforehand is kept and serves as the base for the octets.
  if (base.isEmpty()) {
    base = labelFor(ip);
    if (base.isEmpty()) return;
    ip->setAccessibleName(base);
  }
  // "Server" gives "Server IP address, octet 1", but "Server address" gives "Server address, octet
  // 1", without saying address twice.
  const QString kind = base.contains("address", Qt::CaseInsensitive) ? "" : " IP address";
  for (int i = 0; i < 4; ++i)
    if (ip->fieldEdit(i)->accessibleName().isEmpty())
      ip->fieldEdit(i)->setAccessibleName(QString("%1%2, octet %3").arg(base, kind).arg(i + 1));
}

}  // namespace

QString labelName(const QString& text) {
  QString t = text;
  // Removes an ampersand unless another follows it: "&Port" becomes "Port", and "A && B" keeps one
  // and becomes "A & B".
  t.remove(QRegularExpression("&(?!&)"));
  t.remove('[').remove(']');
  t = t.simplified();
  while (t.endsWith(':')) t.chop(1);
  // Chopping the colon can bare a space: "Port :" becomes "Port " and then "Port".
  return t.trimmed();
}

void nameControls(QWidget* root) {
  for (IpAddressCtrl* ip : root->findChildren<IpAddressCtrl*>()) nameAddress(ip);
  QMap<QString, QList<QWidget*>> byName;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    // The octet fields belong to nameAddress, even when it found no label for them.
    if (!takesTab(w) || qobject_cast<IpAddressCtrl*>(w->parentWidget())) continue;
    if (!nameOf(w).isEmpty()) continue;
    const QString name = labelFor(w);
    if (!name.isEmpty()) byName[name] << w;
  }
  for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
    // Grouping goes by label text alone, so controls beside two separate labels with the same text
    // are numbered together, in the order findChildren returned them.
    const QList<QWidget*>& same = it.value();
    for (int i = 0; i < same.size(); ++i)
      same[i]->setAccessibleName(
          same.size() == 1 ? it.key() : QString("%1, part %2").arg(it.key()).arg(i + 1));
  }
}

}  // namespace ui
