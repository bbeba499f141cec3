/*
 * Orders dotted version texts by splitting them at the dots and comparing the parts in turn, each
 * as a leading number and the text left after it. The first difference decides.
 */
#include "settings/VersionCompare.h"

#include <QStringList>

namespace inkora {

namespace {

struct VersionPart {
    quint64 number = 0;
    QString rest;
};

VersionPart parsePart(const QString& text)
{
    VersionPart p;
    const QString t = text.trimmed();
    int i = 0;
    // Only the digits 0 to 9 count: "4b2" gives number 4 and rest "b2".
    while (i < t.size() && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9')) {
        const quint64 digit = static_cast<quint64>(t[i].unicode() - '0');
        // Saturate rather than wrap on absurdly long digit runs.
        p.number = p.number > (UINT64_MAX - digit) / 10 ? UINT64_MAX : p.number * 10 + digit;
        ++i;
    }
    p.rest = t.mid(i);
    return p;
}

} // namespace

int compareVersions(const QString& a, const QString& b)
{
    const QStringList pa = a.trimmed().split(QLatin1Char('.'));
    const QStringList pb = b.trimmed().split(QLatin1Char('.'));
    const qsizetype n = std::max(pa.size(), pb.size());
    for (qsizetype i = 0; i < n; ++i) {
        // The shorter text is padded with empty parts, which parse as 0: "5" and "5.0.1" stay
        // equal until 0 meets 1.
        const VersionPart x = parsePart(i < pa.size() ? pa[i] : QString());
        const VersionPart y = parsePart(i < pb.size() ? pb[i] : QString());
        if (x.number != y.number)
            return x.number < y.number ? -1 : 1;
        // An empty rest sorts first, so "4.0" is older than "4.0b".
        const int r = QString::compare(x.rest, y.rest);
        if (r != 0)
            return r < 0 ? -1 : 1;
    }
    return 0;
}

bool isVersionOlder(const QString& a, const QString& b)
{
    if (a.trimmed().isEmpty())
        return false;
    return compareVersions(a, b) < 0;
}

} // namespace inkora
