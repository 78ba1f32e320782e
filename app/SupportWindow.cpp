/*
 * Lays out the address and message once, in the constructor. Then place() picks a screen and
 * leaves the arithmetic to placement(), which depends on its arguments alone. Centring uses the
 * window's size at that moment, so resize before placing.
 */
#include "app/SupportWindow.hpp"

#include <QClipboard>
#include <QCursor>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace veltrin {

SupportWindow::SupportWindow(const QString& address, const QString& subject, const QString& body, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_address(new QLabel(address))
    , m_copy(new QPushButton(QStringLiteral("Copy Address")))
    , m_message(new QPlainTextEdit)
{
    setWindowTitle(QStringLiteral("Contact Support"));
    auto* explanation = new QLabel(QStringLiteral(
        "No mail program opened the message. Write to this address from your mail, with the text below:"));
    explanation->setWordWrap(true);
    explanation->setTextFormat(Qt::PlainText);

    // Without this QLabel guesses the format, and text that looks like markup would be rendered
    // instead of shown as it is.
    m_address->setTextFormat(Qt::PlainText);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    connect(m_copy, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(m_address->text()); });
    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(m_address, 1);
    addressRow->addWidget(m_copy);

    m_message->setReadOnly(true);
    m_message->setPlainText(QStringLiteral("Subject: ") + subject + u'\n' + body);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // Close has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);

    // Installing the layout makes this window the parent of the widgets and so their owner; the
    // member pointers own nothing.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanation);
    layout->addLayout(addressRow);
    layout->addWidget(m_message, 1);
    layout->addWidget(buttons);
    resize(440, 280);
}

void SupportWindow::place(std::optional<QRect> over)
{
    QScreen* screen = QGuiApplication::screenAt(over ? over->center() : QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all the window stays where it is.
    if (!screen)
        return;
    move(placement(frameGeometry().size(), over, screen->availableGeometry()));
}

QPoint SupportWindow::placement(QSize size, std::optional<QRect> over, const QRect& screen)
{
    const QRect& around = over ? *over : screen;
    const int x = around.x() + (around.width() - size.width()) / 2;
    const int y = around.y() + (around.height() - size.height()) / 2;
    // The inner max keeps the upper bound from falling below the lower, as std::clamp requires. On
    // a screen from 0 to 400, a window 440 wide gives -40, raised to 0, so it starts at the left
    // edge.
    return { std::clamp(x, screen.x(), std::max(screen.x(), screen.x() + screen.width() - size.width())),
        std::clamp(y, screen.y(), std::max(screen.y(), screen.y() + screen.height() - size.height())) };
}

} // namespace veltrin
