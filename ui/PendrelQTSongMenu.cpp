// The song list's context menu, its keyboard shortcuts, double-click and drag and drop. The
// menu repeats the three song buttons for the row under the pointer and adds the commands
// on the whole pedal; other parts of the window add their items with AddSongMenuAction.
#include "ui/PendrelQT.h"

#include "base/CommonServices.h"
#include "base/Prompts.h"
#include "base/StopRequest.h"
#include "device/CUSBPort.h"
#include "songs/SongBackup.h"
#include "songs/SongCommands.h"
#include "songs/SongManifest.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QListWidgetItem>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace
{
const char kBackupDirKey[] = "/Config/BackupDir";

QStringList LocalPaths(const QMimeData *mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

bool IsBackupFolder(const QString &path)
{
    return QFileInfo(path).isDir() && QFileInfo::exists(SongManifestPath(path));
}

// File names in the order a person reads them: "Take 2" before "Take 10".
bool NaturalLess(const QString &a, const QString &b)
{
    int i = 0, j = 0;
    while (i < a.size() && j < b.size())
    {
        if (a[i].isDigit() && b[j].isDigit())
        {
            int ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Compare the numbers by value: without leading zeros, the longer is larger.
            QStringView na = QStringView(a).mid(i, ei - i), nb = QStringView(b).mid(j, ej - j);
            while (na.size() > 1 && na.at(0) == '0')
                na = na.mid(1);
            while (nb.size() > 1 && nb.at(0) == '0')
                nb = nb.mid(1);
            if (na.size() != nb.size())
                return na.size() < nb.size();
            if (const int c = na.compare(nb))
                return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        const int c = QString::compare(a.mid(i, 1), b.mid(j, 1), Qt::CaseInsensitive);
        if (c != 0)
            return c < 0;
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j))
        return (a.size() - i) < (b.size() - j);
    return a < b;
}

bool RowHoldsSong(CLooperSongList &songs, int row)
{
    CLooperSongBase *store = row >= 0 ? songs.song(unsigned(row)) : nullptr;
    return store && store->has_song();
}
} // namespace

void PendrelQT::InitSongMenu()
{
    m_menuSong = new QMenu(this);
    m_menuSong->setObjectName("m_menuSong");
    for (int s = 1; s < int(SongMenuSection::Count); ++s)
    {
        m_songMenuSeparators[s] = m_menuSong->addSeparator();
        // A section nobody added to shows no separator (see UpdateSongMenu).
        m_songMenuSeparators[s]->setVisible(false);
    }

    auto make = [this](const char *name, const QString &text, const QKeySequence &key,
                       void (PendrelQT::*slot)())
    {
        QAction *action = new QAction(text, this);
        action->setObjectName(name);
        action->setShortcut(key);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    m_actExportSong = make("m_actExportSong", "Export...", QKeySequence(Qt::CTRL | Qt::Key_E),
                           &PendrelQT::OnUploadSong);
    m_actImportSong = make("m_actImportSong", "Import...", QKeySequence(Qt::CTRL | Qt::Key_I),
                           &PendrelQT::OnDownloadSong);
    m_actDeleteSong =
        make("m_actDeleteSong", "Delete", QKeySequence(Qt::Key_Delete), &PendrelQT::OnDeleteSong);
    m_actBackupSongs = make("m_actBackupSongs", "Back up all songs...",
                            QKeySequence(Qt::CTRL | Qt::Key_B), &PendrelQT::OnBackupSongs);
    m_actRestoreSongs = make("m_actRestoreSongs", "Restore from backup...",
                             QKeySequence(Qt::CTRL | Qt::Key_R), &PendrelQT::OnRestoreSongs);
    AddSongMenuAction(SongMenuSection::Song, m_actExportSong);
    AddSongMenuAction(SongMenuSection::Song, m_actImportSong);
    AddSongMenuAction(SongMenuSection::Song, m_actDeleteSong);
    AddSongMenuAction(SongMenuSection::Backup, m_actBackupSongs);
    AddSongMenuAction(SongMenuSection::Backup, m_actRestoreSongs);

    QListWidget *list = ui.m_lstSong;
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, &PendrelQT::ShowSongMenu);
    connect(list, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *item)
            {
                const int row = ui.m_lstSong->row(item);
                if (row < 0)
                    return;
                m_nCurSongRow = row;
                UpdateSongButtons();
                OnUploadSong();
            });
    list->setAcceptDrops(true);
    list->viewport()->setAcceptDrops(true);
    list->viewport()->installEventFilter(this);
    UpdateSongMenu();
}

