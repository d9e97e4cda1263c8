// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "base/Sha256.h"

#include <QIODevice>

#include <openssl/evp.h>

#include <vector>

CSha256::CSha256() : m_pContext(EVP_MD_CTX_new())
{
    // If the context could not be allocated, adds do nothing and result() stays empty.
    if (m_pContext)
        EVP_DigestInit_ex(static_cast<EVP_MD_CTX *>(m_pContext), EVP_sha256(), nullptr);
}

CSha256::~CSha256()
{
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(m_pContext));
}

void CSha256::addData(const char *data, qint64 length)
{
    // Negative lengths must stop here, since the cast to size_t would turn -1 into a huge count.
    if (m_pContext && length > 0)
        EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(m_pContext), data, size_t(length));
}

bool CSha256::addData(QIODevice *device)
{
    if (!device || !device->isReadable())
        return false;
    std::vector<char> block(1 << 20);
    for (;;)
    {
        const qint64 n = device->read(block.data(), qint64(block.size()));
        // Blocks read before the failure are already in the digest, so after false it covers only
        // part of the data.
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        addData(block.data(), n);
    }
}

QByteArray CSha256::result()
{
    // Finalizing can be done only once per initialized context, so the digest is kept and repeated
    // calls return the same bytes.
    if (m_result.isEmpty() && m_pContext)
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(m_pContext), digest, &length) == 1)
            m_result = QByteArray(reinterpret_cast<const char *>(digest), int(length));
    }
    return m_result;
}
