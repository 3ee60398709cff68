/*
 * The main window lists the songs of a folder or a single file in a sortable, filterable table,
 * and lets the user edit tags in place or on many rows at once. It can save every changed row and
 * undo the last save. SongLoader fills SongTableModel in batches while the table views it through
 * SongFilterProxy, so rows picked in the view are mapped back to model rows before any edit. A
 * save first writes a TagJournal holding the tags as loaded, then saves row by row; the journal's
 * id becomes m_undoId, which undoLastSave loads back. m_saving and the loader's running state feed
 * updateActions, openPath and the drop handlers, so no load, undo or second save starts during a
 * save.
 */
#include "tagwindow.h"
#include "tagslog.h"

#include "patterndialog.h"
#include "renamedialog.h"
#include "setfielddialog.h"
#include "songfilterproxy.h"
#include "songloader.h"
#include "songtablemodel.h"
#include "tagjournal.h"
#include "tagsaver.h"

#include "names.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// About 30 repaints a second keep the window alive during a save.
constexpr int kRepaintIntervalMs = 33;
// At most this many failures go in the message box's main text; the whole list goes to its
// detailed text.
constexpr int kFailuresListed = 15;

// Gives a path only when exactly one URL is dropped and it is a local file; otherwise it gives an
// empty string, which callers treat as a refusal. Two dropped folders, or a web link, give
// nothing.
QString droppedPath(const QMimeData *data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().first().isLocalFile())
        return QString();
    return data->urls().first().toLocalFile();
}

} // namespace

