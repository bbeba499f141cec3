/*
 * Pure functions on text and lengths: one cuts finished text, one judges an edit before it
 * happens, and two trim the ends.
 */
#include "ui/TextEntryRules.h"

namespace inkora::TextEntryRules {

QString cutToLength(const QString& text, int maxLength)
{
    if (maxLength <= 0 || text.size() <= maxLength)
        return text;
    // With limit 3 and two letters followed by an emoji (4 units), a plain cut would split the
    // pair, so 2 units remain.
    qsizetype n = maxLength;
    // Keep a pair whole: drop its first half rather than end on it.
    if (text.at(n - 1).isHighSurrogate() && text.at(n).isLowSurrogate())
        --n;
    return text.left(n);
}

bool allowsEdit(qsizetype currentLength, qsizetype replacedLength, qsizetype replacementLength, int maxLength)
{
    if (maxLength <= 0)
        return true;
    // With limit 10, 8 units present and 2 replaced, 4 new ones fit (10) and 5 do not (11).
    return currentLength - replacedLength + replacementLength <= maxLength;
}

QString trimmedOfSpaceAndNewlines(const QString& text)
{
    return text.trimmed();
}

namespace {
// Separator_Space also covers the no-break space; line breaks fall outside it.
bool isSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}
} // namespace

QString trimmedOfSpace(const QString& text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isSpace(text.at(start)))
        ++start;
    while (end > start && isSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace inkora::TextEntryRules
