/*
 * Drives a fresh rename engine over one folder. Preview runs it as a dry run and fills the plan
 * table, Rename runs it for real, and Undo replays its journal to give songs their old names back.
 * Rename is enabled only after a preview that would move a file. A real run disables Preview and
 * Rename until an undo succeeds, and m_journal ties the Undo button to the last real run.
 */
#include "renamedialog.h"

#include "names.h"
#include "renameengine.h"
#include "settle.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

RenameDialog::RenameDialog(const QString &folder, bool recursive, QWidget *parent)
    : QDialog(parent)
    , m_folder(folder)
    , m_recursive(recursive)
{
    setWindowTitle(tr("Rename Songs"));
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(tr("Give the PQ3, PQ4 and PQ5 songs of %1 the names their tags hold.")
                                 .arg(Names::shownName(folder)),
                             this);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto *layouts = new QHBoxLayout;
    m_authorTitle = new QRadioButton(tr("&Author - Title"), this);
    m_titleAuthor = new QRadioButton(tr("T&itle - Author"), this);
    m_titleOnly = new QRadioButton(tr("Title &only"), this);
    m_authorTitle->setChecked(true);
    for (QRadioButton *choice : {m_authorTitle, m_titleAuthor, m_titleOnly}) {
        layouts->addWidget(choice);
        // Another layout needs another plan.
        connect(choice, &QRadioButton::toggled, this, [this](bool on) {
            if (on && m_journal.isEmpty())
                m_perform->setEnabled(false);
        });
    }
    layouts->addStretch();
    layout->addLayout(layouts);
    m_plan = new QTableWidget(0, 3, this);
    m_plan->setObjectName(QStringLiteral("plan"));
    m_plan->setHorizontalHeaderLabels({tr("Name now"), tr("New name"), tr("Note")});
    m_plan->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_plan->verticalHeader()->hide();
    m_plan->horizontalHeader()->setStretchLastSection(true);
    m_plan->setColumnWidth(0, 260);
    m_plan->setColumnWidth(1, 260);
    layout->addWidget(m_plan, 1);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_preview = buttons->addButton(tr("&Preview"), QDialogButtonBox::ActionRole);
    m_perform = buttons->addButton(tr("&Rename"), QDialogButtonBox::ActionRole);
    m_undo = buttons->addButton(tr("&Undo"), QDialogButtonBox::ActionRole);
    m_preview->setObjectName(QStringLiteral("previewButton"));
    m_perform->setObjectName(QStringLiteral("renameButton"));
    m_undo->setObjectName(QStringLiteral("undoButton"));
    m_perform->setEnabled(false);
    m_undo->setEnabled(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_preview, &QPushButton::clicked, this, &RenameDialog::previewPlan);
    connect(m_perform, &QPushButton::clicked, this, &RenameDialog::perform);
    connect(m_undo, &QPushButton::clicked, this, &RenameDialog::undo);
    resize(820, 460);
    // Focus goes to Preview, since a plan has to be shown before Rename can be pressed.
    m_preview->setFocus();
}

void RenameDialog::previewPlan()
{
    run(true);
}

void RenameDialog::perform()
{
    run(false);
}

void RenameDialog::run(bool dryRun)
{
    // Each run uses its own engine, so a real run does not reuse the preview's outcomes.
    RenameEngine engine;
    engine.setDryRun(dryRun);
    m_plan->setRowCount(0);
    // The plan table is emptied first, so a folder with no song leaves it empty, with only the
    // note shown.
    if (!engine.chooseFolder(m_folder, m_recursive)) {
        m_summary->setText(tr("No PQ3, PQ4 or PQ5 song here."));
        return;
    }
    // The checked radio button picks the layout; Author - Title is used when neither of the other
    // two is checked.
    const RenameEngine::Layout layout = m_titleAuthor->isChecked() ? RenameEngine::TitleAuthor
        : m_titleOnly->isChecked()                                 ? RenameEngine::TitleOnly
                                                                   : RenameEngine::AuthorTitle;
    engine.run(layout);
    // The outcomes list every file the engine looked at, moved or not, so their count minus the
    // moving ones gives the files that keep their names.
    const QVector<RenameEngine::FileOutcome> outcomes = engine.outcomes();
    const QString root = engine.lastFolder();
    int moving = 0;
    int failed = 0;
    m_plan->setRowCount(int(outcomes.size()));
    for (int i = 0; i < outcomes.size(); ++i) {
        const RenameEngine::FileOutcome &file = outcomes.at(i);
        // Each path is shown relative to the engine's folder: with root "/music" and folder
        // "/music/live", where becomes "live" and the prefix "live/"; a file in the root itself
        // gets no prefix.
        QString where = file.folder.startsWith(root) ? file.folder.mid(root.size()) : file.folder;
        while (where.startsWith(QLatin1Char('/')))
            where.remove(0, 1);
        const QString prefix = where.isEmpty() ? QString() : where + QLatin1Char('/');
        m_plan->setItem(i, 0, new QTableWidgetItem(Names::shown(prefix + file.original)));
        // The new name stays blank for a file that keeps its name.
        m_plan->setItem(i, 1, new QTableWidgetItem(file.moved() ? Names::shown(prefix + file.final) : QString()));
        m_plan->setItem(i, 2, new QTableWidgetItem(reasonText(file.reason, file.error)));
        moving += file.moved() ? 1 : 0;
        failed += file.reason != Rename::Reason::None ? 1 : 0;
    }
    // The table is filled before this check, so the outcomes stay visible beside the error.
    if (!engine.runError().isEmpty()) {
        m_summary->setText(tr("The rename did not run: %1").arg(Names::shown(engine.runError())));
        return;
    }
    // Only the counts are shown, and Rename is offered when at least one file would move: 7
    // outcomes with 4 moving read "4 songs would get a new name; 3 would keep theirs."
    if (dryRun) {
        m_summary->setText(tr("%n song(s) would get a new name; %1 would keep theirs.", nullptr, moving)
                               .arg(outcomes.size() - moving));
        m_perform->setEnabled(moving > 0);
        return;
    }
    // Once true, m_changed stays true, because a later undo also changes names and the table must
    // be read again either way.
    m_changed = m_changed || engine.renamedCount() > 0;
    m_journal = engine.journalId();
    m_summary->setText(tr("%n song(s) renamed; %1 kept their names.", nullptr, engine.renamedCount())
                           .arg(outcomes.size() - engine.renamedCount()));
    m_perform->setEnabled(false);
    m_preview->setEnabled(false);
    // Undo needs both a journal and at least one renamed file.
    m_undo->setEnabled(!m_journal.isEmpty() && engine.renamedCount() > 0);
    Q_UNUSED(failed)
}

