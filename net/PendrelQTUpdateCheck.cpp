/*
 * Gives the window's update check empty bodies, so neither method acts.
 */
#include "app/PendrelQT.h"

#include <QNetworkReply>

void PendrelQT::CheckForUpdate() {}

void PendrelQT::OnDownloadFinished(QNetworkReply *reply)
{
    Q_UNUSED(reply);
}
