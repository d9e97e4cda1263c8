// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "net/CHttpFetch.h"

class QNetworkAccessManager;

// Fetches the body of one URL in a call that returns when the transfer has ended. The wait
// runs a nested event loop on the GUI thread, so the window keeps painting and answering
// input (and timers and progress events keep running) meanwhile.
//
// Limits, so that no server can freeze or flood the program:
// - a transfer that brings no data for TransferTimeout() ms (default 15 s) is abandoned;
// - so is one that is not done within its total time: 20 s for the version file and the
//   firmware list; for a package as long as its size needs at 16 KiB/s, at most 10 min;
// - a body larger than the `maxSize` given to Get is abandoned; pass the limit suited to
//   what is fetched: kVersionFileMaxSize, kFirmwareListMaxSize or kPackageMaxSize (the
//   default);
// - redirects are not followed, and any HTTP status other than 2xx is a failure;
// - TLS certificates are checked as Qt does by default (nothing ignores an error).
//
// Calls must not overlap: a Get started while another one waits (from a timer or slot that
// runs in the nested loop) returns false at once and sends nothing.
class CMyHttp : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kVersionFileMaxSize = 64 * 1024;    // the program's version file
    static constexpr qint64 kFirmwareListMaxSize = 1024 * 1024; // the firmware list (XML)
    static constexpr qint64 kPackageMaxSize = 32 * 1024 * 1024; // one firmware package
    static constexpr int kDefaultTransferTimeoutMs = 15000;
    static constexpr int kSmallFileTotalMs = 20000;           // version file, firmware list
    static constexpr qint64 kPackageFloorRate = 16 * 1024;    // bytes per second
    static constexpr int kPackageTotalCapMs = 10 * 60 * 1000; // whatever the size

    // The limits of each kind of download (no-data limit from TransferTimeout()).
    SHttpLimits VersionFileLimits() const;
    SHttpLimits FirmwareListLimits() const;
    SHttpLimits PackageLimits() const;

    // Starts a download that ends on its own (see CHttpFetch); owned by `parent`.
    CHttpFetch *Fetch(const QString &url, const SHttpLimits &limits, QObject *parent);

    // The process-wide object, created on first use and kept until the process ends.
    static CMyHttp *Instance();

    // GETs `url` (tolerant parsing, no extra headers). True when the reply finished without
    // error with a 2xx status and at most `maxSize` body bytes, `data` then holding the whole
    // body (possibly empty); false otherwise, with `data` empty. Shows and logs nothing.
    // The total time limit follows the size limit: a package's for kPackageMaxSize, else
    // 20 s.
    bool Get(const QString &url, QByteArray &data, qint64 maxSize = kPackageMaxSize);
    bool Get(const QString &url, QByteArray &data, const SHttpLimits &limits);

    // Time without any data after which a transfer is abandoned; values below 1 ms count as 1.
    void SetTransferTimeout(int milliseconds);
    int TransferTimeout() const { return m_nTransferTimeoutMs; }

    // Whether a Get is waiting right now.
    bool IsBusy() const { return m_bBusy; }
    // Why the last Get failed (empty after a success), for developer traces and the CLI.
    QString LastError() const { return m_strError; }

private:
    CMyHttp();
    ~CMyHttp() override;

    QNetworkAccessManager *m_pManager;
    int m_nTransferTimeoutMs = kDefaultTransferTimeoutMs;
    bool m_bBusy = false;
    QString m_strError;
};
