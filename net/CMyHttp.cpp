// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "net/CMyHttp.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>

CMyHttp *CMyHttp::Instance()
{
    // Never destroyed: callers may still hold the pointer while the process winds down.
    static CMyHttp *instance = new CMyHttp;
    return instance;
}

CMyHttp::CMyHttp() : QObject(nullptr), m_pManager(new QNetworkAccessManager(nullptr)) {}

CMyHttp::~CMyHttp()
{
    delete m_pManager;
}

void CMyHttp::SetTransferTimeout(int milliseconds)
{
    // Qt reads 0 as "no limit"; a dead server must never freeze the caller.
    m_nTransferTimeoutMs = milliseconds < 1 ? 1 : milliseconds;
}

SHttpLimits CMyHttp::VersionFileLimits() const
{
    SHttpLimits limits;
    limits.maxSize = kVersionFileMaxSize;
    limits.noDataMs = m_nTransferTimeoutMs;
    limits.totalMs = kSmallFileTotalMs;
    return limits;
}

SHttpLimits CMyHttp::FirmwareListLimits() const
{
    SHttpLimits limits = VersionFileLimits();
    limits.maxSize = kFirmwareListMaxSize;
    return limits;
}

SHttpLimits CMyHttp::PackageLimits() const
{
    SHttpLimits limits;
    limits.maxSize = kPackageMaxSize;
    limits.noDataMs = m_nTransferTimeoutMs;
    // Until the size is known; then as long as it needs at the floor rate.
    limits.totalMs = kSmallFileTotalMs;
    limits.floorBytesPerSecond = kPackageFloorRate;
    limits.capMs = kPackageTotalCapMs;
    return limits;
}

CHttpFetch *CMyHttp::Fetch(const QString &url, const SHttpLimits &limits, QObject *parent)
{
    return new CHttpFetch(m_pManager, url, limits, parent);
}

bool CMyHttp::Get(const QString &url, QByteArray &data, qint64 maxSize)
{
    SHttpLimits limits = maxSize >= kPackageMaxSize ? PackageLimits() : FirmwareListLimits();
    limits.maxSize = maxSize;
    return Get(url, data, limits);
}

bool CMyHttp::Get(const QString &url, QByteArray &data, const SHttpLimits &limits)
{
    data.clear();
    if (m_bBusy)
    {
        // An inner call would otherwise be read as the end of the outer call's wait.
        m_strError = QCoreApplication::translate("Http", "another download is in progress");
        return false;
    }
    m_strError.clear();
    m_bBusy = true;
    CHttpFetch fetch(m_pManager, url, limits);
    if (!fetch.IsFinished())
    {
        QEventLoop loop;
        connect(&fetch, &CHttpFetch::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    m_bBusy = false;
    m_strError = fetch.Error();
    if (!fetch.Ok())
        return false;
    data = fetch.Body();
    return true;
}
