// A small Widgets application that publishes its tree on the accessibility
// bus, for the tests that read another application's text: a line edit, a
// text area and a password field, driven by commands on standard input.
//
//   focus <field>            gives <field> the keyboard focus
//   caret <field> <offset>   puts <field>'s caret at <offset>
//   set <field> <text>       replaces <field>'s text
//   get <field>              prints "text <field's text, escaped with \n>"
//   active                   prints "window <X window id>"
//   frame <x> <y> <w> <h>    moves and sizes the window, shows it and raises it
//
// Fields are "line", "area" and "password". Every command is answered with a
// line ending in "ok", so the test knows it has been carried out.

#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    qputenv("QT_ACCESSIBILITY", "1");
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Accessible fixture"));
    auto* layout = new QVBoxLayout(&window);
    auto* line = new QLineEdit(&window);
    line->setAccessibleName(QStringLiteral("line"));
    auto* area = new QTextEdit(&window);
    area->setAccessibleName(QStringLiteral("area"));
    auto* password = new QLineEdit(&window);
    password->setAccessibleName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    layout->addWidget(line);
    layout->addWidget(area);
    layout->addWidget(password);
    window.show();

    auto field = [&](const QString& name) -> QWidget* {
        if (name == QLatin1String("line"))
            return line;
        if (name == QLatin1String("area"))
            return area;
        if (name == QLatin1String("password"))
            return password;
        return nullptr;
    };

    QSocketNotifier input(fileno(stdin), QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string raw;
        if (!std::getline(std::cin, raw)) {
            application.quit();
            return;
        }
        const QString command = QString::fromStdString(raw);
        const QString verb = command.section(QLatin1Char(' '), 0, 0);
        QWidget* target = field(command.section(QLatin1Char(' '), 1, 1));
        const QString rest = command.section(QLatin1Char(' '), 2);
        if (verb == QLatin1String("focus") && target) {
            window.activateWindow();
            target->setFocus();
        } else if (verb == QLatin1String("caret") && target) {
            if (auto* edit = qobject_cast<QLineEdit*>(target)) {
                edit->setCursorPosition(rest.toInt());
            } else if (auto* text = qobject_cast<QTextEdit*>(target)) {
                QTextCursor cursor = text->textCursor();
                cursor.setPosition(rest.toInt());
                text->setTextCursor(cursor);
            }
        } else if (verb == QLatin1String("set") && target) {
            if (auto* edit = qobject_cast<QLineEdit*>(target))
                edit->setText(rest);
            else if (auto* text = qobject_cast<QTextEdit*>(target))
                text->setPlainText(rest);
        } else if (verb == QLatin1String("get") && target) {
            QString text;
            if (auto* edit = qobject_cast<QLineEdit*>(target))
                text = edit->text();
            else if (auto* document = qobject_cast<QTextEdit*>(target))
                text = document->toPlainText();
            text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
            std::cout << "text " << text.toStdString() << '\n';
        } else if (verb == QLatin1String("frame")) {
            const QStringList numbers = command.section(QLatin1Char(' '), 1).split(QLatin1Char(' '));
            if (numbers.size() == 4) {
                window.setGeometry(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(), numbers[3].toInt());
                window.show();
                window.raise();
                window.activateWindow();
            }
        } else if (verb == QLatin1String("active")) {
            std::cout << "window " << window.winId() << '\n';
        }
        std::cout << "ok" << std::endl;
    });
    return application.exec();
}