void PendrelQT::AddSongMenuAction(SongMenuSection section, QAction *action)
{
    const int next = int(section) + 1;
    QAction *before = next < int(SongMenuSection::Count) ? m_songMenuSeparators[next] : nullptr;
    m_menuSong->insertAction(before, action);
    if (m_songMenuSeparators[int(section)])
        m_songMenuSeparators[int(section)]->setVisible(true);
    // The shortcuts work while the song list has focus, so that Delete in the firmware
    // tab's path field keeps deleting text.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ui.m_lstSong->addAction(action);
}

void PendrelQT::UpdateSongMenu()
{
    const bool connected = SongsAvailable();
    const bool idle = m_nOpState == OpIdle;
    const bool rowOk =
        connected && m_nCurSongRow >= 0 && unsigned(m_nCurSongRow) < m_songStore.count();
    const bool songOk = rowOk && RowHoldsSong(m_songStore, m_nCurSongRow);
    m_actExportSong->setEnabled(idle && songOk);
    m_actImportSong->setEnabled(idle && rowOk);
    m_actDeleteSong->setEnabled(idle && songOk);
    m_actBackupSongs->setEnabled(idle && connected);
    m_actRestoreSongs->setEnabled(idle && connected);
}

void PendrelQT::ShowSongMenu(const QPoint &pos)
{
    const QModelIndex index = ui.m_lstSong->indexAt(pos);
    if (index.isValid())
        ui.m_lstSong->setCurrentRow(index.row());
    UpdateSongMenu();
    m_menuSong->exec(ui.m_lstSong->viewport()->mapToGlobal(pos));
}

bool PendrelQT::AcceptsSongDrop(const QStringList &paths) const
{
    if (paths.isEmpty() || m_nOpState != OpIdle || !SongsAvailable())
        return false;
    if (paths.size() == 1 && IsBackupFolder(paths.first()))
        return true;
    return std::all_of(paths.begin(), paths.end(),
                       [](const QString &p)
                       { return QFileInfo(p).isFile() && IsImportableAudioName(p); });
}

bool PendrelQT::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != ui.m_lstSong->viewport())
        return QMainWindow::eventFilter(watched, event);
    switch (event->type())
    {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    {
        auto *drag = static_cast<QDropEvent *>(event);
        if (AcceptsSongDrop(LocalPaths(drag->mimeData())))
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop:
    {
        auto *drop = static_cast<QDropEvent *>(event);
        const QStringList paths = LocalPaths(drop->mimeData());
#if QT_VERSION_MAJOR >= 6
        const QPoint at = drop->position().toPoint();
#else
        const QPoint at = drop->pos();
#endif
        const int row = ui.m_lstSong->indexAt(at).row();
        if (AcceptsSongDrop(paths))
        {
            drop->acceptProposedAction();
            DropOnSongRow(row, paths);
        }
        else
            drop->ignore();
        return true;
    }
    default:
        return QMainWindow::eventFilter(watched, event);
    }
}

bool PendrelQT::DropOnSongRow(int row, const QStringList &paths)
{
    if (!AcceptsSongDrop(paths))
        return false;
    if (paths.size() == 1 && IsBackupFolder(paths.first()))
    {
        // The restore's own question (what it would change, Yes/No) is the offer.
        RestoreFromFolder(paths.first());
        return true;
    }
    if (row < 0 || unsigned(row) >= m_songStore.count())
        return false;
    ImportFilesIntoRow(row, paths);
    return true;
}