void RenameDialog::undo()
{
    Rename::SettleReport outcome;
    QString error;
    // Undo stays off while undoRun runs and is turned back on after a failure, so the undo can be
    // tried again.
    m_undo->setEnabled(false);
    if (!Rename::undoRun(m_journal, false, &outcome, &error)) {
        m_summary->setText(tr("The rename could not be undone: %1").arg(Names::shown(error)));
        m_undo->setEnabled(true);
        return;
    }
    QStringList left;
    // Each file that kept its new name is listed as "name now: reason".
    for (const Rename::SettledFile &file : std::as_const(outcome.problems))
        left.append(Names::shown(file.now) + QStringLiteral(": ") + reasonText(file.reason, file.error));
    m_summary->setText(left.isEmpty() ? tr("The songs have their old names again.")
                                      : tr("%n song(s) kept the new name: ", nullptr, int(left.size()))
                               + left.join(QStringLiteral("; ")));
    m_plan->setRowCount(0);
    m_preview->setEnabled(true);
    // Preview is offered again, and Undo stays on only while some files still carry their new
    // names.
    m_undo->setEnabled(!left.isEmpty());
}

QString RenameDialog::reasonText(Rename::Reason reason, int error)
{
    using Rename::Reason;
    QString text;
    switch (reason) {
    // None gives an empty note, without the system error even when error is nonzero.
    case Reason::None:
        return QString();
    case Reason::NotRegular:
        text = tr("not a regular file");
        break;
    case Reason::CannotRead:
        text = tr("cannot be read");
        break;
    case Reason::NotContainer:
        text = tr("not a PQ3, PQ4 or PQ5 song");
        break;
    case Reason::NoTitle:
        text = tr("no title in its header: the name stays");
        break;
    case Reason::ExtensionTooLong:
        text = tr("extension too long: the name stays");
        break;
    case Reason::CannotRename:
        text = tr("cannot be renamed");
        break;
    case Reason::NameTaken:
        text = tr("another program took the name meanwhile");
        break;
    case Reason::NoTemporaryName:
        text = tr("no free temporary name");
        break;
    case Reason::NotInRun:
        text = tr("not part of the rename");
        break;
    case Reason::JournalFailed:
        text = tr("the record of the rename could not be written");
        break;
    case Reason::RunStopped:
        text = tr("not renamed: the rename stopped before moving files");
        break;
    case Reason::Changed:
        text = tr("changed since the rename: left as it is");
        break;
    case Reason::Replaced:
        text = tr("replaced by another file since the rename: left as it is");
        break;
    case Reason::Missing:
        text = tr("found under none of its names");
        break;
    case Reason::FolderUnreadable:
        text = tr("the folder cannot be read");
        break;
    case Reason::PathTooLong:
        text = tr("path too long");
        break;
    case Reason::WrongKind:
        text = tr("the content is not of the kind its extension names: left as it is");
        break;
    case Reason::DamagedTags:
        text = tr("the song's tags are damaged: the name stays");
        break;
    case Reason::CompanionBlocked:
        text = tr("a companion file cannot take its new name: the song and its companions keep theirs");
        break;
    }
    // Every other reason gets the system's text for a nonzero error number, in parentheses.
    if (error != 0)
        text += QStringLiteral(" (") + Names::shown(Names::systemError(error)) + QLatin1Char(')');
    return text;
}
