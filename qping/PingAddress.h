#pragma once
// What QPing accepts as the host to ping.
#include <QString>
#include <QStringList>

// True for a dotted-quad IPv4 address or a host name (letters, digits, '-' and '.', no label
// starting or ending with '-'). Anything else, notably a leading '-' that ping would read as
// an option, is refused.
bool isPingableAddress(const QString& text);

// The address QPing opens with: the first command-line argument, else $QPING_ADDRESS (set by
// setup's Ping command to the selected gateway), else empty.
QString initialAddress(const QStringList& positional);
