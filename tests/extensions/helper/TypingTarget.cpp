// Another program with a focused text field: prints the field's text, one line
// per change, so that a test can see what arrives there.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLineEdit field;
    field.setObjectName(QStringLiteral("typingTarget"));
    field.setWindowTitle(QStringLiteral("typing target"));
    field.setGeometry(40, 40, 400, 40);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("text:%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    field.show();
    field.activateWindow();
    field.setFocus();
    QTimer::singleShot(300, [&field] {
        field.activateWindow();
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return app.exec();
}
