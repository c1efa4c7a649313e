/*
 * Keeps at most one message box alive per notice. The first show builds the box, and later calls
 * only change its text and the address that gets copied. The box deletes itself when closed, so
 * the QPointer then reads null and the next show builds a new box.
 */
#include "BrowserUnavailableNotice.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

namespace quorvel {

BrowserUnavailableNotice::BrowserUnavailableNotice(QWidget* parent) : QObject(parent), m_parent(parent) {}

void BrowserUnavailableNotice::show(const QUrl& address) {
    m_address = address;
    if (!m_box) {
        m_box = new QMessageBox(QMessageBox::Information, QStringLiteral("Quorvel"), QString(), QMessageBox::NoButton, m_parent);
        m_box->setAttribute(Qt::WA_DeleteOnClose);
        m_box->setTextFormat(Qt::PlainText);  // a catalog's address is text, never markup
        m_box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        QPushButton* copy = m_box->addButton(QStringLiteral("复制地址"), QMessageBox::ActionRole);
        copy->setObjectName(QStringLiteral("copyAddress"));
        m_box->addButton(QStringLiteral("关闭"), QMessageBox::RejectRole);
        // Copying is what the box is for: it then closes, as any of its buttons does.
        connect(copy, &QPushButton::clicked, this, [this] {
            // Reads m_address when the button is clicked, not when the box was built, so after a
            // second show the newest address is copied.
            QGuiApplication::clipboard()->setText(m_address.toString(QUrl::FullyEncoded));
        });
    }
    m_box->setText(QStringLiteral("无法打开浏览器（这台电脑没有设置默认浏览器）。请复制下面的地址，在浏览器中打开：\n\n%1")
                       .arg(address.toString(QUrl::FullyEncoded)));
    m_box->open();
    m_box->raise();
}

}  // namespace quorvel
