// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QByteArray>
#include <QtGlobal>

class QIODevice;

// SHA-256 of what is added, by libcrypto (OpenSSL): on a machine with the SHA instructions
// several times faster than QCryptographicHash, which counts for songs of hundreds of MiB
// checked on every copy, library use and backup. The calls are those of QCryptographicHash.
class CSha256
{
public:
    CSha256();
    ~CSha256();
    CSha256(const CSha256 &) = delete;
    CSha256 &operator=(const CSha256 &) = delete;

    void addData(const char *data, qint64 length);
    void addData(const QByteArray &data) { addData(data.constData(), data.size()); }
    // Everything `device` gives from where it stands; false when a read failed.
    bool addData(QIODevice *device);
    // The 32 bytes of the digest (once: later adds start no new digest).
    QByteArray result();

private:
    void *m_pContext; // EVP_MD_CTX
    QByteArray m_result;
};
