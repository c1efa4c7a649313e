#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QWidget;

namespace quorvel {

// Says that the user's browser could not be opened, with the address to
// copy. One notice at a time: a second failure while it shows names the new
// address in the same box instead of stacking another.
class BrowserUnavailableNotice : public QObject {
    Q_OBJECT
public:
    explicit BrowserUnavailableNotice(QWidget* parent);

    void show(const QUrl& address);
    QMessageBox* box() const { return m_box; }  // while shown

private:
    QWidget* m_parent;
    QPointer<QMessageBox> m_box;
    QUrl m_address;
};

}  // namespace quorvel
