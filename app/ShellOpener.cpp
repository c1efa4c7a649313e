#include "ShellOpener.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

namespace quorvel {

ShellOpener::ShellOpener(QObject* parent)
    : QObject(parent), m_openUrl([this](const QUrl& url) { return runBrowserCommand(url); }),
      m_program(QStringLiteral("xdg-open")) {}

ShellOpener::~ShellOpener() {
    // An opener still running here has started the browser long ago, or is the
    // browser's parent; ending it leaves the browser open.
    for (QProcess* process : findChildren<QProcess*>()) {
        process->disconnect(this);
    }
}

bool ShellOpener::startProgram(const QString& relativePath) {
    return QProcess::startDetached(QDir::current().absoluteFilePath(relativePath), {}, QString());
}

bool ShellOpener::isWebAddress(const QUrl& address) {
    const QString scheme = address.scheme().toLower();
    return address.isValid() && !address.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool ShellOpener::openAddress(const QUrl& address) {
    // Re-read strictly: a link such as http://a"onmouseover="x is no address.
    const QUrl strict(address.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    if (!isWebAddress(strict)) return false;
    if (m_openUrl(strict)) return true;
    emit browserFailed(strict);
    return false;
}

void ShellOpener::setBrowserCommand(QString program, QStringList arguments) {
    m_program = std::move(program);
    m_arguments = std::move(arguments);
}

bool ShellOpener::runBrowserCommand(const QUrl& address) {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    // The system's own open reports a missing handler in its answer.
    const bool opened = QDesktopServices::openUrl(address);
    if (opened) QMetaObject::invokeMethod(this, [this, address] { emit browserSettled(address); }, Qt::QueuedConnection);
    return opened;
#else
    // QDesktopServices starts xdg-open detached and says "opened" even when
    // xdg-open then finds no browser (exit status 3): run it ourselves and
    // listen to its status.
    auto* process = new QProcess(this);
    process->setProgram(m_program);
    process->setArguments(QStringList(m_arguments) << address.toString(QUrl::FullyEncoded));
    // No pipes: a browser that outlives its opener must not write into one we closed.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto* window = new QTimer(process);
    window->setSingleShot(true);
    connect(window, &QTimer::timeout, this, [this, address] { emit browserSettled(address); });
    connect(process, &QProcess::finished, this, [this, process, window, address](int code, QProcess::ExitStatus status) {
        const bool reported = !window->isActive();
        process->deleteLater();
        if (reported) return;  // a browser that ran in the foreground and has now ended
        window->stop();
        if (status == QProcess::NormalExit && code == 0) emit browserSettled(address);
        else emit browserFailed(address);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process, window, address](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || !window->isActive()) return;
        window->stop();
        process->deleteLater();
        emit browserFailed(address);  // no xdg-open on this machine
    });
    window->start(FailureWindow);
    process->start();
    return true;
#endif
}

}  // namespace quorvel