void PendrelQT::ImportFilesIntoRow(int row, QStringList paths)
{
    if (m_nOpState != OpIdle || row < 0 || unsigned(row) >= m_songStore.count())
        return;
    std::sort(paths.begin(), paths.end(),
              [](const QString &a, const QString &b)
              { return NaturalLess(QFileInfo(a).fileName(), QFileInfo(b).fileName()); });

    // The dropped row and the empty slots after it, one per file.
    std::vector<unsigned> targets{unsigned(row)};
    for (unsigned s = unsigned(row) + 1;
         s < m_songStore.count() && targets.size() < size_t(paths.size()); ++s)
        if (!RowHoldsSong(m_songStore, int(s)))
            targets.push_back(s);
    if (targets.size() < size_t(paths.size()))
    {
        ShowMessage(QString("%1 files do not fit: from %2 on there are only %3 slots to fill")
                        .arg(paths.size())
                        .arg(SongRowText(m_songStore, unsigned(row)).left(8))
                        .arg(targets.size()));
        return;
    }

    ui.m_lstSong->setCurrentRow(row);
    m_nCurSongRow = row;
    if (RowHoldsSong(m_songStore, row))
    {
        const QListWidgetItem *item = ui.m_lstSong->item(row);
        const QString text = item ? item->text() : SongRowText(m_songStore, unsigned(row));
        if (Prompts().ask(OverwriteQuestion(text)) != PromptAnswer::Yes)
            return;
    }
    RunSongImportJob(targets, paths);
}

void PendrelQT::BeginSongJob(int opState)
{
    BeginSongTransfer(opState);
    ui.progressBar->setFormat("Slot 0 of 0  %p%");
}

void PendrelQT::SongJobProgress(unsigned k, unsigned n, qint64 done, qint64 total)
{
    if (n == 0 || k == 0)
        return;
    const double part = total > 0 ? qBound(0.0, double(done) / double(total), 1.0) : 0.0;
    ui.progressBar->setFormat(QString("Slot %1 of %2  %p%").arg(k).arg(n));
    ui.progressBar->setValue(int(((k - 1) + part) * 100.0 / n));
    // Repaints the bar and lets Escape (stop) through between the pedal's replies.
    QCoreApplication::processEvents();
}

void PendrelQT::EndSongJob()
{
    ui.progressBar->setFormat("%p%");
    EndOperation();
}

SongJobProgressFn PendrelQT::SongJobProgressCallback()
{
    return [this](unsigned k, unsigned n, qint64 done, qint64 total)
    { SongJobProgress(k, n, done, total); };
}

void PendrelQT::RunSongImportJob(const std::vector<unsigned> &targets, const QStringList &paths)
{
    const unsigned n = unsigned(std::min(targets.size(), size_t(paths.size())));
    if (n == 0)
        return;
    BeginSongJob(OpImportSong);
    const ConversionQuality quality = StoredConversionQuality();
    const SongJobProgressFn progress = SongJobProgressCallback();
    int r = SR_OK;
    quint64 clipped = 0;
    for (unsigned k = 0; k < n && r == SR_OK; ++k)
    {
        if (k > 0 && StopRequested())
        {
            r = SR_STOPPED;
            break;
        }
        CSongProgressRelay relay(progress, k + 1, n);
        quint64 slotClipped = 0;
        CWave wave;
        r = ImportSongFromFile(m_songStore, m_pUSBPort->m_nModelId, targets[k], wave, paths[int(k)],
                               relay.callback(), quality, &slotClipped);
        clipped += slotClipped;
        // Only this slot changed; the next slot's import sees the blocks this one took.
        if (r == SR_OK)
            m_songStore.reload_slot(targets[k]);
    }
    // The list as the pedal holds it after the job, rebuilt before the result is shown; after
    // a failure the pedal may stand anywhere.
    if (r != SR_OK)
        m_songStore.reload();
    FillSongList(int(targets.front()));
    if (r != kSongNotImported)
        ShowMessage(SongResultText(r, clipped));
    EndSongJob();
}

QString PendrelQT::AskBackupFolder(const QString &caption)
{
    const QString dir = Prompts().getExistingDirectory(this, caption, ReadConfig(kBackupDirKey));
    if (!dir.isEmpty())
        WriteConfig(kBackupDirKey, dir);
    return dir;
}

