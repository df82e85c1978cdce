/*
 * Judges by syntax alone whether a text may go to ping, with no name lookup, and picks the text
 * the window opens with. That text is returned unchecked; QPingWindow::start() checks what the
 * field holds.
 */
#include "qping/PingAddress.h"

#include <QRegularExpression>
#include <QStringList>
#include <QtGlobal>

bool isPingableAddress(const QString& text) {
  if (text.isEmpty() || text.size() > 253) return false;
  static const QRegularExpression quad(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
  if (quad.match(text).hasMatch()) {
    for (const QString& octet : text.split('.'))
      if (octet.toInt() > 255) return false;
    return true;
  }
  // Digits and dots only but not four octets: a malformed address, not a host name.
  static const QRegularExpression numeric(QStringLiteral("^[\\d.]+$"));
  if (numeric.match(text).hasMatch()) return false;
  static const QRegularExpression label(
      QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
  // split() keeps empty parts, so "a..b" and "host." each yield an empty label and are refused.
  for (const QString& part : text.split('.'))
    if (!label.match(part).hasMatch()) return false;
  return true;
}

QString initialAddress(const QStringList& positional) {
  if (!positional.isEmpty() && !positional.first().isEmpty()) return positional.first();
  return qEnvironmentVariable("QPING_ADDRESS").trimmed();
}
