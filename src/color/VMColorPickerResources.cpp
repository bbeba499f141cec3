/*
 * Finds the picker's texts and pictures, trying its bundle under the resources folder first and a
 * second bundle two levels up after it. Texts come from JSON tables that are read once and kept by
 * path, then go through a small printf-style formatter. Pictures go through a chain of lookups in
 * which the first hit wins. The tables and the picker's own image cache share one mutex, and a
 * reset empties both.
 */
#include "color/VMColorPickerResources.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/ImageIO.h"
#include "base/FreeFunctions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <mutex>

namespace inkora {

namespace {

struct Resources {
    std::mutex mutex;
    QHash<QString, QHash<QString, QString>> tables; // by table file path
    QHash<QString, platform::ImagePtr> images;      // the picker's own image cache
    bool imagesMade = false;
};

Resources& resources()
{
    // A function-local static is built on first use, and C++ makes that safe when several threads
    // arrive together.
    static Resources r;
    return r;
}

// A bundle's strings table lies in the "strings" folder beside the bundle.
QString tablePath(const QString& bundle)
{
    // cleanPath folds the "..", so "res/VMColorPicker.bundle" leads to
    // "res/strings/VMColorPickerLocalizable.json".
    return QDir::cleanPath(bundle + QStringLiteral("/../strings/VMColorPickerLocalizable.json"));
}

QString lookUp(const QString& bundle, const QString& key)
{
    const QString path = tablePath(bundle);
    Resources& r = resources();
    // Held across the file read too, so two threads asking for the same new table do not both load
    // it.
    std::lock_guard lock(r.mutex);
    auto it = r.tables.find(path);
    if (it == r.tables.end()) {
        QHash<QString, QString> table;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QVariantMap m = platform::Json::read(f.readAll()).toMap();
            for (auto e = m.begin(); e != m.end(); ++e)
                if (e.value().typeId() == QMetaType::QString)
                    table.insert(e.key(), e.value().toString());
        }
        // A missing or unreadable file is stored as an empty table, so it is not opened again
        // until a reset.
        it = r.tables.insert(path, table);
    }
    // An unknown key gives an empty string, which VMCPTR takes as the sign to try the other
    // bundle.
    return it->value(key);
}

// printf-style formatting of the few forms the tables use, with the C locale.
QString format(const QString& text, std::initializer_list<QVariant> arguments)
{
    // Without arguments the text is returned untouched, so a "%%" in it stays doubled.
    if (arguments.size() == 0)
        return text;
    // Other forms, such as "%x", do not match; they stay in the text and use up no argument.
    static const QRegularExpression spec(QStringLiteral("%(%|@|d|i|ld|lld|f|(?:\\.(\\d+))f|g|s)"));
    QString out;
    auto arg = arguments.begin();
    qsizetype last = 0;
    auto it = spec.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        const QString kind = m.captured(1);
        if (kind == QLatin1String("%")) {
            out += QLatin1Char('%');
            continue;
        }
        // A placeholder with no argument left is dropped: "%d of %d" with only 3 becomes "3 of ".
        // Surplus arguments are ignored.
        if (arg == arguments.end())
            continue;
        const QVariant v = *arg++;
        // The second capture holds the digits of a form like "%.2f", so 3.14159 gives "3.14"; a
        // plain "%f" has none and gets six decimals. The "d" test further down also covers "ld"
        // and "lld".
        if (kind.endsWith(QLatin1Char('f')))
            out += QLocale::c().toString(v.toDouble(), 'f', m.captured(2).isEmpty() ? 6 : m.captured(2).toInt());
        else if (kind == QLatin1String("g"))
            out += QLocale::c().toString(v.toDouble(), 'g', 6);
        else if (kind.endsWith(QLatin1Char('d')) || kind == QLatin1String("i"))
            out += QString::number(v.toLongLong());
        else
            out += v.toString();
    }
    out += text.mid(last);
    return out;
}

platform::ImagePtr readFile(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return nullptr;
    const QString base = QFileInfo(path).completeBaseName();
    const double scale = base.endsWith(QLatin1String("@3x")) ? 3.0 : base.endsWith(QLatin1String("@2x")) ? 2.0 : 1.0;
    auto image = platform::ImageIO::readFile(path, scale);
    // An image that decodes to nothing also becomes nullptr, so callers need only test the
    // pointer.
    return (image && !image->isNull()) ? image : nullptr;
}

} // namespace

QString VMColorPickerBundlePath()
{
    return QDir::cleanPath(platform::Paths::resources() + QStringLiteral("/VMColorPicker.bundle"));
}

QString VMColorPickerParentBundlePath()
{
    return QDir::cleanPath(platform::Paths::resources() + QStringLiteral("/../../VMColorPicker.bundle"));
}

QString VMCPTR(const QString& key, std::initializer_list<QVariant> arguments)
{
    // The fallback works per key: a text absent from the first table can still come from the
    // second. A key in neither gives an empty string.
    QString text = lookUp(VMColorPickerBundlePath(), key);
    if (text.isEmpty())
        text = lookUp(VMColorPickerParentBundlePath(), key);
    return format(text, arguments);
}

platform::ImagePtr VMColorPickerImage(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    const QString bundle = QStringLiteral("VMColorPicker.bundle/") + name;
    const QString parent = QStringLiteral("../../VMColorPicker.bundle/") + name;
    if (auto image = NamedImage(bundle))
        return image;
    if (auto image = NamedImage(parent))
        return image;
    const QString resources = platform::Paths::resources();
    if (auto image = readFile(QDir::cleanPath(resources + QLatin1Char('/') + bundle)))
        return image;
    const QString parentPath = QDir::cleanPath(resources + QLatin1Char('/') + parent);
    if (auto image = readFile(parentPath))
        return image;
    // The next lookups use the bare file name: "images/common/a.png" is tried as "a.png".
    const QString last = QFileInfo(name).fileName();
    if (auto image = NamedImage(last))
        return image;
    if (auto image = NamedImage(QStringLiteral("../../") + last))
        return image;
    // Qualified because the local string "resources" hides the function of that name.
    Resources& r = inkora::resources();
    {
        // The lock ends with this inner block. The mutex is not recursive, so still holding it at
        // the insert below would deadlock.
        std::lock_guard lock(r.mutex);
        r.imagesMade = true;
        if (auto it = r.images.constFind(name); it != r.images.constEnd())
            return *it;
    }
    auto image = readFile(parentPath);
    if (image) {
        std::lock_guard lock(r.mutex);
        r.images.insert(name, image);
    }
    return image;
}

void VMColorPickerResetResources()
{
    Resources& r = resources();
    std::lock_guard lock(r.mutex);
    // The next text lookup reads its table from disk again. Only the picker's own image cache is
    // emptied here, not whatever NamedImage may hold.
    r.tables.clear();
    r.images.clear();
}

} // namespace inkora
