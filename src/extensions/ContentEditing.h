#pragma once
// What a photo editor is handed and what it hands back: the photo to edit, and the
// edited picture with the data that describes the edit. A desktop has no photo
// library that starts editors; the photo-editing program fills these from its
// command line and takes the result from them.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace inkora {

// The description of an edit (format identifier, version, opaque data).
struct AdjustmentData {
    QString formatIdentifier;
    QString formatVersion;
    QByteArray data;

    // {"formatIdentifier": …, "formatVersion": …, "data": base64}
    QByteArray toJson() const
    {
        QJsonObject o;
        o.insert(QStringLiteral("formatIdentifier"), formatIdentifier);
        o.insert(QStringLiteral("formatVersion"), formatVersion);
        o.insert(QStringLiteral("data"), QString::fromLatin1(data.toBase64()));
        return QJsonDocument(o).toJson(QJsonDocument::Indented);
    }
};

// The photo given to the editor.
struct ContentEditingInput {
    QString fullSizeImageURL;                    // a local file path
    std::optional<AdjustmentData> adjustmentData; // of an earlier edit, if any
    // Where the edited picture is to be written (the output takes it over).
    QString renderedContentURL;
};

// The edited photo: its file and the edit's description. `error` is set when
// the picture could not be written; the file at renderedContentURL then holds
// nothing that may be used.
struct ContentEditingOutput {
    explicit ContentEditingOutput(const ContentEditingInput& input)
        : renderedContentURL(input.renderedContentURL)
    {
    }
    QString renderedContentURL;
    AdjustmentData adjustmentData;
    std::optional<QString> error;
};

} // namespace inkora
