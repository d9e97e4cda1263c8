#include "songs/SongCommands.h"

#include "base/CommonServices.h"
#include "device/DeviceModels.h"
#include "songs/AudioDecoder.h"
#include "songs/CLooperSongList.h"
#include "songs/CWave.h"

#include <QFileInfo>
#include <QSaveFile>

#include <memory>
#include <new>

namespace
{
const SSongFlashLayout *LayoutOf(quint32 modelId)
{
    const SDeviceModel *model = find_device_model(modelId);
    return model ? model->songLayout : nullptr;
}
} // namespace

const char kImportFileFilter[] =
    "Audio files (*.wav *.flac *.aif *.aiff *.mp3 *.ogg *.opus);;All files (*)";

bool IsImportableAudioName(const QString &path)
{
    static const QStringList suffixes{"wav", "flac", "aif",  "aiff", "aifc", "mp3",
                                      "ogg", "oga",  "opus", "caf",  "w64",  "rf64"};
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

QString SongResultText(int code)
{
    switch (code)
    {
    case 0:
        return "Successful !";
    case 1:
        return "Device not open !";
    case 2:
        return "Device not support !";
    case 3:
    case 4:
        return "Read data failed!";
    case 5:
        return "Checksum error!";
    case 6:
    case 8:
        return "Space not enough!";
    case 7:
        return "File too large!";
    case 9:
        return "FLASH erase failed!";
    case 10:
        return "File info erase failed!";
    case 11:
        return "Write wav flag failed!";
    case SR_STOPPED:
        return "Stopped !";
    default:
        return "Failed !";
    }
}

QString SongResultText(int code, quint64 clipped)
{
    if (code != SR_OK || clipped == 0)
        return SongResultText(code);
    return SongResultText(code) + QString(" %1 %2 clipped at full scale.")
                                      .arg(clipped)
                                      .arg(clipped == 1 ? "sample was" : "samples were");
}

QString SongRowText(CLooperSongList &songs, unsigned slot)
{
    CLooperSongBase *store = songs.song(slot);
    if (store && store->has_song())
        return songs.get_song_text(int(slot));
    return QString::asprintf("Song %.3d -- %s", int(slot) + 1, "(Empty)");
}

QString ProposedExportName(const QString &storedDir, int slot)
{
    const QString name = QString::asprintf("./Song %.3d", slot + 1);
    return storedDir.isEmpty() ? name : storedDir + name;
}

namespace
{
// The song commands' questions: an information box whose default answer is No.
SPromptQuestion SongQuestion(const QString &title, const QString &text)
{
    SPromptQuestion question;
    question.parent = nullptr;
    question.icon = PromptIcon::Information;
    question.title = title;
    question.text = text;
    question.defaultYes = false;
    return question;
}
} // namespace

SPromptQuestion OverwriteQuestion(const QString &rowText)
{
    return SongQuestion(
        "Overwrite warning",
        QString("'%1' already exist, continue to overwrite the song?").arg(rowText));
}

SPromptQuestion DeleteQuestion(const QString &rowText)
{
    return SongQuestion("Delete", QString("Continue to delete song '%1' ?").arg(rowText));
}

bool OpenExportFile(const QString &path, QSaveFile &file)
{
    file.setFileName(path);
    if (file.open(QIODevice::WriteOnly))
        return true;
    ShowMessage(QString("Open file '%1' failed, it may be occupied by other process")
                    .arg(QFileInfo(path).fileName()));
    return false;
}

int ExportSongToFile(CLooperSongList &songs, quint32 modelId, unsigned slot, QSaveFile &file,
                     QObject *progressReceiver, bool native, ConversionQuality quality,
                     quint64 *clipped)
{
    if (clipped)
        *clipped = 0;
    CLooperSongBase *store = songs.song(slot);
    const unsigned size = store ? store->get_song_size() : 0;
    std::unique_ptr<uchar[]> buffer(new (std::nothrow) uchar[size > 0 ? size : 1]);
    if (!buffer)
    {
        file.cancelWriting();
        return SR_NO_SPACE;
    }
    const int r = songs.read_song(slot, buffer.get(), size, progressReceiver);
    if (r != SR_OK)
    {
        file.cancelWriting();
        return r;
    }
    const SSongFlashLayout *layout = LayoutOf(modelId);
    if (!layout || layout->channels == 0 || layout->bitsPerSample < 8)
    {
        file.cancelWriting();
        return SR_NOT_SUPPORTED;
    }

    CWave wave;
    wave.SetFormat(quint16(layout->channels), layout->sampleRate, quint16(layout->bitsPerSample));
    wave.SetData(buffer.release(), size / ((layout->bitsPerSample / 8) * layout->channels));
    quint64 clippedHere = 0;
    bool ok = native || ConvertWave(wave, quint16(layout->channels), 48000, quality, &clippedHere);
    if (clipped)
        *clipped = clippedHere;
    ok = ok && wave.Write(file) && file.commit();
    if (!ok)
    {
        file.cancelWriting();
        ShowMessage(QString("Write file '%1' failed").arg(QFileInfo(file.fileName()).fileName()));
        return kSongFileFailed;
    }
    return SR_OK;
}

bool ImportFileExists(const QString &path)
{
    if (QFileInfo::exists(path))
        return true;
    ShowMessage(QString("Wave file '%1' does not exist").arg(path));
    return false;
}

int ImportSongFromFile(CLooperSongList &songs, quint32 modelId, unsigned slot, CWave &wave,
                       const QString &path, QObject *progressReceiver, ConversionQuality quality,
                       quint64 *clipped)
{
    if (clipped)
        *clipped = 0;
    const SSongFlashLayout *layout = LayoutOf(modelId);
    if (!layout)
        return SR_NOT_SUPPORTED;
    if (!ImportFileExists(path))
        return kSongNotImported;
    if (!LoadAudioFile(path, wave))
        return kSongNotImported;
    if (wave.Frames() == 0)
    {
        ShowMessage(QString("Wave file '%1' holds no sound").arg(path));
        return kSongNotImported;
    }
    quint64 clippedHere = 0;
    if (!ConvertWave(wave, quint16(layout->channels), layout->sampleRate, quality, &clippedHere) ||
        wave.Frames() == 0)
    {
        ShowMessage(QString("Wave file '%1' cannot be converted").arg(path));
        return kSongNotImported;
    }
    if (clipped)
        *clipped = clippedHere;
    if (wave.DataSize() > 0xFFFFFFFFull)
        return SR_TOO_LARGE;
    return songs.write_song(slot, wave.Data(), unsigned(wave.DataSize()), progressReceiver);
}

int DeleteSongSlot(CLooperSongList &songs, unsigned slot)
{
    CLooperSongBase *store = songs.song(slot);
    if (!store)
        return SR_BAD_INDEX;
    const int r = store->delete_song();
    if (r != SR_OK)
        return r;
    return songs.reload();
}
