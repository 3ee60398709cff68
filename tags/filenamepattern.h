#ifndef BREVIO_FILENAMEPATTERN_H
#define BREVIO_FILENAMEPATTERN_H

#include "songrow.h"

#include <QMap>
#include <QRegularExpression>
#include <QString>

// Tags from a file name: a pattern such as "%author% - %title%" names the
// fields (%title%, %author%, %artist%, %genre%, %key%, %bpm%) and the text
// between them. The name without its extension must match it whole.
class FileNamePattern
{
public:
    explicit FileNamePattern(const QString &pattern);

    // A pattern with no field, or an unknown %name%, is invalid.
    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    // The fields the name gives, or false when it does not match.
    bool match(const QString &fileName, QMap<TagField::Field, QString> *fields) const;

private:
    QRegularExpression m_expression;
    QVector<TagField::Field> m_fields;
    QString m_error;
};

#endif