bool PendrelQT::BackUpSongsInto(const QString &dir)
{
    if (m_nOpState != OpIdle || !SongsAvailable())
        return false;
    if (BackupWouldReplace(m_songStore, dir))
    {
        const SPromptQuestion question{
            this, PromptIcon::Question, "Back up all songs",
            QString("'%1' holds a backup already. Replace it?").arg(QDir::toNativeSeparators(dir)),
            PromptDefault::No};
        if (Prompts().ask(question) != PromptAnswer::Yes)
            return false;
    }
    BeginSongJob(OpExportSong);
    const SSongBackupResult r =
        BackupSongs(m_songStore, *m_pUSBPort, dir, true, SongJobProgressCallback());
    EndSongJob();
    switch (r.status)
    {
    case SongJobStatus::Done:
        ShowMessage(
            QString("Backed up %1 songs to '%2'").arg(r.songs).arg(QDir::toNativeSeparators(dir)));
        break;
    case SongJobStatus::Stopped:
        ShowMessage("Stopped: the backup is unfinished (it has no pendrel-backup.json)");
        break;
    default:
        ShowMessage(r.error + " - the backup is unfinished (it has no pendrel-backup.json)");
        break;
    }
    return r.status == SongJobStatus::Done;
}

void PendrelQT::OnBackupSongs()
{
    if (m_nOpState != OpIdle || !SongsAvailable())
        return;
    const QString dir = AskBackupFolder("Back up all songs");
    if (!dir.isEmpty())
        BackUpSongsInto(dir);
}

void PendrelQT::OnRestoreSongs()
{
    if (m_nOpState != OpIdle || !SongsAvailable())
        return;
    const QString dir = AskBackupFolder("Restore from backup");
    if (!dir.isEmpty())
        RestoreFromFolder(dir);
}

void PendrelQT::RestoreFromFolder(const QString &dir)
{
    if (m_nOpState != OpIdle || !SongsAvailable())
        return;
    // Checking reads the pedal's songs: a job of its own, with the bar.
    SRestorePlan plan;
    QString error;
    BeginSongJob(OpImportSong);
    const bool planned = PlanSongRestore(m_songStore, *m_pUSBPort, dir, false, plan, error,
                                         SongJobProgressCallback());
    EndSongJob();
    if (!planned)
    {
        ShowMessage(error);
        return;
    }
    if (plan.count(RestoreAction::Write) + plan.count(RestoreAction::Leave) == 0)
    {
        ShowMessage("The pedal holds the songs of the backup already");
        return;
    }
    QStringList lines = plan.describe();
    if (plan.count(RestoreAction::Write) > 0)
    {
        const SPromptQuestion question{this, PromptIcon::Question, "Restore from backup",
                                       lines.join("\n") + "\n\nRestore these songs?",
                                       PromptDefault::No};
        if (Prompts().ask(question) != PromptAnswer::Yes)
            return;
    }
    if (plan.count(RestoreAction::Leave) > 0)
    {
        const SPromptQuestion question{
            this, PromptIcon::Question, "Restore from backup",
            QString("%1 slots hold songs the backup lists as empty. Delete those songs too?")
                .arg(plan.count(RestoreAction::Leave)),
            PromptDefault::No};
        if (Prompts().ask(question) == PromptAnswer::Yes)
            for (SRestoreStep &step : plan.steps)
                if (step.action == RestoreAction::Leave)
                    step.action = RestoreAction::Empty;
        if (plan.count(RestoreAction::Write) + plan.count(RestoreAction::Empty) == 0)
            return;
    }
    const int row = m_nCurSongRow;
    BeginSongJob(OpImportSong);
    const SRestoreReport report = RunSongRestore(
        m_songStore, *m_pUSBPort, plan, SongJobProgressCallback(), StoredConversionQuality());
    // Each slot written was loaded again after it; after a failure the pedal may stand
    // anywhere.
    if (!report.ok())
        m_songStore.reload();
    FillSongList(row);
    EndSongJob();
    ShowMessage(report.summary());
}

bool PendrelQT::OfferSongBackup()
{
    bool holdsSongs = false;
    for (unsigned slot = 0; slot < m_songStore.count() && !holdsSongs; ++slot)
        holdsSongs = RowHoldsSong(m_songStore, int(slot));
    if (!holdsSongs || m_pUSBPort->m_nMode != PortPacket)
        return true;
    const SPromptQuestion question{this, PromptIcon::Question, "Firmware update",
                                   "Back up the songs first?", PromptDefault::Yes};
    const PromptAnswer answer = Prompts().ask(question);
    if (answer == PromptAnswer::No)
        return true;
    if (answer != PromptAnswer::Yes)
        return false;
    const QString dir = AskBackupFolder("Back up all songs");
    return !dir.isEmpty() && BackUpSongsInto(dir);
}
