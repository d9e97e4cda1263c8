// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The update server's firmware list: the XML walk, the model filter and the file names.
#include "FuzzSupport.h"

#include "firmware/FirmwareSources.h"

#include <tinyxml2.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char *>(data), int(size));
    tinyxml2::XMLDocument document;
    if (document.Parse(xml.constData(), size_t(xml.size())) == tinyxml2::XML_SUCCESS)
    {
        bool valid = true;
        const QList<QByteArray> paths = CollectFirmwarePaths(document, "10002", &valid);
        for (const QByteArray &path : paths)
            VersionFromFileName(QString::fromUtf8(path));
    }
    std::vector<SWebFirmware> list;
    ParseWebFirmwareList(xml, 10003, list);
    return 0;
}
