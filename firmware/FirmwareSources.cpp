// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "firmware/FirmwareSources.h"

#include "base/CommonServices.h"
#include "device/DeviceModels.h"
#include "net/CMyHttp.h"
#include "net/UpdateServer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <tinyxml2.h>

namespace
{
// Walks one "dir"; false when the list is malformed below it.
bool WalkDir(const tinyxml2::XMLElement *dir, QByteArray prefix, QList<QByteArray> &paths)
{
    // Files are appended before sub-folders are entered. The prefix is a by-value copy, so what is
    // added here reaches the sub-folders but not the siblings: prefix "a/", name "b" and file "c"
    // give "a/b/c".
    const char *name = dir->Attribute("name");
    if (!name)
        return false;
    prefix += name;
    prefix += '/';
    for (const tinyxml2::XMLElement *file = dir->FirstChildElement("file"); file;
         file = file->NextSiblingElement("file"))
    {
        // Only a text node as the very first child counts; an empty "file", or one that opens with
        // a comment or an element, makes the whole list invalid.
        const tinyxml2::XMLNode *child = file->FirstChild();
        if (!child || !child->ToText())
            return false;
        const QByteArray path = prefix + QByteArray(child->Value());
        qDebug().noquote() << QString::fromLatin1(path);
        paths.append(path);
    }
    for (const tinyxml2::XMLElement *sub = dir->FirstChildElement("dir"); sub;
         sub = sub->NextSiblingElement("dir"))
        if (!WalkDir(sub, prefix, paths))
            return false;
    return true;
}
} // namespace

QList<QByteArray> CollectFirmwarePaths(const tinyxml2::XMLDocument &document,
                                       const QByteArray &filter, bool *valid)
{
    QList<QByteArray> all;
    bool ok = false;
    if (const tinyxml2::XMLElement *root = document.FirstChildElement("root"))
    {
        ok = true;
        for (const tinyxml2::XMLElement *dir = root->FirstChildElement("dir"); ok && dir;
             dir = dir->NextSiblingElement("dir"))
            ok = WalkDir(dir, QByteArray(), all);
    }
    if (valid)
        *valid = ok;
    // One malformed "dir" also discards the paths gathered before it, so the caller never gets
    // part of a list.
    if (!ok)
        return QList<QByteArray>();
    QList<QByteArray> matching;
    // The filter may match anywhere in the path, folder names included, not just in the file name.
    for (const QByteArray &path : all)
        if (path.contains(filter))
            matching.append(path);
    return matching;
}

quint32 PackVersion(const QString &text)
{
    quint32 v = 0;
    const QStringList parts = text.split('.', Qt::KeepEmptyParts);
    for (const QString &part : parts)
    {
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        // Each part moves the earlier ones up by 8 bits: "1.x.3" goes 0x01, 0x0100, 0x010003. With
        // more than four parts the leading ones are shifted out, so "1.2.3.4.5" gives 0x02030405.
        v = (v << 8) | (ok ? quint32(value) : 0u);
    }
    return v;
}

quint32 VersionFromFileName(const QString &name)
{
    const QString lower = name.toLower();
    QString version = lower;
    // "_v" wins over "-v" even when it comes later: "a-v1.0_v2.1" gives 0x0201. With neither, the
    // start of the name up to the first separator is what gets packed.
    int at = lower.indexOf("_v");
    if (at >= 0)
        version = lower.mid(at + 2);
    else if ((at = lower.indexOf("-v")) >= 0)
        version = lower.mid(at + 2);
    static const QRegularExpression separator("[-_]");
    const int cut = version.indexOf(separator);
    if (cut >= 0)
        version.truncate(cut);
    return PackVersion(version);
}

bool PackageVersionFromName(const QString &name, quint32 &version)
{
    QString base = QFileInfo(name).fileName();
    // Left on, the extension would count as one more version part: "x_v1.2.dat" would pack to
    // 0x010200 instead of 0x0102.
    if (base.endsWith(".dat", Qt::CaseInsensitive))
        base.chop(4);
    const QString lower = base.toLower();
    // Tested before anything is stored, so `version` keeps its old value when the result is false.
    if (!lower.contains("_v") && !lower.contains("-v"))
        return false;
    version = VersionFromFileName(base);
    return true;
}

WebListResult ParseWebFirmwareList(const QByteArray &xml, quint32 modelId,
                                   std::vector<SWebFirmware> &list)
{
    const SDeviceModel *model = find_device_model(modelId);
    if (!model)
        return WebListResult::UnknownModel;

    // Collapsing whitespace trims line breaks and indentation around a "file" text, which would
    // otherwise end up inside the path.
    tinyxml2::XMLDocument document(true, tinyxml2::COLLAPSE_WHITESPACE);
    bool valid = document.Parse(xml.constData(), size_t(xml.size())) == tinyxml2::XML_SUCCESS;
    // The unknown-device row formats as "-0001", as the server's folders expect.
    const QByteArray filter = QString::asprintf("%05d", int(model->modelId)).toLatin1();
    QList<QByteArray> paths;
    if (valid)
        paths = CollectFirmwarePaths(document, filter, &valid);
    if (!valid)
    {
        ShowMessage(
            QCoreApplication::translate("FirmwareSources", "Open web firmware info failed !"));
        return WebListResult::Invalid;
    }

    // The old entries go only now, so an unknown model or an invalid list leaves the caller's list
    // as it was.
    list.clear();
    for (const QByteArray &bytes : paths)
    {
        const QString path = FromPedalText(bytes);
        SWebFirmware entry;
        entry.displayName = path.section('/', -1);
        entry.serverPath = QString(kFirmwarePackageDir) + path + ".dat";
        list.push_back(entry);
    }
    return WebListResult::Loaded;
}

WebListResult FetchWebFirmwareList(quint32 modelId, std::vector<SWebFirmware> &list)
{
    QByteArray xml;
    if (!CMyHttp::Instance()->Get(UpdateServerBaseUrl() + kFirmwareListPath, xml,
                                  CMyHttp::kFirmwareListMaxSize))
        return WebListResult::DownloadFailed;
    return ParseWebFirmwareList(xml, modelId, list);
}
