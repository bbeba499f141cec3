#pragma once
#include <QList>
#include <QString>

namespace inkora {

// A key and a value, as used for form fields and OAuth parameters.
class KeyValuePair {
public:
    KeyValuePair() = default;
    KeyValuePair(QString key, QString value)
        : m_key(std::move(key))
        , m_value(std::move(value))
    {
    }
    static KeyValuePair createWithKey(const QString& key, const QString& value) { return KeyValuePair(key, value); }

    const QString& key() const { return m_key; }
    void setKey(const QString& key) { m_key = key; }
    const QString& value() const { return m_value; }
    void setValue(const QString& value) { m_value = value; }

    // Sorts in place by key, then by value, comparing UTF-16 code units (no
    // locale, no case folding).
    static void sortKeyValuePairs(QList<KeyValuePair>& pairs);

    // "Key: <key>, Value: <value> (<KeyValuePair: 0x...>)"
    QString description() const;

    bool operator==(const KeyValuePair& o) const { return m_key == o.m_key && m_value == o.m_value; }

private:
    QString m_key;
    QString m_value;
};

} // namespace inkora
