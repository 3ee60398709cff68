/*
 * Drives a rename from the window: the choose buttons, a dropped item or openPath hand a song or
 * folder to the RenameEngine member run. The start button then steps that engine with next() in a
 * loop, repainting about every 33 ms, until it ends. m_running blocks choosing, dropping and
 * restarting while that loop turns, because processEvents inside it still delivers clicks;
 * m_quitRequested, set by the quit button, stops planning so that finish() can carry out what is
 * already planned before the process exits. Failures, undo through Rename::undoRun and start-up
 * recovery through Rename::recoverRun are all reported in Italian plain-text message boxes built
 * from italianReason.
 */
#include "mainwindow.h"
#include "applog.h"
#include "ui_mainwindow.h"

#include "names.h"
#include "settle.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QWindow>
#include <QPixmap>
#include <QUrl>
#include <QtDebug>

#include <cerrno>
#include <cstdlib>

namespace {

// The system's errors the window meets most, in its own language.
QString italianSystemError(int error)
{
    // A code not listed falls to the default and is shown by number, as "errore di sistema n".
    switch (error) {
    case ENOENT:
        return QStringLiteral("file o cartella inesistente");
    case EACCES:
    case EPERM:
        return QStringLiteral("permesso negato");
    case EROFS:
        return QStringLiteral("il disco è in sola lettura");
    case ENOSPC:
        return QStringLiteral("il disco è pieno");
    case ENAMETOOLONG:
        return QStringLiteral("nome troppo lungo");
    case EEXIST:
        return QStringLiteral("il nome è già in uso");
    case EIO:
        return QStringLiteral("errore di lettura o scrittura del disco");
    case ENOTDIR:
        return QStringLiteral("una parte del percorso non è una cartella");
    default:
        return QStringLiteral("errore di sistema %1").arg(error);
    }
}

// The engine's reasons, as the window tells them.
QString italianReason(Rename::Reason reason, int error)
{
    using Rename::Reason;
    QString text;
    switch (reason) {
    // None adds no text, so a file with no reason and no error yields an empty string.
    case Reason::None:
        break;
    case Reason::NotRegular:
        text = QStringLiteral("non è un file regolare");
        break;
    case Reason::CannotRead:
        text = QStringLiteral("impossibile leggere il file");
        break;
    case Reason::NotContainer:
        text = QStringLiteral("non è un file PQ3, PQ4 o PQ5");
        break;
    case Reason::NoTitle:
        text = QStringLiteral("titolo assente nell'intestazione: il nome resta invariato");
        break;
    case Reason::ExtensionTooLong:
        text = QStringLiteral("estensione troppo lunga: il nome resta invariato");
        break;
    case Reason::CannotRename:
        text = QStringLiteral("impossibile rinominare il file");
        break;
    case Reason::NameTaken:
        text = QStringLiteral("un altro programma ha preso il nome nel frattempo");
        break;
    case Reason::NoTemporaryName:
        text = QStringLiteral("nessun nome temporaneo libero");
        break;
    case Reason::NotInRun:
        text = QStringLiteral("non fa parte della rinomina");
        break;
    case Reason::JournalFailed:
        text = QStringLiteral("impossibile scrivere il diario della rinomina");
        break;
    case Reason::RunStopped:
        text = QStringLiteral("non rinominato: la rinomina si è fermata prima di spostare i file");
        break;
    case Reason::Changed:
        text = QStringLiteral("modificato dopo la rinomina: lasciato com'è");
        break;
    case Reason::Replaced:
        text = QStringLiteral("sostituito da un altro file dopo la rinomina: lasciato com'è");
        break;
    case Reason::Missing:
        text = QStringLiteral("non trovato sotto nessuno dei suoi nomi");
        break;
    case Reason::FolderUnreadable:
        text = QStringLiteral("impossibile leggere la cartella");
        break;
    case Reason::PathTooLong:
        text = QStringLiteral("percorso troppo lungo");
        break;
    case Reason::WrongKind:
        text = QStringLiteral("il contenuto non è del tipo indicato dall'estensione: lasciato com'è");
        break;
    case Reason::DamagedTags:
        text = QStringLiteral("i tag del brano sono danneggiati: il nome resta invariato");
        break;
    case Reason::CompanionBlocked:
        text = QStringLiteral("un file associato non può prendere il nuovo nome: il brano e i suoi file associati "
                              "mantengono i nomi");
        break;
    }
    // A non-zero error adds the system's cause in brackets: CannotRead with ENOENT gives
    // "impossibile leggere il file (file o cartella inesistente)".
    if (error != 0)
        text += QStringLiteral(" (") + italianSystemError(error) + QLatin1Char(')');
    return text;
}

// One line for each settled file, its current name and then its reason, in the form
// reportUnsettled lists.
QStringList settledLines(const QVector<Rename::SettledFile> &files)
{
    QStringList lines;
    for (const Rename::SettledFile &file : files)
        lines.append(Names::shownName(file.now) + QStringLiteral(": ") + italianReason(file.reason, file.error));
    return lines;
}

const char *const kProgressStyle = " QProgressBar {border: 2px solid grey;border-radius: 5px; text-align: center;} "
                                   "QProgressBar::chunk {background-color: #6196d1;width: 20px;}";
// The logo is a resource image drawn as the background of the frame widget.
const char *const kLogoStyle = "background-image: url(\":/imgs/logo\");";
// About 30 repaints a second keep the window alive without slowing the run.
constexpr int kRepaintIntervalMs = 33;
// At most this many failures go into a message box's main text, while the full list goes into its
// details: 20 failures show 15 lines, and reportFailures adds "… e altri 5.".
constexpr int kFailuresListed = 15;

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    // Must come first: it creates every widget the following lines reach through ui.
    ui->setupUi(this);
    // Paths and names are shown as text: a name that looks like markup
    // stays a name.
    ui->label->setTextFormat(Qt::PlainText);
    ui->label_Bar->setTextFormat(Qt::PlainText);
    setWindowIcon(appIcon());
    setAcceptDrops(true);
    // The focused button or choice shows a ring in the buttons' blue.
    setStyleSheet(QStringLiteral("QPushButton:focus { border: 2px solid rgb(97, 150, 209); }"));
    ui->pushButton->setFocus();
    // Logged at debug level in the lcApp category, with noquote so the path is printed without
    // quotes.
    qCDebug(lcApp).noquote() << QStringLiteral("App path : ") + QCoreApplication::applicationDirPath();

