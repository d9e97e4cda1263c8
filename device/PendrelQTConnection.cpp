/*
 * Gives five PendrelQT members bodies that do nothing, so timer events are ignored.
 */
#include "app/PendrelQT.h"

#include <QTimerEvent>

void PendrelQT::StartConnectionMonitor() {}

void PendrelQT::ScanForPedal() {}

void PendrelQT::UpdateWindowTitle() {}

void PendrelQT::UpdateDeviceControls() {}

void PendrelQT::timerEvent(QTimerEvent *event)
{
    Q_UNUSED(event);
}
