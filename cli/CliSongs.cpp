// pendrel-cli export, import and delete: the song commands of the window, driven from the
// terminal. Result texts go to stderr as the window would show them; the exit status is 0
// exactly when the command succeeded.
#include "cli/CliVerbs.h"

#include "app/CommonServices.h"
#include "app/Prompts.h"
#include "device/CUSBPort.h"
#include "device/DeviceModels.h"
#include "device/PedalScan.h"
#include "songs/CLooperSongList.h"
#include "songs/CWave.h"
#include "songs/SongCommands.h"

#include <QSaveFile>

#include <cstdio>
#include <memory>

namespace
{
struct SSongArgs
{
    unsigned slot = 0; // from 0
    QString file;
    bool yes = false;
    bool native = false;
};

// SLOT [FILE] with the flags the verb allows; false on anything else.
bool ParseArgs(const QStringList &args, bool wantFile, const QString &flag, SSongArgs &out)
{
    QStringList positional;
    for (const QString &arg : args)
    {
        if (arg == flag && !flag.isEmpty())
        {
            if (flag == "--yes")
                out.yes = true;
            else
                out.native = true;
        }
        else if (arg.startsWith("--"))
            return false;
        else
            positional << arg;
    }
    if (positional.size() != (wantFile ? 2 : 1))
        return false;
    bool ok = false;
    const uint slot = positional[0].toUInt(&ok);
    if (!ok || slot == 0)
        return false;
    out.slot = slot - 1;
    if (wantFile)
        out.file = positional[1];
    return true;
}

// The connected pedal with its songs loaded, or a message and false.
class CSongSession
{
public:
    bool Open()
    {
        m_port = std::make_unique<CUSBPort>();
        ScanPortsForPedal(*m_port);
        if (m_port->m_nMode != PortPacket)
        {
            ShowMessage("No device connected !");
            return false;
        }
        const SDeviceModel *model = find_device_model(m_port->m_nModelId);
        if (!model || model->modelId == kUnknownModelId || model->songSlotCount == 0)
        {
            ShowMessage("The connected pedal keeps no songs.");
            return false;
        }
        m_songs = std::make_unique<CLooperSongList>(m_port.get());
        if (m_songs->reload() != SR_OK)
        {
            ShowMessage("Load song info failed !");
            return false;
        }
        return true;
    }

    ~CSongSession()
    {
        m_songs.reset();
        if (m_port)
            m_port->close();
    }

    bool HasSong(unsigned slot) const
    {
        CLooperSongBase *store = m_songs->song(slot);
        return store && store->has_song();
    }

    std::unique_ptr<CUSBPort> m_port;
    std::unique_ptr<CLooperSongList> m_songs;
};

int Finish(int result)
{
    ShowMessage(SongResultText(result));
    return result == SR_OK ? 0 : 1;
}

int RunExport(const QStringList &args)
{
    SSongArgs a;
    if (!ParseArgs(args, true, "--native", a))
    {
        std::fprintf(stderr, "Usage: pendrel-cli export SLOT FILE [--native]\n");
        return 2;
    }
    CSongSession session;
    if (!session.Open())
        return 1;
    if (!session.HasSong(a.slot))
    {
        ShowMessage(QString("Slot %1 holds no song").arg(a.slot + 1));
        return 1;
    }
    QSaveFile file;
    if (!OpenExportFile(a.file, file))
        return 1;
    return Finish(ExportSongToFile(*session.m_songs, session.m_port->m_nModelId, a.slot, file,
                                   nullptr, a.native));
}

int RunImport(const QStringList &args)
{
    SSongArgs a;
    if (!ParseArgs(args, true, "--yes", a))
    {
        std::fprintf(stderr, "Usage: pendrel-cli import SLOT FILE [--yes]\n");
        return 2;
    }
    CSongSession session;
    if (!session.Open())
        return 1;
    if (session.HasSong(a.slot) && !a.yes)
    {
        // The window would ask; without --yes the answer is No.
        CliPrompts().m_bAnswerYes = false;
        Prompts().ask(OverwriteQuestion(SongRowText(*session.m_songs, a.slot)));
        return 1;
    }
    CWave wave;
    const int r = ImportSongFromFile(*session.m_songs, session.m_port->m_nModelId, a.slot, wave,
                                     a.file, nullptr);
    if (r == kSongNotImported)
        return 1;
    return Finish(r);
}

int RunDelete(const QStringList &args)
{
    SSongArgs a;
    if (!ParseArgs(args, false, "--yes", a))
    {
        std::fprintf(stderr, "Usage: pendrel-cli delete SLOT [--yes]\n");
        return 2;
    }
    CSongSession session;
    if (!session.Open())
        return 1;
    if (!session.HasSong(a.slot))
    {
        ShowMessage(QString("Slot %1 holds no song").arg(a.slot + 1));
        return 1;
    }
    if (!a.yes)
    {
        CliPrompts().m_bAnswerYes = false;
        Prompts().ask(DeleteQuestion(SongRowText(*session.m_songs, a.slot)));
        return 1;
    }
    const int r = DeleteSongSlot(*session.m_songs, a.slot);
    return r == SR_OK ? 0 : Finish(r);
}
} // namespace

PENDREL_CLI_VERB("export", "export SLOT FILE [--native]",
                 "Exports song SLOT (from 1, as list shows it) to a 48000 Hz 24-bit WAV file; "
                 "--native keeps the pedal's 46875 Hz for a bit-exact backup.",
                 RunExport);
PENDREL_CLI_VERB("import", "import SLOT FILE [--yes]",
                 "Imports a WAV file into song SLOT; a slot holding a song is overwritten only "
                 "with --yes.",
                 RunImport);
PENDREL_CLI_VERB("delete", "delete SLOT [--yes]", "Deletes song SLOT; asks for --yes first.",
                 RunDelete);