// Builds the filter bar, table and status bar, then the actions, then the signal wiring; the
// closing updateActions call needs every action and m_subfolders to exist already.
TagWindow::TagWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_model(new SongTableModel(this))
    , m_proxy(new SongFilterProxy(this))
    , m_loader(new SongLoader(this))
{
    setWindowTitle(tr("Brevio Tags"));
    setWindowIcon(appIcon());
    setAcceptDrops(true);
    // The table shows the proxy, not the model, so view rows differ from model rows once a sort or
    // filter applies.
    m_proxy->setSourceModel(m_model);

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    auto *layout = new QVBoxLayout(central);
    auto *filters = new QHBoxLayout;
    auto *filterLabel = new QLabel(tr("&Find:"), central);
    m_filter = new QLineEdit(central);
    m_filter->setObjectName(QStringLiteral("filter"));
    m_filter->setPlaceholderText(tr("Text in any column"));
    m_filter->setClearButtonEnabled(true);
    filterLabel->setBuddy(m_filter);
    auto *kindLabel = new QLabel(tr("&Kind:"), central);
    m_kind = new QComboBox(central);
    m_kind->setObjectName(QStringLiteral("kind"));
    // Empty data here means no kind filter; each other entry carries its own text, which goes to
    // setKind.
    m_kind->addItem(tr("All kinds"), QString());
    for (const char *kind : {"PQ3", "PQ4", "PQ5", "MID", "KAR", "MP3"})
        m_kind->addItem(QLatin1String(kind), QLatin1String(kind));
    kindLabel->setBuddy(m_kind);
    auto *stateLabel = new QLabel(tr("S&tate:"), central);
    m_state = new QComboBox(central);
    m_state->setObjectName(QStringLiteral("state"));
    // This first entry sends -1 to setState; the others carry SongRow's state values as ints.
    m_state->addItem(tr("All states"), -1);
    m_state->addItem(tr("Sound"), int(SongRow::Sound));
    m_state->addItem(tr("Damaged"), int(SongRow::Damaged));
    m_state->addItem(tr("Unreadable"), int(SongRow::Unreadable));
    stateLabel->setBuddy(m_state);
    // Read only when a load or a rename starts, so ticking it changes nothing until the next open
    // or reload.
    m_subfolders = new QCheckBox(tr("Include s&ubfolders"), central);
    m_subfolders->setObjectName(QStringLiteral("subfolders"));
    filters->addWidget(filterLabel);
    filters->addWidget(m_filter, 1);
    filters->addWidget(kindLabel);
    filters->addWidget(m_kind);
    filters->addWidget(stateLabel);
    filters->addWidget(m_state);
    filters->addWidget(m_subfolders);
    layout->addLayout(filters);

    m_table = new QTableView(central);
    m_table->setObjectName(QStringLiteral("songs"));
    m_table->setModel(m_proxy);
    m_table->setSortingEnabled(true);
    // With sorting enabled on the view, the proxy does the sorting; the model keeps its own order.
    m_table->sortByColumn(SongTableModel::FileColumn, Qt::AscendingOrder);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Any typed key starts editing the current cell, so a tag can be typed over without a double
    // click.
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                             | QAbstractItemView::AnyKeyPressed);
    // Tab leaves the table instead of stepping from cell to cell, so the keyboard moves between
    // the filters and the table.
    m_table->setTabKeyNavigation(false);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Column widths are counted in widths of the letter M, so they scale with the table's font.
    const int em = m_table->fontMetrics().horizontalAdvance(QLatin1Char('M'));
    // One entry per column in SongTableModel order; the loop below reads widths[column] for every
    // column up to ColumnCount.
    const int widths[] = {18, 5, 14, 12, 12, 8, 5, 5, 6, 12};
    // Wide enough for the column's title in the language shown, sort mark included.
    QHeaderView *header = m_table->horizontalHeader();
    // Room around a header title: the margin on both sides, the sort arrow, and one extra em.
    const int headerExtra = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin)
        + header->style()->pixelMetric(QStyle::PM_HeaderMarkSize) + em;
    for (int column = 0; column < SongTableModel::ColumnCount; ++column) {
        const QString title = m_model->headerData(column, Qt::Horizontal).toString();
        // With a 9-pixel em, the first column gets at least 18 × 9 = 162 pixels, or more when its
        // title plus headerExtra is wider.
        m_table->setColumnWidth(column,
                                qMax(widths[column] * em, header->fontMetrics().horizontalAdvance(title) + headerExtra));
    }
    layout->addWidget(m_table, 1);
    setCentralWidget(central);

    m_status = new QLabel(central);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setTextFormat(Qt::PlainText);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setMaximumWidth(240);
    m_progress->hide();
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->hide();
    // The status text stretches; the progress bar and Cancel sit at the right, hidden until
    // openPath shows both or save shows the bar.
    statusBar()->addWidget(m_status, 1);
    statusBar()->addPermanentWidget(m_progress);
    statusBar()->addPermanentWidget(m_cancel);

    buildActions();

    connect(m_filter, &QLineEdit::textChanged, m_proxy, &SongFilterProxy::setText);
    connect(m_kind, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { m_proxy->setKind(m_kind->currentData().toString()); });
    connect(m_state, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { m_proxy->setState(m_state->currentData().toInt()); });
    connect(m_cancel, &QPushButton::clicked, this, &TagWindow::cancelLoading);
    connect(m_model, &SongTableModel::changedCountChanged, this, &TagWindow::updateActions);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TagWindow::updateActions);
    // Once the loader knows the total, the busy bar set by openPath becomes a counted one; qMax
    // keeps the range at 0..1 for zero songs, because 0..0 would turn it back into a busy bar.
    connect(m_loader, &SongLoader::listed, this, [this](int total) {
        m_progress->setRange(0, qMax(total, 1));
        m_progress->setValue(0);
    });
    // Loaded rows go straight into the model, so the table fills while the load runs.
    connect(m_loader, &SongLoader::batch, m_model, &SongTableModel::append);
    connect(m_loader, &SongLoader::progress, this, [this](int done, int total) {
        m_progress->setValue(done);
        m_status->setText(tr("Reading songs: %1 of %2").arg(done).arg(total));
    });
    connect(m_loader, &SongLoader::finished, this, &TagWindow::loadFinished);

    m_status->setText(tr("Open a folder of songs (Ctrl+O) or drop one here."));
    resize(1100, 640);
    updateActions();
}

