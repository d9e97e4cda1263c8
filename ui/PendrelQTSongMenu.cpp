// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The song list's context menu, its keyboard shortcuts, double-click and drag and drop. The
// menu repeats the three song buttons for the row under the pointer and adds the commands
// on the whole pedal; other parts of the window add their items with AddSongMenuAction.
#include "ui/PendrelQT.h"

#include "pedal/CPedal.h"

#include "base/CommonServices.h"
#include "base/Prompts.h"
#include "base/StopRequest.h"
#include "device/CUSBPort.h"
#include "device/DeviceModels.h"
#include "library/SongManifest.h"
#include "songs/SongBackup.h"
#include "songs/SongCommands.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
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

// Where a drag or drop is, in the list's viewport (Qt 6 gives it as a floating point).
QPoint DropPoint(const QDropEvent *event)
{
#if QT_VERSION_MAJOR >= 6
    return event->position().toPoint();
#else
    return event->pos();
#endif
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

// `one` for n == 1, `many` otherwise, both holding %1 for n.
QString CountText(qint64 n, const char *one, const char *many)
{
    return QCoreApplication::translate("PendrelQT", n == 1 ? one : many).arg(n);
}

// What a restore would change, one line a slot and a count line, in the window's words (the
// second question offers what pendrel-cli's --exact does).
QStringList RestorePlanLines(const SRestorePlan &plan)
{
    QStringList lines;
    for (const SRestoreStep &step : plan.steps)
    {
        const QString slot = QString::asprintf(
            qUtf8Printable(QCoreApplication::translate("PendrelQT", "Slot %u")), step.slot + 1);
        switch (step.action)
        {
        case RestoreAction::Write:
            lines << QCoreApplication::translate("PendrelQT", "%1: %2 would be replaced by %3")
                         .arg(slot, step.pedalRow, step.entry.fileName);
            break;
        case RestoreAction::Empty:
            lines << QCoreApplication::translate("PendrelQT",
                                                 "%1: %2 would be deleted (empty in the backup)")
                         .arg(slot, step.pedalRow);
            break;
        case RestoreAction::Leave:
            lines << QCoreApplication::translate("PendrelQT", "%1: %2 stays (empty in the backup)")
                         .arg(slot, step.pedalRow);
            break;
        case RestoreAction::Unchanged:
            break;
        }
    }
    lines << CountText(plan.count(RestoreAction::Write),
                       QT_TRANSLATE_NOOP("PendrelQT", "%1 slot to write"),
                       QT_TRANSLATE_NOOP("PendrelQT", "%1 slots to write")) +
                 ", " +
                 QCoreApplication::translate("PendrelQT", "%1 to delete, %2 unchanged")
                     .arg(plan.count(RestoreAction::Empty))
                     .arg(plan.count(RestoreAction::Unchanged) + plan.count(RestoreAction::Leave));
    return lines;
}

// "Restored 1 song, 29 slots unchanged, 0 failed." and what went wrong.
QString RestoreReportText(const SRestoreReport &report)
{
    QString text =
        CountText(qint64(report.written.size()), QT_TRANSLATE_NOOP("PendrelQT", "Restored %1 song"),
                  QT_TRANSLATE_NOOP("PendrelQT", "Restored %1 songs")) +
        ", " +
        CountText(qint64(report.unchanged.size()),
                  QT_TRANSLATE_NOOP("PendrelQT", "%1 slot unchanged"),
                  QT_TRANSLATE_NOOP("PendrelQT", "%1 slots unchanged")) +
        ", " + QCoreApplication::translate("PendrelQT", "%1 failed.").arg(report.failed.size());
    // How the songs written were checked, in the core's words.
    if (!report.written.empty())
        text += report.readBack
                    ? QCoreApplication::translate("SongBackup",
                                                  " The songs written were read back and compared.")
                    : QCoreApplication::translate("SongBackup",
                                                  " The songs written were checked by the pedal's "
                                                  "checksum of each block.");
    if (!report.emptied.empty())
        text += " " + CountText(qint64(report.emptied.size()),
                                QT_TRANSLATE_NOOP("PendrelQT", "%1 slot emptied."),
                                QT_TRANSLATE_NOOP("PendrelQT", "%1 slots emptied."));
    if (report.stopped)
        text +=
            " " + QCoreApplication::translate(
                      "PendrelQT", "Stopped before the next slot: restoring again completes it.");
    if (!report.failed.empty())
    {
        QStringList names;
        for (unsigned slot : report.failed)
            names << QString::number(slot + 1);
        text += " " + (report.failed.size() == 1
                           ? QCoreApplication::translate("PendrelQT", "Not restored: slot %1.")
                           : QCoreApplication::translate("PendrelQT", "Not restored: slots %1."))
                          .arg(names.join(", "));
        if (!report.error.isEmpty())
            text += " " + report.error;
    }
    return text;
}

// "Song 002" for slot 1, as the rows name it.
QString SongSlotName(unsigned slot)
{
    return QString::asprintf("Song %.3u", slot + 1);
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
    m_actExportSong = make("m_actExportSong", tr("Export..."), QKeySequence(Qt::CTRL | Qt::Key_E),
                           &PendrelQT::OnUploadSong);
    m_actImportSong = make("m_actImportSong", tr("Import..."), QKeySequence(Qt::CTRL | Qt::Key_I),
                           &PendrelQT::OnDownloadSong);
    m_actDeleteSong = make("m_actDeleteSong", tr("Delete"), QKeySequence(Qt::Key_Delete),
                           &PendrelQT::OnDeleteSong);
    m_actBackupSongs = make("m_actBackupSongs", tr("Back up all songs..."),
                            QKeySequence(Qt::CTRL | Qt::Key_B), &PendrelQT::OnBackupSongs);
    m_actRestoreSongs = make("m_actRestoreSongs", tr("Restore from backup..."),
                             QKeySequence(Qt::CTRL | Qt::Key_R), &PendrelQT::OnRestoreSongs);
    AddSongMenuAction(SongMenuSection::Song, m_actExportSong);
    AddSongMenuAction(SongMenuSection::Song, m_actImportSong);
    AddSongMenuAction(SongMenuSection::Song, m_actDeleteSong);
    AddSongMenuAction(SongMenuSection::Backup, m_actBackupSongs);
    AddSongMenuAction(SongMenuSection::Backup, m_actRestoreSongs);

    CSongTableView *list = ui.m_lstSong;
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, &PendrelQT::ShowSongMenu);
    connect(list, &CSongTableView::rowDoubleClicked, this,
            [this](int row)
            {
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
    UpdateCommandStates();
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
    CSongTableView *list = ui.m_lstSong;
    switch (event->type())
    {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    {
        auto *drag = static_cast<QDropEvent *>(event);
        const QStringList paths = LocalPaths(drag->mimeData());
        if (!AcceptsSongDrop(paths))
        {
            drag->ignore();
            return true;
        }
        drag->acceptProposedAction();
        // The row the files would go into shows highlighted while the drag is over it; a
        // backup folder goes to the whole pedal.
        if (m_nRowBeforeDrag == -2)
            m_nRowBeforeDrag = list->currentRow();
        const bool folder = paths.size() == 1 && QFileInfo(paths.first()).isDir();
        const int row = list->indexAt(DropPoint(drag)).row();
        if (!folder && row >= 0 && row != list->currentRow())
            list->setCurrentRow(row);
        return true;
    }
    case QEvent::DragLeave:
        // The drag went elsewhere: the row of before is back.
        if (m_nRowBeforeDrag != -2 && m_nRowBeforeDrag != list->currentRow())
            list->setCurrentRow(m_nRowBeforeDrag);
        m_nRowBeforeDrag = -2;
        return true;
    case QEvent::Drop:
    {
        auto *drop = static_cast<QDropEvent *>(event);
        const QStringList paths = LocalPaths(drop->mimeData());
        const int row = list->indexAt(DropPoint(drop)).row();
        m_nRowBeforeDrag = -2;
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
    if (DeferWhilePlaying([this, row, paths] { DropOnSongRow(row, paths); }))
        return true;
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

    // Choose the slots from what the pedal holds now, not at the last reload.
    if (!RefreshSongList())
        return;
    // The dropped row and the empty slots after it, one per file (a damaged record is not
    // empty: it is only written to when dropped onto).
    std::vector<unsigned> targets{unsigned(row)};
    for (unsigned s = unsigned(row) + 1;
         s < m_songStore.count() && targets.size() < size_t(paths.size()); ++s)
        if (!RowHoldsRecord(m_songStore, int(s)))
            targets.push_back(s);
    if (targets.size() < size_t(paths.size()))
    {
        const QString from = SongRowText(m_songStore, unsigned(row)).left(8);
        const int free = int(targets.size());
        ShowMessage(free == 1 ? tr("%1 files do not fit: from %2 on there is only 1 slot to fill")
                                    .arg(paths.size())
                                    .arg(from)
                              : tr("%1 files do not fit: from %2 on there are only %3 slots to "
                                   "fill")
                                    .arg(paths.size())
                                    .arg(from)
                                    .arg(free));
        FocusSongList();
        return;
    }

    ui.m_lstSong->setCurrentRow(row);
    m_nCurSongRow = row;
    const QString rowText = ui.m_lstSong->rowText(row);
    const bool replaces = RowHoldsRecord(m_songStore, row);
    if (paths.size() == 1)
    {
        if (replaces && m_pedal.prompts().ask(OverwriteQuestion(rowText)) != PromptAnswer::Yes)
            return FocusSongList();
    }
    else
    {
        // Several files: one question with the whole plan.
        QStringList lines;
        for (int i = 0; i < paths.size(); ++i)
        {
            QString line =
                QString::fromUtf8("%1 \u2192 %2")
                    .arg(QFileInfo(paths[i]).fileName(), SongSlotName(targets[size_t(i)]));
            if (i == 0 && replaces)
                line += " " + tr("(replaces '%1')").arg(rowText);
            lines << line;
        }
        const QString text =
            tr("Import %1 files into the pedal?").arg(paths.size()) + "\n\n" + lines.join('\n');
        SPromptQuestion question = WarningQuestion(tr("Import songs"), text);
        if (!replaces)
        {
            // Nothing is lost: the usual question, Yes by default.
            question.icon = PromptIcon::Question;
            question.defaultButton = PromptDefault::Yes;
        }
        if (m_pedal.prompts().ask(question) != PromptAnswer::Yes)
            return FocusSongList();
    }
    RunSongImportJob(targets, paths);
}

void PendrelQT::BeginSongJob(int opState)
{
    BeginSongJob(opState, opState == OpExportSong ? SongJobKind::Export : SongJobKind::Import);
}

void PendrelQT::BeginSongJob(int opState, SongJobKind kind)
{
    BeginSongTransfer(opState, kind);
    ui.progressBar->setFormat(kind == SongJobKind::Check ? tr("Checking the backup...")
                                                         : QStringLiteral("%p%"));
}

QString PendrelQT::SongJobText(unsigned k, unsigned n) const
{
    // "Slot 3 of 30 - 9% - 2:10 left": the percent and the time left of the whole job.
    QString text = tr("Slot %1 of %2").arg(k).arg(n) + " - " + m_progress.text();
    if (m_songJob == SongJobKind::Check)
        text = tr("Checking the backup...") + " " + text;
    else if (!m_strProgressLabel.isEmpty())
        text = m_strProgressLabel + " " + text;
    return text;
}

void PendrelQT::SongJobProgress(unsigned k, unsigned n, qint64 done, qint64 total)
{
    if (n == 0 || k == 0)
        return;
    const double part = total > 0 ? qBound(0.0, double(done) / double(total), 1.0) : 0.0;
    // The estimate runs over the whole job, in ten-thousandths of it.
    constexpr qint64 kSteps = 10000;
    const qint64 position = qint64(((k - 1) + part) * double(kSteps) / double(n));
    m_progress.update(qMin(position, kSteps), kSteps);
    // The bar's format takes %p, %v and %m; the text holds none of them.
    ui.progressBar->setFormat(SongJobText(k, n));
    ui.progressBar->setValue(int(position * 100 / kSteps));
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
    unsigned written = 0;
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
        r = ImportSongFromFile(m_songStore, m_pUSBPort->identity().modelId, targets[k], wave,
                               paths[int(k)], relay.callback(), quality, &slotClipped);
        clipped += slotClipped;
        // Only this slot changed; the next slot's import sees the blocks this one took.
        if (r == SR_OK)
        {
            m_songStore.reload_slot(targets[k]);
            ++written;
        }
    }
    // The list as the pedal holds it after the job, rebuilt before the result is shown; after
    // a failure the pedal may stand anywhere.
    if (r != SR_OK)
        m_songStore.reload();
    FillSongList(int(targets.front()));
    EndSongJob();
    if (r != kSongNotImported)
    {
        QString text = SongResultText(r, clipped);
        // Several files: which slots hold which now, also after a failure half way.
        if (n > 1 && written > 0)
        {
            QStringList names;
            for (unsigned k = 0; k < written; ++k)
                names << SongSlotName(targets[k]);
            text += "\n" + tr("Written: %1").arg(names.join(", "));
        }
        if (r == SR_OK)
            ShowInformation(text);
        else
            ShowMessage(text);
    }
    FocusSongList();
}

QString PendrelQT::ProposedBackupFolder() const
{
    // Beside the last backup when that folder holds one, else in the folder chosen last.
    const QString last = ReadConfig(kBackupDirKey);
    QString place = QDir::homePath();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        place = HoldsSongBackup(last) ? QFileInfo(QDir::cleanPath(last)).absolutePath() : last;
    const SDeviceModel *model = find_device_model(m_pUSBPort->identity().modelId);
    const QString pedal = model && model->modelId != kUnknownModelId
                              ? QString::fromLatin1(model->name)
                              : QStringLiteral("Pedal");
    const QString name = pedal + QLatin1Char(' ') + QDate::currentDate().toString(Qt::ISODate);
    return QDir(place).absoluteFilePath(name);
}

QString PendrelQT::AskBackupFolder(const QString &caption, bool toWrite)
{
    const QString dir =
        toWrite ? m_pedal.prompts().getNewDirectory(this, caption, ProposedBackupFolder())
                : m_pedal.prompts().getExistingDirectory(this, caption, ReadConfig(kBackupDirKey));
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
        const QString where = QDir::toNativeSeparators(dir);
        // Song files alone are not a backup (they lack its list): say what is there.
        const QString text =
            HoldsSongBackup(dir)
                ? tr("'%1' holds a backup already. Replace it?").arg(where)
                : tr("'%1' holds song files of the same names (Song 001.wav ...) already. "
                     "Replace them?")
                      .arg(where);
        if (m_pedal.prompts().ask(WarningQuestion(tr("Back up all songs"), text)) !=
            PromptAnswer::Yes)
            return false;
    }
    BeginSongJob(OpExportSong, SongJobKind::Backup);
    const SSongBackupResult r =
        BackupSongs(m_songStore, *m_pUSBPort, dir, true, SongJobProgressCallback());
    EndSongJob();
    switch (r.status)
    {
    case SongJobStatus::Done:
        // After the count, the files an old manifest listed that were left as they are.
        ShowInformation(
            (QStringList{CountText(r.songs,
                                   QT_TRANSLATE_NOOP("PendrelQT", "Backed up %1 song to '%2'"),
                                   QT_TRANSLATE_NOOP("PendrelQT", "Backed up %1 songs to '%2'"))
                             .arg(QDir::toNativeSeparators(dir))} +
             r.keptFiles)
                .join("\n"));
        break;
    case SongJobStatus::Stopped:
        ShowMessage(tr("Stopped: the backup is unfinished (it has no pendrel-backup.json)"));
        break;
    default:
        ShowMessage(
            tr("%1 - the backup is unfinished (it has no pendrel-backup.json)").arg(r.error));
        break;
    }
    return r.status == SongJobStatus::Done;
}

void PendrelQT::OnBackupSongs()
{
    if (DeferWhilePlaying([this] { OnBackupSongs(); }))
        return;
    if (m_nOpState != OpIdle || !SongsAvailable())
        return;
    const QString dir = AskBackupFolder(tr("Back up all songs"), true);
    if (!dir.isEmpty())
        BackUpSongsInto(dir);
    FocusSongList();
}

void PendrelQT::OnRestoreSongs()
{
    if (DeferWhilePlaying([this] { OnRestoreSongs(); }))
        return;
    if (m_nOpState != OpIdle || !SongsAvailable())
        return;
    const QString dir = AskBackupFolder(tr("Restore from backup"), false);
    if (!dir.isEmpty())
        RestoreFromFolder(dir);
    FocusSongList();
}

void PendrelQT::RestoreFromFolder(const QString &dir)
{
    if (m_nOpState != OpIdle || !SongsAvailable())
        return;
    // Checking reads the pedal's songs: a job of its own, with the bar.
    SRestorePlan plan;
    QString error;
    BeginSongJob(OpImportSong, SongJobKind::Check);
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
        // Nothing to write to the pedal: the backup's labels come back all the same.
        if (plan.labelsToRestore(m_songStore) > 0)
        {
            RunSongRestore(m_songStore, *m_pUSBPort, plan);
            FillSongList(m_nCurSongRow);
        }
        ShowInformation(tr("The pedal holds the songs of the backup already"));
        return;
    }
    const QStringList lines = RestorePlanLines(plan);
    if (plan.count(RestoreAction::Write) > 0)
    {
        const SPromptQuestion question = WarningQuestion(
            tr("Restore from backup"), lines.join("\n") + "\n\n" + tr("Restore these songs?"));
        if (m_pedal.prompts().ask(question) != PromptAnswer::Yes)
            return FocusSongList();
    }
    if (plan.count(RestoreAction::Leave) > 0)
    {
        const unsigned leave = plan.count(RestoreAction::Leave);
        SPromptQuestion question = WarningQuestion(
            tr("Restore from backup"),
            leave == 1
                ? tr("1 slot holds a song the backup lists as empty. Delete that song too?")
                : tr("%1 slots hold songs the backup lists as empty. Delete those songs too?")
                      .arg(leave));
        // With songs to write, No restores them and keeps these: Escape must not mean that.
        question.offerCancel = plan.count(RestoreAction::Write) > 0;
        const PromptAnswer answer = m_pedal.prompts().ask(question);
        if (answer != PromptAnswer::Yes && answer != PromptAnswer::No)
            return FocusSongList();
        if (answer == PromptAnswer::Yes)
            for (SRestoreStep &step : plan.steps)
                if (step.action == RestoreAction::Leave)
                    step.action = RestoreAction::Empty;
        if (plan.count(RestoreAction::Write) + plan.count(RestoreAction::Empty) == 0)
        {
            if (plan.labelsToRestore(m_songStore) > 0)
            {
                RunSongRestore(m_songStore, *m_pUSBPort, plan);
                FillSongList(m_nCurSongRow);
            }
            return;
        }
    }
    const int row = m_nCurSongRow;
    BeginSongJob(OpImportSong, SongJobKind::Restore);
    const SRestoreReport report = RunSongRestore(
        m_songStore, *m_pUSBPort, plan, SongJobProgressCallback(), StoredConversionQuality());
    // Each slot written was loaded again after it; after a failure the pedal may stand
    // anywhere.
    if (!report.ok())
        m_songStore.reload();
    FillSongList(row);
    EndSongJob();
    if (report.ok())
        ShowInformation(RestoreReportText(report));
    else
        ShowMessage(RestoreReportText(report));
    FocusSongList();
}

bool PendrelQT::OfferSongBackup()
{
    bool holdsSongs = false;
    for (unsigned slot = 0; slot < m_songStore.count() && !holdsSongs; ++slot)
        holdsSongs = RowHoldsSong(m_songStore, int(slot));
    if (!holdsSongs || m_pUSBPort->mode() != PortPacket)
        return true;
    SPromptQuestion question;
    question.parent = this;
    question.icon = PromptIcon::Question;
    question.title = tr("Firmware update");
    question.text = tr("Back up the songs first?");
    question.defaultButton = PromptDefault::Yes;
    // No goes on without a backup: only Cancel (and Escape) may stop here.
    question.offerCancel = true;
    const PromptAnswer answer = m_pedal.prompts().ask(question);
    if (answer == PromptAnswer::No)
        return true;
    if (answer != PromptAnswer::Yes)
        return false;
    const QString dir = AskBackupFolder(tr("Back up all songs"), true);
    return !dir.isEmpty() && BackUpSongsInto(dir);
}