    QPalette background = palette();
    // The window's background comes from a resource image set as the palette's Window brush.
    background.setBrush(QPalette::Window, QBrush(QPixmap(QStringLiteral(":/imgs/sfondo_prog.png"))));
    setPalette(background);

    ui->progressBar->setStyleSheet(QString::fromLatin1(kProgressStyle));
    ui->frame->setStyleSheet(QString::fromLatin1(kLogoStyle));

    // Puts the widgets and the engine into the nothing-chosen state that the reset button also
    // returns to.
    set_graphic();
}

MainWindow::~MainWindow() = default;

// Nothing chosen, progress at 0 on a 0..100 scale, only the two choose buttons enabled, and undo
// hidden; run.reset() also clears every choice, count and plan the engine kept.
void MainWindow::set_graphic()
{
    ui->label->setText(QStringLiteral("Nessun percorso selezionato"));
    ui->label_Bar->clear();
    ui->progressBar->setValue(0);
    ui->progressBar->setMinimum(0);
    ui->progressBar->setMaximum(100);
    ui->pushButton->setEnabled(true);
    ui->pushButton_2->setEnabled(true);
    ui->pushButton_3->setEnabled(false);
    ui->pushButton_5->setEnabled(false);
    ui->pushButton_6->setEnabled(false);
    ui->pushButtonUndo->hide();
    run.reset();
}

void MainWindow::on_pushButton_clicked()
{
    // Ignored during a run, since processEvents in the run's loop still delivers clicks here.
    if (m_running)
        return;
    // The dialog starts in /home and shows names matching *.PQ*; cancelling it returns an empty
    // path, which chooseFilePath ignores.
    const QString path = QFileDialog::getOpenFileName(this, tr("Scegli il file PQ3, PQ4 o PQ5 originale"),
                                                      QStringLiteral("/home"), QStringLiteral("*.PQ*"));
    chooseFilePath(path);
}

void MainWindow::on_pushButton_2_clicked()
{
    if (m_running)
        return;
    const QString path = QFileDialog::getExistingDirectory(this, tr("Selezione Cartella"), QStringLiteral("/home"),
                                                           QFileDialog::ShowDirsOnly);
    chooseFolderPath(path);
}

void MainWindow::chooseFilePath(const QString &path)
{
    if (path.isEmpty())
        return;
    // Any path is accepted here: whether it really is a song is found only when the run reads its
    // header.
    run.chooseFile(path);
    ui->pushButton_3->setEnabled(true);
    ui->label->setText(QStringLiteral("File selezionato: ") + Names::shownName(path));
}