TagWindow::~TagWindow() = default;

// Collects one file per size from the resources, so each place the icon appears can use the
// nearest size.
QIcon TagWindow::appIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1/brevio-tags.png").arg(size), QSize(size, size));
    return icon;
}

// Each action is made through make, which names it, gives it a window-wide shortcut, connects it
// and adds it to the window. Its shortcut therefore works even where no menu or tool bar holds it.
// The menus, the tool bar and the tool tips are filled afterwards.
void TagWindow::buildActions()
{
    // slot may be a member pointer or a lambda, since connect takes either.
    const auto make = [this](const QString &text, const QKeySequence &keys, const char *name, auto slot) {
        auto *action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
        return action;
    };
    m_openAction = make(tr("&Open Folder..."), QKeySequence::Open, "openAction", &TagWindow::chooseFolder);
    m_reloadAction = make(tr("&Reload"), QKeySequence(Qt::Key_F5), "reloadAction", &TagWindow::reload);
    m_saveAction = make(tr("&Save"), QKeySequence::Save, "saveAction", [this] { save(); });
    m_undoSaveAction = make(tr("&Undo Last Save"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), "undoSaveAction",
                            [this] { undoLastSave(); });
    // Escape is window-wide, but updateActions keeps this action disabled unless a load runs, and
    // a disabled action's shortcut does not fire.
    m_cancelAction = make(tr("&Cancel Loading"), QKeySequence(Qt::Key_Escape), "cancelAction",
                          &TagWindow::cancelLoading);
    auto *quit = make(tr("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), "quitAction", &TagWindow::close);
    m_setFieldAction = make(tr("Set &Field on Selection..."), QKeySequence(Qt::CTRL | Qt::Key_E), "setFieldAction",
                            &TagWindow::setFieldDialog);
    m_fromNamesAction = make(tr("&Tags from File Names..."), QKeySequence(Qt::CTRL | Qt::Key_T), "fromNamesAction",
                             &TagWindow::tagsFromFileNames);
    auto *find = make(tr("F&ind"), QKeySequence::Find, "findAction", [this] {
        m_filter->setFocus();
        m_filter->selectAll();
    });
    auto *toTable = make(tr("Go to the &Table"), QKeySequence(Qt::CTRL | Qt::Key_L), "tableAction",
                         [this] { m_table->setFocus(); });
    m_renameAction = make(tr("&Rename Songs..."), QKeySequence(Qt::CTRL | Qt::Key_R), "renameAction",
                          &TagWindow::renameFolder);

    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->addAction(m_openAction);
    file->addAction(m_reloadAction);
    file->addAction(m_cancelAction);
    file->addSeparator();
    file->addAction(m_saveAction);
    file->addAction(m_undoSaveAction);
    file->addSeparator();
    file->addAction(quit);
    QMenu *edit = menuBar()->addMenu(tr("&Edit"));
    edit->addAction(m_setFieldAction);
    edit->addAction(m_fromNamesAction);
    edit->addSeparator();
    edit->addAction(find);
    edit->addAction(toTable);
    QMenu *tools = menuBar()->addMenu(tr("&Tools"));
    tools->addAction(m_renameAction);

    QToolBar *bar = addToolBar(tr("Actions"));
    bar->setObjectName(QStringLiteral("actions"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (QAction *action : {m_openAction, m_saveAction, m_undoSaveAction, m_setFieldAction, m_fromNamesAction,
                            m_renameAction})
        bar->addAction(action);
    // Every shortcut in the tool tips too.
    for (QAction *action : findChildren<QAction *>()) {
        // For example, "&Open Folder..." with Ctrl+O gets the tool tip "Open Folder (Ctrl+O)":
        // ampersands and the dots are removed and the shortcut is added.
        if (!action->shortcut().isEmpty())
            action->setToolTip(action->text().remove(QLatin1Char('&')).remove(QStringLiteral("...")) + QStringLiteral(" (")
                               + action->shortcut().toString(QKeySequence::NativeText) + QLatin1Char(')'));
    }
}

// Recomputes the enabled state of each action, the window title and, when idle, the status line.
// It uses m_saving, the loader's state, the model's counts and m_path, so call it after any of
// them changes. Open stays enabled during a load, because openPath cancels the running load first;
// field edits stay enabled too, as they only touch the model.
void TagWindow::updateActions()
{
    const bool loading = isLoading();
    const bool busy = loading || m_saving;
    const bool hasSongs = m_model->count() > 0;
    m_openAction->setEnabled(!m_saving);
    m_reloadAction->setEnabled(!busy && !m_path.isEmpty());
    m_cancelAction->setEnabled(loading);
    m_saveAction->setEnabled(!busy && m_model->changedCount() > 0);
    m_undoSaveAction->setEnabled(!busy && !m_undoId.isEmpty());
    m_setFieldAction->setEnabled(!m_saving && hasSongs);
    m_fromNamesAction->setEnabled(!m_saving && hasSongs);
    m_renameAction->setEnabled(!busy && Names::isFolder(m_path));
    m_subfolders->setEnabled(!busy);
    // The title is built from the opened path's last part, passed through Names::shown; a star
    // goes in front when any song has unsaved changes.
    QString title = m_path.isEmpty() ? tr("Brevio Tags")
                                     : tr("%1 - Brevio Tags").arg(Names::shown(QFileInfo(m_path).fileName()));
    if (m_model->changedCount() > 0)
        title.prepend(QLatin1Char('*'));
    setWindowTitle(title);
    // Only when idle, so progress text from a load or save is not overwritten.
    if (!busy && !m_path.isEmpty())
        m_status->setText(tr("%n song(s)", nullptr, m_model->count())
                          + (m_model->changedCount() > 0 ? tr(", %n changed", nullptr, m_model->changedCount())
                                                          : QString()));
}

bool TagWindow::isLoading() const
{
    return m_loader->isRunning();
}

// The dialog starts at the current path; cancelling it gives an empty string and nothing opens.
void TagWindow::chooseFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Choose a Folder of Songs"), m_path,
                                                             QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        openPath(folder);
}

// True means the caller may drop the edits: there are none, the user chose Discard, or Save
// returned true. Cancel gives false, and so does a save that is refused or has any failure.
bool TagWindow::askToKeepEdits()
{
    if (m_model->changedCount() == 0)
        return true;
    QMessageBox box(QMessageBox::Question, tr("Unsaved Changes"),
                    tr("%n song(s) have changes that are not saved. Save them first?", nullptr,
                       m_model->changedCount()),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Save);
    const int answer = box.exec();
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer == QMessageBox::Save)
        return save();
    return true;
}

// Refused during a save. Otherwise it checks that the path exists, asks about unsaved edits,
// cancels any running load and clears the model, and only then starts loading the new path.
void TagWindow::openPath(const QString &path)
{
    if (m_saving || path.isEmpty())
        return;
    if (!Names::exists(path)) {
        QMessageBox box(QMessageBox::Warning, tr("Brevio Tags"),
                        tr("There is nothing at\n%1").arg(Names::shownName(path)), QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    if (!askToKeepEdits())
        return;
    m_loader->cancel();
    m_model->clear();
    // Stored as an absolute path, so reload, the journal lookup and undo all use the same key.
    m_path = Names::absolutePath(path);
    // The undo offered is whatever TagJournal::latest finds for this path, not only a save made in
    // this window.
    m_undoId = TagJournal::latest(m_path);
    // A 0..0 range shows a busy bar until the loader reports its total.
    m_progress->setRange(0, 0);
    m_progress->show();
    m_cancel->show();
    m_status->setText(tr("Listing songs..."));
    m_loader->start(m_path, m_subfolders->isChecked());
    updateActions();
}

// Goes through openPath, so unsaved edits are asked about again and the subfolders box is read
// again.
void TagWindow::reload()
{
    if (!m_path.isEmpty())
        openPath(m_path);
}

// The outcome arrives later through the loader's finished signal, with cancelled set.
void TagWindow::cancelLoading()
{
    m_loader->cancel();
}

// updateActions may write the song count into the status line; a cancelled or empty load then
// replaces that text with its own.
void TagWindow::loadFinished(bool cancelled, const QStringList &unreadable)
{
    m_progress->hide();
    m_cancel->hide();
    updateActions();
    if (cancelled)
        m_status->setText(tr("Loading cancelled: %n song(s) read", nullptr, m_model->count()));
    else if (m_model->count() == 0 && unreadable.isEmpty())
        m_status->setText(tr("No songs here."));
    if (!unreadable.isEmpty()) {
        // Kept in m_failures, so lastFailures reports the unreadable folders until the next save
        // or undo clears them.
        m_failures = unreadable;
        showFailures(tr("%n folder(s) could not be read:", nullptr, int(unreadable.size())));
    }
}

// Maps each selected view row to its model row and sorts the result ascending, so callers get
// model order whatever the view's sort is; with no selection the list is empty.
QVector<int> TagWindow::selectedRows() const
{
    QVector<int> rows;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        rows.append(m_proxy->mapToSource(index).row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

int TagWindow::setFieldOnSelection(TagField::Field field, const QString &value)
{
    return m_model->setField(selectedRows(), field, value);
}

void TagWindow::setFieldDialog()
{
    QVector<int> rows = selectedRows();
    if (rows.isEmpty()) {
        m_status->setText(tr("Select the songs to change first."));
        return;
    }
    SetFieldDialog dialog(int(rows.size()), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const int changed = m_model->setField(rows, dialog.field(), dialog.value());
    m_status->setText(tr("%n song(s) changed", nullptr, changed));
}

// With one row or none selected, every row the filter lets through is used, in view order; two or
// more selected rows are used on their own.
void TagWindow::tagsFromFileNames()
{
    QVector<int> rows = selectedRows();
    if (rows.size() <= 1) {
        // No choice made: every song shown.
        rows.clear();
        for (int row = 0; row < m_proxy->rowCount(); ++row)
            rows.append(m_proxy->mapToSource(m_proxy->index(row, 0)).row());
    }
    PatternDialog dialog(m_model, rows, this);
    dialog.exec();
}

// Only for a folder and only while idle. Renaming is refused while any song has unsaved changes;
// after the dialog, the table is reloaded if any name changed.
void TagWindow::renameFolder()
{
    if (!Names::isFolder(m_path) || isLoading() || m_saving)
        return;
    if (m_model->changedCount() > 0) {
        QMessageBox box(QMessageBox::Information, tr("Rename Songs"),
                        tr("Save or reload the changed songs before renaming them."), QMessageBox::Ok, this);
        box.exec();
        return;
    }
    RenameDialog dialog(m_path, m_subfolders->isChecked(), this);
    dialog.exec();
    if (dialog.changedNames())
        reload();
}

// Rereads the song from disk by its path and name. With keepEdits and an editable result, each
// field the old row had changed is copied onto the fresh read before previewStored runs. This
// keeps unsaved edits on top of tags that undo has just written back. old refers into the model,
// so replace must come last.
void TagWindow::refreshRow(int row, bool keepEdits)
{
    const SongRow &old = m_model->row(row);
    SongRow fresh = readSongRow(old.path, old.name);
    if (keepEdits && fresh.editable()) {
        for (int field = 0; field < TagField::Count; ++field) {
            const auto f = TagField::Field(field);
            if (old.changed(f))
                TagField::setValue(fresh.edited, f, TagField::value(old.edited, f));
        }
        previewStored(fresh);
    }
    m_model->replace(row, fresh);
}

// True only when nothing failed, including when there is nothing to save; false when a save or
// load is already running.
bool TagWindow::save()
{
    if (m_saving || isLoading())
        return false;
    const QVector<int> rows = m_model->changedRows();
    m_failures.clear();
    if (rows.isEmpty()) {
        m_status->setText(tr("Nothing to save."));
        return true;
    }
    // The tags before the save go to disk before any song changes.
    TagJournal journal;
    journal.scope = m_path;
    // Entry i matches rows[i], and each entry keeps every field as loaded, in TagField order, for
    // undo to write back.
    for (int row : rows) {
        TagJournal::Entry entry;
        entry.path = m_model->row(row).path;
        for (int field = 0; field < TagField::Count; ++field)
            entry.before.append(TagField::value(m_model->row(row).loaded, TagField::Field(field)));
        journal.entries.push_back(entry);
    }
    QString error;
    // If the journal cannot be written, no song is touched, so every song can still be undone.
    if (!journal.write(&error)) {
        m_failures.append(Names::shown(error));
        showFailures(tr("Nothing was saved: the record of the save, needed to undo it, could not be written."));
        return false;
    }

    // Set before updateActions, so every busy-gated action is disabled for the whole loop.
    m_saving = true;
    updateActions();
    m_progress->setRange(0, int(rows.size()));
    m_progress->setValue(0);
    m_progress->show();
    QElapsedTimer sinceRepaint;
    sinceRepaint.start();
    int saved = 0;
    // Each row is saved on its own. A failed row keeps its edits in the model, so a later save
    // tries it again.
    for (int i = 0; i < rows.size(); ++i) {
        const int row = rows.at(i);
        const TagSaver::Outcome outcome = TagSaver::save(m_model->row(row));
        if (outcome.saved) {
            journal.entries[size_t(i)].after = outcome.after;
            // A failed note of this save is only logged; the journal is written again in full
            // after the loop.
            if (!journal.recordSaved(i, outcome.after))
                qCDebug(lcTags) << "cannot note the save of" << m_model->row(row).path;
            // The saved row is reread from disk without its edits, since those are now stored.
            refreshRow(row, false);
            ++saved;
        } else {
            m_failures.append(Names::shown(m_model->row(row).name) + QStringLiteral(": ") + Names::shown(outcome.reason));
        }
        // Progress and events are handled only once at least kRepaintIntervalMs have passed. User
        // input is held back, so no click or key reaches the window during the save.
        if (sinceRepaint.elapsed() >= kRepaintIntervalMs) {
            m_progress->setValue(i + 1);
            m_status->setText(tr("Saving: %1 of %2").arg(i + 1).arg(rows.size()));
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            sinceRepaint.restart();
        }
    }
    m_progress->hide();
    m_saving = false;

    // With nothing saved the journal is removed. Otherwise it is rewritten with each song's after
    // state. If that write fails, the undo offer is dropped rather than kept pointing at an
    // incomplete record.
    if (saved == 0) {
        journal.remove();
    } else if (!journal.write(&error)) {
        m_failures.append(tr("the record of the save: %1; this save cannot be undone").arg(Names::shown(error)));
        m_undoId.clear();
    } else {
        m_undoId = journal.id;
    }
    updateActions();
    if (!m_failures.isEmpty()) {
        // With 10 changed rows and 7 saved, this reads "7 of 10 song(s) saved; ...", followed by
        // the three failures.
        showFailures(tr("%1 of %n song(s) saved; these were not, and keep their changes:", nullptr, int(rows.size()))
                         .arg(saved));
        return false;
    }
    m_status->setText(tr("%n song(s) saved.", nullptr, saved));
    return true;
}

bool TagWindow::undoLastSave()
{
    if (m_saving || isLoading() || m_undoId.isEmpty())
        return false;
    m_failures.clear();
    TagJournal journal;
    QString error;
    // A journal that cannot be loaded also loses the undo offer, so the action is not offered
    // again.
    if (!TagJournal::load(m_undoId, &journal, &error)) {
        m_failures.append(Names::shown(error));
        m_undoId.clear();
        updateActions();
        showFailures(tr("The last save cannot be undone:"));
        return false;
    }
    // The trailing slash keeps names relative and exact: with m_path "/music/rock",
    // "/music/rock/a.pq4" shows as "a.pq4", while a path outside the folder keeps its full form.
    const QString root = m_path.endsWith(QLatin1Char('/')) ? m_path : m_path + QLatin1Char('/');
    int restored = 0;
    for (TagJournal::Entry &entry : journal.entries) {
        // Skips entries the save never stored and entries already marked restored, so no song gets
        // its old tags written twice.
        if (!entry.after.exists || entry.restored)
            continue;
        const TagSaver::Outcome outcome = TagSaver::restore(entry.path, entry.after, entry.before);
        const QString name = entry.path.startsWith(root) ? entry.path.mid(root.size()) : entry.path;
        if (!outcome.saved) {
            m_failures.append(Names::shown(name) + QStringLiteral(": ") + Names::shown(outcome.reason));
            continue;
        }
        entry.restored = true;
        ++restored;
        // Only rows the model still holds are refreshed, and keepEdits keeps edits made since the
        // save.
        const int row = m_model->rowOfPath(entry.path);
        if (row >= 0)
            refreshRow(row, true);
    }
    // The journal is marked undone even when some songs failed; a failure to write that mark is
    // listed with the others.
    journal.undone = true;
    if (!journal.write(&error))
        m_failures.append(tr("the record of the save: %1").arg(Names::shown(error)));
    // The next undo offered is whatever TagJournal::latest now gives for this path.
    m_undoId = TagJournal::latest(m_path);
    updateActions();
    if (!m_failures.isEmpty()) {
        showFailures(tr("%n song(s) got their tags back; these were left as they are:", nullptr, restored));
        return false;
    }
    m_status->setText(tr("%n song(s) got their tags back.", nullptr, restored));
    return true;
}

// The status line gets the summary. The box lists the first kFailuresListed failures plus a count
// of the rest, so 20 failures show 15 lines and "... and 5 more.". Plain text keeps names
// containing < or & as they are.
void TagWindow::showFailures(const QString &summary)
{
    m_status->setText(summary);
    QStringList shown = m_failures.mid(0, kFailuresListed);
    if (m_failures.size() > kFailuresListed)
        shown.append(tr("... and %n more.", nullptr, int(m_failures.size()) - kFailuresListed));
    QMessageBox box(QMessageBox::Warning, tr("Brevio Tags"), summary + QLatin1Char('\n') + shown.join(QLatin1Char('\n')),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.setDetailedText(m_failures.join(QLatin1Char('\n')));
    box.exec();
}

void TagWindow::closeEvent(QCloseEvent *event)
{
    // Closing is refused during a save, or when the unsaved-edits question is cancelled or its
    // save fails.
    if (m_saving || !askToKeepEdits()) {
        event->ignore();
        return;
    }
    // Any running load is cancelled before the window is allowed to close.
    m_loader->cancel();
    event->accept();
}

void TagWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // A drag is offered only for a single local path and never during a save.
    if (!m_saving && !droppedPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TagWindow::dropEvent(QDropEvent *event)
{
    const QString path = droppedPath(event->mimeData());
    // Checked again at drop time, since a save may have started after the drag entered.
    if (m_saving || path.isEmpty())
        return;
    event->acceptProposedAction();
    openPath(path);
}
