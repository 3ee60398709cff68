/*
 * Turns a pattern of literal text and %field% placeholders into an anchored regular expression and
 * matches file base names against it, handing back each field's trimmed value. The constructor
 * records the first problem in m_error and stops; match gives false whenever isValid() does.
 */
#include "filenamepattern.h"

#include <QCoreApplication>
#include <QFileInfo>

// Literal text is escaped and each field becomes a lazy group, Bpm a group of digits; a lone
// trailing % is taken literally. Field names compare in lower case, and a field may appear once.
FileNamePattern::FileNamePattern(const QString &pattern)
{
    QString expression = QStringLiteral("^");
    int at = 0;
    while (at < pattern.size()) {
        const int open = pattern.indexOf(QLatin1Char('%'), at);
        const int close = open < 0 ? -1 : pattern.indexOf(QLatin1Char('%'), open + 1);
        if (open < 0 || close < 0) {
            expression += QRegularExpression::escape(pattern.mid(at));
            break;
        }
        expression += QRegularExpression::escape(pattern.mid(at, open - at));
        const QString name = pattern.mid(open + 1, close - open - 1).toLower();
        int field = -1;
        // The whole list is scanned, so the last field whose pattern name matches wins.
        for (int f = 0; f < TagField::Count; ++f) {
            if (TagField::patternName(TagField::Field(f)) == name)
                field = f;
        }
        if (field < 0) {
            m_error = QCoreApplication::translate("FileNamePattern", "unknown field %%1%").arg(name);
            return;
        }
        if (m_fields.contains(TagField::Field(field))) {
            m_error = QCoreApplication::translate("FileNamePattern", "%%1% appears twice").arg(name);
            return;
        }
        m_fields.append(TagField::Field(field));
        expression += field == TagField::Bpm ? QStringLiteral("\\s*(\\d+)\\s*") : QStringLiteral("(.+?)");
        at = close + 1;
    }
    if (m_fields.isEmpty()) {
        m_error = QCoreApplication::translate("FileNamePattern", "the pattern names no field");
        return;
    }
    m_expression.setPattern(expression + QStringLiteral("$"));
}

// The extension is cut only when the dot is not the first character, so ".hidden" stays whole and
// "a.b.mp3" becomes "a.b". fields is cleared first; a capture empty after trimming fails the
// match, possibly after earlier fields were filled.
bool FileNamePattern::match(const QString &fileName, QMap<TagField::Field, QString> *fields) const
{
    if (!isValid())
        return false;
    QString name = QFileInfo(fileName).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    const QRegularExpressionMatch found = m_expression.match(name);
    if (!found.hasMatch())
        return false;
    fields->clear();
    for (int i = 0; i < m_fields.size(); ++i) {
        const QString value = found.captured(i + 1).trimmed();
        if (value.isEmpty())
            return false;
        fields->insert(m_fields.at(i), value);
    }
    return true;
}
