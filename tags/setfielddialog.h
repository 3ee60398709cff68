#ifndef BREVIO_SETFIELDDIALOG_H
#define BREVIO_SETFIELDDIALOG_H

#include "songrow.h"

#include <QDialog>

class QComboBox;
class QLineEdit;

// Asks for one field and the value to give it on every selected song.
class SetFieldDialog : public QDialog
{
    Q_OBJECT

public:
    SetFieldDialog(int songs, QWidget *parent = nullptr);

    TagField::Field field() const;
    QString value() const;

    // The field's name as the table's header shows it.
    static QString fieldName(TagField::Field field);

private:
    QComboBox *m_field = nullptr;
    QLineEdit *m_value = nullptr;
};

#endif
