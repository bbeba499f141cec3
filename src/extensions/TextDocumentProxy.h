#pragma once
// What a keyboard may do to the text field it types into, and the host's
// keyboard switching.
#include <QString>

namespace inkora {

class TextDocumentProxy {
public:
    // The field's keyboard types that matter here (the platform's numbering).
    enum KeyboardType { Default = 0, NumberPad = 4, DecimalPad = 8 };

    virtual ~TextDocumentProxy() = default;
    virtual void insertText(const QString& text) = 0;
    virtual void deleteBackward() = 0;
    virtual int keyboardType() const = 0;
    // Switches to the host's next keyboard.
    virtual void advanceToNextInputMode() = 0;
};

} // namespace inkora
