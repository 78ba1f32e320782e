#include "app/SupportWindow.hpp"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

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

    m_address->setTextFormat(Qt::PlainText);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    connect(m_copy, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(m_address->text()); });
    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(m_address, 1);
    addressRow->addWidget(m_copy);

    m_message->setReadOnly(true);
    m_message->setPlainText(QStringLiteral("Subject: ") + subject + u'\n' + body);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanation);
    layout->addLayout(addressRow);
    layout->addWidget(m_message, 1);
    layout->addWidget(buttons);
    resize(440, 280);
}

} // namespace veltrin
