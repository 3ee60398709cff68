/*
 * Previews and applies tags taken from file names. Each edit of the pattern text rebuilds the
 * preview table by matching the pattern against every chosen row, counting the matches and
 * enabling Apply only when there is at least one. Apply matches again and writes each found field
 * into the model as an edit.
 */
#include "patterndialog.h"

#include "filenamepattern.h"
#include "setfielddialog.h"
#include "songtablemodel.h"

#include "names.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

PatternDialog::PatternDialog(SongTableModel *model, const QVector<int> &rows, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_rows(rows)
{
    setWindowTitle(tr("Tags from File Names"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(tr("&Pattern (%title%, %author%, %artist%, %genre%, %key%, %bpm%):"), this);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    m_pattern = new QComboBox(this);
    m_pattern->setObjectName(QStringLiteral("pattern"));
    m_pattern->setEditable(true);
    m_pattern->setInsertPolicy(QComboBox::NoInsert);
    // The list offers common patterns; with NoInsert a typed pattern is used but never added to
    // it.
    m_pattern->addItems({QStringLiteral("%author% - %title%"), QStringLiteral("%title% - %author%"),
                         QStringLiteral("%title%"), QStringLiteral("%artist% - %title%")});
    label->setBuddy(m_pattern);
    layout->addWidget(m_pattern);
    m_preview = new QTableWidget(this);
    m_preview->setObjectName(QStringLiteral("preview"));
    m_preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_preview->verticalHeader()->hide();
    m_preview->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_preview, 1);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_summary->setTextFormat(Qt::PlainText);
    layout->addWidget(m_summary);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Apply | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttons);
    connect(m_buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, &PatternDialog::apply);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_pattern, &QComboBox::editTextChanged, this, &PatternDialog::preview);
    resize(760, 420);
    // Filled once here, since editTextChanged fires only on later edits.
    preview();
}

void PatternDialog::preview()
{
    const FileNamePattern pattern(m_pattern->currentText());
    // The whole table is rebuilt on every keystroke: column 0 holds the file name and field f goes
    // in column f + 1.
    m_preview->clear();
    m_preview->setRowCount(0);
    QStringList headers {tr("File")};
    for (int field = 0; field < TagField::Count; ++field)
        headers.append(SetFieldDialog::fieldName(TagField::Field(field)));
    m_preview->setColumnCount(int(headers.size()));
    m_preview->setHorizontalHeaderLabels(headers);
    m_matches = 0;
    // An invalid pattern leaves only the headers, shows the pattern's error and keeps Apply off,
    // with the count at zero.
    if (!pattern.isValid()) {
        m_summary->setText(tr("Invalid pattern: %1").arg(pattern.errorString()));
        m_buttons->button(QDialogButtonBox::Apply)->setEnabled(false);
        return;
    }
    m_preview->setRowCount(int(m_rows.size()));
    int line = 0;
    for (int row : std::as_const(m_rows)) {
        const SongRow &song = m_model->row(row);
        QMap<TagField::Field, QString> fields;
        // A song that is not editable is never matched, so the pattern cannot touch it.
        const bool matched = song.editable() && pattern.match(song.name, &fields);
        m_preview->setItem(line, 0, new QTableWidgetItem(Names::shown(song.name)));
        for (int field = 0; field < TagField::Count; ++field) {
            const auto f = TagField::Field(field);
            auto *item = new QTableWidgetItem(Names::shown(fields.value(f)));
            // What the pattern sets stands out from what stays.
            if (matched && fields.contains(f) && fields.value(f) != TagField::value(song.edited, f)) {
                QFont font = item->font();
                font.setBold(true);
                item->setFont(font);
            }
            m_preview->setItem(line, field + 1, item);
        }
        if (!matched)
            m_preview->setItem(line, 1, new QTableWidgetItem(song.editable() ? tr("(no match)") : tr("(no tags)")));
        m_matches += matched ? 1 : 0;
        ++line;
    }
    // %n is the number of chosen rows and %1 the number of matches, for example "matches 3 of 5
    // songs".
    m_summary->setText(tr("The pattern matches %1 of %n song(s).", nullptr, int(m_rows.size())).arg(m_matches));
    m_buttons->button(QDialogButtonBox::Apply)->setEnabled(m_matches > 0);
}

void PatternDialog::apply()
{
    const FileNamePattern pattern(m_pattern->currentText());
    // The pattern is built again from the current text, which is the text preview saw last, so the
    // same rows match. Each field goes in through its own setField call for that one row.
    for (int row : std::as_const(m_rows)) {
        QMap<TagField::Field, QString> fields;
        if (!m_model->row(row).editable() || !pattern.match(m_model->row(row).name, &fields))
            continue;
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            m_model->setField({row}, it.key(), it.value());
    }
    accept();
}
