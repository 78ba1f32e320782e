#pragma once
// Shown when "Contact Support…" found no mail program to open the message:
// the support address, selectable and with a button that copies it, and the
// text the message would have carried, selectable to paste into any mail.
// Main thread only; needs a QApplication.

#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>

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

    // Moves the window over the centre of `over` (the main window's frame)
    // when it is shown, else to the centre of the screen under the pointer.
    void place(std::optional<QRect> over);
    // Where a window of `size` goes: centred on `over`, else on `screen`
    // (the pointer's screen's available area), and kept inside that screen.
    [[nodiscard]] static QPoint placement(QSize size, std::optional<QRect> over, const QRect& screen);

private:
    QLabel* m_address;
    QPushButton* m_copy;
    QPlainTextEdit* m_message;
};

} // namespace veltrin
