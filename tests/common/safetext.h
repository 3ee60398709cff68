#ifndef BREVIO_TESTS_SAFETEXT_H
#define BREVIO_TESTS_SAFETEXT_H

#include <QByteArray>
#include <QString>

// What a terminal would act on, or what would make a text display as
// another: controls (newlines between lines aside), DEL, C1 controls,
// direction controls and line separators.
namespace SafeText {

inline bool isUnsafe(uint u)
{
    return (u < 0x20 && u != '\n') || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x061C || u == 0x200E
        || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x2028 || u == 0x2029;
}

// Empty when text is safe to show; else what is wrong and where.
inline QString problemIn(const QString &text)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate() || isUnsafe(c.unicode()))
            return QStringLiteral("U+%1 at %2 in: %3")
                .arg(c.unicode(), 4, 16, QLatin1Char('0'))
                .arg(i)
                .arg(QString::fromLatin1(text.toUtf8().toHex(' ')));
    }
    return QString();
}

// The same for bytes written to a terminal, which must be UTF-8 as well.
inline QString problemIn(const QByteArray &bytes)
{
    int i = 0;
    while (i < bytes.size()) {
        const uchar lead = uchar(bytes.at(i));
        int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || i + length > bytes.size())
            return QStringLiteral("a byte 0x%1 that is not UTF-8 at %2").arg(lead, 2, 16, QLatin1Char('0')).arg(i);
        uint u = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const uchar next = uchar(bytes.at(i + k));
            if ((next & 0xC0) != 0x80)
                return QStringLiteral("a byte 0x%1 that is not UTF-8 at %2").arg(next, 2, 16, QLatin1Char('0')).arg(i + k);
            u = (u << 6) | (next & 0x3F);
        }
        if (isUnsafe(u) || (u >= 0xD800 && u <= 0xDFFF))
            return QStringLiteral("U+%1 at byte %2 in: %3")
                .arg(u, 4, 16, QLatin1Char('0'))
                .arg(i)
                .arg(QString::fromLatin1(bytes.mid(qMax(0, i - 40), 80).toHex(' ')));
        i += length;
    }
    return QString();
}

} // namespace SafeText

#endif
