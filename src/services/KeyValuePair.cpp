/*
 * Orders key/value pairs and describes one as text.
 */
#include "services/KeyValuePair.h"

#include <algorithm>

namespace inkora {

void KeyValuePair::sortKeyValuePairs(QList<KeyValuePair>& pairs)
{
    // Values decide only between equal keys, and as text: b=1, a=2, a=10 becomes a=10, a=2, b=1,
    // because "1" sorts before "2".
    std::stable_sort(pairs.begin(), pairs.end(), [](const KeyValuePair& a, const KeyValuePair& b) {
        const int k = QString::compare(a.m_key, b.m_key, Qt::CaseSensitive);
        if (k != 0)
            return k < 0;
        return QString::compare(a.m_value, b.m_value, Qt::CaseSensitive) < 0;
    });
}

QString KeyValuePair::description() const
{
    const QString self = QStringLiteral("<KeyValuePair: 0x%1>").arg(reinterpret_cast<quintptr>(this), 0, 16);
    return QStringLiteral("Key: %1, Value: %2 (%3)").arg(m_key, m_value, self);
}

} // namespace inkora
