#pragma once
// Shown when "Contact Support…" found no mail program to open the message:
// the support address, selectable and with a button that copies it, and the
// text the message would have carried, selectable to paste into any mail.
// Main thread only; needs a QApplication.

#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace veltrin {

class SupportWindow final : public QWidget {
    Q_OBJECT
public:
    SupportWindow(const QString& address, const QString& subject, const QString& body, QWidget* parent = nullptr);

    [[nodiscard]] QLabel& address() const { return *m_address; }
    [[nodiscard]] QPushButton& copy() const { return *m_copy; }
    [[nodiscard]] QPlainTextEdit& message() const { return *m_message; }

private:
    QLabel* m_address;
    QPushButton* m_copy;
    QPlainTextEdit* m_message;
};

} // namespace veltrin