void MainWindow::chooseFolderPath(const QString &path)
{
    // An empty path, or one whose last component is empty or ".", is refused without a word.
    const QString last = QDir(path).dirName();
    if (path.isEmpty() || last.isEmpty() || last == QLatin1String("."))
        return;

    // Start is disabled first and enabled again only when the folder holds a song, so a failed
    // choice cannot start the previous one.
    ui->pushButton_3->setEnabled(false);
    // True only when the folder lists at least one regular, non-hidden file ending in .pq3, .pq4
    // or .pq5, in any letter case.
    const bool found = run.chooseFolder(path);
    ui->label->setText(QStringLiteral("Percorso selezionato: ") + Names::shownName(run.chosenPath()));
    if (found) {
        ui->pushButton_3->setEnabled(true);
    } else {
        warn(QStringLiteral("Nessun file di tipo PQ3, PQ4 o PQ5 trovato nel percorso selezionato.\n"
                            " Selezionare un altro percorso e riprovare."));
    }
}

void MainWindow::openPath(const QString &path)
{
    // Refused during a run or for an empty path; a relative path is made absolute against the
    // working folder before it is chosen.
    if (m_running || path.isEmpty())
        return;
    const QFileInfo info(path);
    if (!info.exists()) {
        // A missing path is shown with the system's separators in a plain warning, and nothing is
        // chosen.
        warn(QStringLiteral("Il percorso non esiste:\n%1").arg(Names::shownName(QDir::toNativeSeparators(path))));
        return;
    }
    if (info.isDir())
        chooseFolderPath(info.absoluteFilePath());
    else
        chooseFilePath(info.absoluteFilePath());
}

QIcon MainWindow::appIcon()
{
    QIcon icon;
    // One resource image per size, each registered at its own size so that Qt can pick the closest
    // one wherever the icon is drawn.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1/brevio-rename.png").arg(size), QSize(size, size));
    return icon;
}

namespace {

QPoint globalPoint(const QMouseEvent *event)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 gives a floating-point global position, rounded here; Qt 5 gives whole pixels.
    return event->globalPosition().toPoint();
#else
    return event->globalPos();
#endif
}

// The one local file or folder a drag carries, or nothing.
QString droppedPath(const QMimeData *data)
{
    // Anything but exactly one URL that is a local file gives an empty string, so two files or a
    // web link are not accepted.
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().first().isLocalFile())
        return QString();
    return data->urls().first().toLocalFile();
}

} // namespace

void MainWindow::mousePressEvent(QMouseEvent *event)
{
    // Only presses that no button or choice took reach the window.
    if (event->button() != Qt::LeftButton) {
        QMainWindow::mousePressEvent(event);
        return;
    }
    // Accepted so that the press is not passed on to the parent.
    event->accept();
    // The window manager moves the window where it can; elsewhere we do.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    // No native window, or startSystemMove returned false: the window is moved by hand in
    // mouseMoveEvent.
    m_dragging = true;
    // The pointer's distance from the window's corner: window at (100,50) and press at (130,70)
    // give (30,20), so a pointer later at (300,200) puts the corner at (270,180).
    m_dragOffset = globalPoint(event) - frameGeometry().topLeft();
}

void MainWindow::mouseMoveEvent(QMouseEvent *event)
{
    // Moves outside a manual drag, or with the left button no longer held, go to the base class.
    if (!m_dragging || !(event->buttons() & Qt::LeftButton)) {
        QMainWindow::mouseMoveEvent(event);
        return;
    }
    move(globalPoint(event) - m_dragOffset);
    event->accept();
}

