#pragma once
// The program's pictures, painted at start-up so that no image files are needed: the gateway
// icon of the device list (32 x 32 and 16 x 16) and the toolbar's 16 x 16 buttons.
#include <QIcon>
#include <QPixmap>

// A gateway box with its antenna and port lights, at `size` pixels square.
QPixmap paintGatewayPixmap(int size);
// Both sizes in one icon, so that each list mode picks its own.
QIcon gatewayIcon();
// The toolbar picture of a command (Find Device, Configure, Factory Reset, WAN IP, Exit).
QIcon toolbarIcon(unsigned commandId);
