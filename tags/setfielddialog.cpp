/*
 * Asks for one tag field and one value for the selected songs. The combo box stores each field's
 * number as item data. For the tempo field, OK is enabled only while the text is a whole number of
 * zero or more.
 */
#include "setfielddialog.h"
#include "songtablemodel.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

SetFieldDialog::SetFieldDialog(int songs, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Set Field on Selection"));
    auto *layout = new QFormLayout(this);
    auto *intro = new QLabel(tr("Give one field the same value on %n selected song(s).", nullptr, songs), this);
    intro->setTextFormat(Qt::PlainText);
    layout->addRow(intro);
    m_field = new QComboBox(this);
    m_field->setObjectName(QStringLiteral("field"));
    for (int field = 0; field < TagField::Count; ++field)
        m_field->addItem(fieldName(TagField::Field(field)), field);
    m_value = new QLineEdit(this);
    m_value->setObjectName(QStringLiteral("value"));
    layout->addRow(tr("&Field:"), m_field);
    layout->addRow(tr("&Value:"), m_value);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A tempo is a whole number.
    const auto check = [this, buttons] {
        const bool number = field() == TagField::Bpm;
        bool ok = true;
        if (number)
            ok = m_value->text().trimmed().toInt(&ok) >= 0 && ok;
        buttons->button(QDialogButtonBox::Ok)->setEnabled(ok);
    };
    connect(m_field, QOverload<int>::of(&QComboBox::currentIndexChanged), this, check);
    connect(m_value, &QLineEdit::textChanged, this, check);
    m_field->setFocus();
}

TagField::Field SetFieldDialog::field() const
{
    return TagField::Field(m_field->currentData().toInt());
}

QString SetFieldDialog::value() const
{
    // A tempo comes back normalized, so " 0120 " becomes "120"; every other field keeps the text
    // exactly as typed, spaces included.
    return field() == TagField::Bpm ? QString::number(m_value->text().trimmed().toInt()) : m_value->text();
}

QString SetFieldDialog::fieldName(TagField::Field field)
{
    // Builds a temporary model only to read the header text of the field's column.
    return SongTableModel().headerData(SongTableModel::columnOf(field), Qt::Horizontal).toString();
}