void MainWindow::mouseReleaseEvent(QMouseEvent *event)
{
    // Any release ends a manual drag, whichever button it was.
    m_dragging = false;
    QMainWindow::mouseReleaseEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // Left unaccepted during a run or without a single local path, so the drop is refused and
    // dropEvent is never called.
    if (!m_running && !droppedPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    const QString path = droppedPath(event->mimeData());
    // Checked again: a run may have started between the drag entering and the drop.
    if (m_running || path.isEmpty())
        return;
    event->acceptProposedAction();
    openPath(path);
}

void MainWindow::on_pushButton_3_clicked()
{
    // canStart is false when no file or folder with songs has been chosen.
    if (m_running || !run.canStart())
        return;
    // Set before anything below processes events, so that every guarded handler already sees the
    // run.
    m_running = true;
    // The window is locked while files move; a layout picked now is for the next run.
    ui->pushButton->setEnabled(false);
    ui->pushButton_2->setEnabled(false);
    ui->pushButton_3->setEnabled(false);

    // Resets the engine's counts and plan and starts planning with the layout selected at this
    // moment.
    run.beginRun(selectedLayout());
    showProgress();
    // Paints the first progress before the first file is read.
    QCoreApplication::processEvents();
    QElapsedTimer sinceRepaint;
    sinceRepaint.start();
    // Each next() either plans one file or carries out one planned move; processEvents every 33 ms
    // keeps repaints and clicks flowing without handling events after every step.
    while (!run.atEnd() && !m_quitRequested) {
        rename_file();
        if (sinceRepaint.elapsed() >= kRepaintIntervalMs) {
            showProgress();
            QCoreApplication::processEvents();
            sinceRepaint.restart();
        }
    }
    // Quitting plans no further file, but performs the plan made so far, so
    // that no file keeps a temporary name.
    if (m_quitRequested)
        run.requestStop();
    // finish() calls next() until the engine is done: with a stop requested, planning ends at once
    // and every move already planned is still carried out.
    set_final_file_name();
    if (m_quitRequested)
        std::exit(0);

    ui->progressBar->setValue(100);
    ui->pushButton_5->setEnabled(true);
    ui->pushButton_6->setEnabled(true);
    ui->label_Bar->setText(QStringLiteral("Operazione Completata."));
    // A run that moved files can be taken back.
    ui->pushButtonUndo->setVisible(!run.journalId().isEmpty() && run.renamedCount() > 0);
    m_running = false;
    // Called after m_running is cleared, since its message boxes run their own event loop.
    reportFailures();
}

void MainWindow::on_pushButton_5_clicked()
{
    // Opens the folder of the last run in the desktop's file manager.
    QDesktopServices::openUrl(QUrl::fromLocalFile(run.lastFolder()));
}

void MainWindow::on_pushButton_6_clicked()
{
    // Ignored during a run, so the engine is not reset while it works.
    if (!m_running)
        set_graphic();
}

void MainWindow::on_pushButtonUndo_clicked()
{
    // Without a journal id there is nothing to undo.
    if (m_running || run.journalId().isEmpty())
        return;
    const auto answer = QMessageBox::question(
        this, QStringLiteral("Annulla"),
        QStringLiteral("Annullare la rinomina appena eseguita?\nI file riprenderanno i nomi che avevano prima."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // No is the default button, so pressing Enter keeps the new names.
    if (answer != QMessageBox::Yes)
        return;
    Rename::SettleReport outcome;
    QString error;
    // A false return means the undo could not be carried out at all, and error is then shown as
    // the single failure line.
    if (!Rename::undoRun(run.journalId(), false, &outcome, &error)) {
        reportUnsettled(QStringLiteral("Impossibile annullare la rinomina:"), {Names::shown(error)});
        return;
    }
    ui->label_Bar->setText(QStringLiteral("Rinomina annullata."));
    // With nothing left over the button is hidden; otherwise it stays for another try.
    if (outcome.problems.isEmpty()) {
        ui->pushButtonUndo->hide();
        return;
    }
    // What is left can be undone again once it is put right.
    reportUnsettled(QStringLiteral("%1 file hanno mantenuto il nuovo nome:").arg(outcome.problems.size()),
                    settledLines(outcome.problems));
}

void MainWindow::settleInterruptedRuns()
{
    // One question for each interrupted run, asked one after another before any path is opened.
    for (const Rename::Journal &journal : Rename::interruptedRuns()) {
        // The run is named by the first folder in its journal, or by its scope when it lists no
        // folder.
        const QString folder = journal.folders.isEmpty() ? journal.scope : journal.folders.first().path;
        QMessageBox box(QMessageBox::Question, QStringLiteral("Rinomina interrotta"),
                        QStringLiteral("Una rinomina nella cartella\n%1\nè stata interrotta.\n\n"
                                       "Completarla, dando ai file i nomi previsti, o ripristinare i nomi originali?")
                            .arg(Names::shownName(QDir::toNativeSeparators(folder))),
                        QMessageBox::NoButton, this);
        box.setTextFormat(Qt::PlainText);
        QPushButton *complete = box.addButton(QStringLiteral("Completa"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Ripristina"), QMessageBox::RejectRole);
        // Completa is the default, so Enter completes the run with the planned names.
        box.setDefaultButton(complete);
        box.exec();
        // Every answer other than Completa, Escape included, restores the original names.
        const Rename::SettleTarget target = box.clickedButton() == complete ? Rename::SettleTarget::Final
                                                                            : Rename::SettleTarget::Original;
        Rename::SettleReport outcome;
        QString error;
        // A false return reports its error as one line; a success with problems lists each file
        // that was not settled.
        if (!Rename::recoverRun(journal.id, target, false, &outcome, &error))
            reportUnsettled(QStringLiteral("Impossibile sistemare la rinomina interrotta:"), {Names::shown(error)});
        else if (!outcome.problems.isEmpty())
            reportUnsettled(QStringLiteral("%1 file non sono stati sistemati:").arg(outcome.problems.size()),
                            settledLines(outcome.problems));
    }
}

void MainWindow::warn(const QString &text)
{
    // A plain-text warning with only OK; exec blocks until it is closed.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Attenzione"), text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void MainWindow::reportUnsettled(const QString &summary, const QStringList &failures)
{
    // The first 15 failures go into the main text and the full list into the details.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Attenzione"),
                    summary + QLatin1Char('\n') + failures.mid(0, kFailuresListed).join(QLatin1Char('\n')),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.setDetailedText(failures.join(QLatin1Char('\n')));
    box.exec();
}

void MainWindow::on_pushBtnQuit_clicked()
{
    // During a run, end once the current file and the final numbering are
    // done, so that no file keeps a temporary name.
    if (m_running) {
        // The run's loop sees this flag on its next turn, finishes the files and then exits.
        m_quitRequested = true;
        return;
    }
    // Outside a run the process ends at once.
    std::exit(0);
}

void MainWindow::rename_file()
{
    // One step of the engine: one file planned or one move made.
    run.next();
}

void MainWindow::set_final_file_name()
{
    // Drives the engine to its end.
    run.finish();
}

RenameEngine::Layout MainWindow::selectedLayout() const
{
    // The first choice gives author then title, the second title then author, and anything else
    // gives the title alone.
    if (ui->radioButton->isChecked())
        return RenameEngine::AuthorTitle;
    if (ui->radioButton_2->isChecked())
        return RenameEngine::TitleAuthor;
    return RenameEngine::TitleOnly;
}

void MainWindow::showProgress()
{
    const int total = run.total();
    // Counts the file being worked on: 4 done of 10 shows "5/10", and the count is capped so that
    // 10 done shows "10/10".
    const int current = qMin(run.done() + 1, total);
    if (run.isFolder())
        ui->label_Bar->setText(QStringLiteral("Elaborazione dei file in corso: %1/%2").arg(current).arg(total));
    else
        ui->label_Bar->setText(QStringLiteral("Elaborazione file in corso: 1/1"));
    // Planning fills the first half and applying the second: 3 of 10 files planned gives 15, and
    // 40 of 80 moves made gives 75.
    ui->progressBar->setValue(run.progressPercent());
}

void MainWindow::reportFailures()
{
    QStringList shown;
    QStringList all;
    int count = 0;
    for (const RenameEngine::FileOutcome &file : run.outcomes()) {
        // Files whose reason is None are skipped; every other one counts as a failure.
        if (file.reason == Rename::Reason::None)
            continue;
        ++count;
        const QString reason = italianReason(file.reason, file.error);
        // The details get each failure's folder and name, while the main text gets only the name,
        // for the first 15.
        all.append(Names::shownName(file.folder + QLatin1Char('/') + file.original) + QStringLiteral(": ") + reason);
        if (shown.size() < kFailuresListed)
            shown.append(Names::shownName(file.original) + QStringLiteral(": ") + reason);
    }
    if (!run.runError().isEmpty()) {
        // A journal failure means nothing was moved; any other run error is shown with its text.
        const QString why = run.journalFailed()
            ? QStringLiteral("Impossibile scrivere il diario della rinomina: nessun file è stato rinominato.")
            : QStringLiteral("La rinomina non si è conclusa come previsto: %1").arg(Names::shown(run.runError()));
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Attenzione"), why, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.setDetailedText(Names::shown(run.runError()));
        box.exec();
    }
    // After a journal failure the per-file list is skipped, because the box above already says no
    // file was renamed.
    if (count == 0 || run.journalFailed())
        return;
    const QString summary = count == 1 ? QStringLiteral("1 file non è stato rinominato:")
                                       : QStringLiteral("%1 file non sono stati rinominati:").arg(count);
    if (count > kFailuresListed)
        shown.append(QStringLiteral("… e altri %1.").arg(count - kFailuresListed));

    QMessageBox box(QMessageBox::Warning, QStringLiteral("Attenzione"), summary + QLatin1Char('\n') + shown.join(QLatin1Char('\n')),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.setDetailedText(all.join(QLatin1Char('\n')));
    box.exec();
}
