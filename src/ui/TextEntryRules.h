#pragma once
// The length and trimming rules the text-entry screens share. Lengths count
// UTF-16 units, as the platform's strings do.
#include <QString>

namespace inkora::TextEntryRules {

// The text cut to at most maxLength units (no limit at 0 or less), never
// between the two halves of a surrogate pair.
QString cutToLength(const QString& text, int maxLength);
// Whether replacing `replacedLength` units with `replacement` keeps a text of
// `currentLength` within maxLength (always with no limit). The whole edit is
// refused otherwise: a paste is not cut to fit.
bool allowsEdit(qsizetype currentLength, qsizetype replacedLength, qsizetype replacementLength, int maxLength);
// Trimmed of white space and line breaks at both ends.
QString trimmedOfSpaceAndNewlines(const QString& text);
// Trimmed of white space only (tabs and spaces), line breaks kept.
QString trimmedOfSpace(const QString& text);

} // namespace inkora::TextEntryRules
