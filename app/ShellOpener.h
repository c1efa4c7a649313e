#pragma once

#include <chrono>
#include <functional>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace quorvel {

// The program's one adapter for the shell's "open", as two separate paths:
// starting the advanced-search program by its relative path, and opening a
// web address in the user's browser. An address (from the page or anywhere
// else) never reaches the first path, so a link cannot start a program.
class ShellOpener : public QObject {
    Q_OBJECT
public:
    // Opens one address; false when it could not even be handed over. A
    // browser that fails later says so through browserFailed.
    using UrlOpener = std::function<bool(const QUrl&)>;

    explicit ShellOpener(QObject* parent = nullptr);
    ~ShellOpener() override;

    // Starts relativePath, resolved against the current directory (never the
    // executable's), detached, with no arguments. False when it cannot start.
    static bool startProgram(const QString& relativePath);

    // Opens an http or https address in the user's browser. Any other text
    // (another scheme, no scheme, a file name, a malformed address) opens
    // nothing and starts nothing: false. A browser that cannot be started is
    // reported through browserFailed, at once or once the opener has said so.
    bool openAddress(const QUrl& address);
    static bool isWebAddress(const QUrl& address);

    // The command that hands an address to the user's browser on Linux and
    // the other free systems (xdg-open); the address is its last argument.
    // Tests name a stand-in.
    void setBrowserCommand(QString program, QStringList arguments = {});
    // Tests replace the whole opener so that nothing opens on the machine.
    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }

    // An opener that fails does so at once (no handler, no browser); one still
    // running after this long has started the browser, which may keep it.
    static constexpr std::chrono::milliseconds FailureWindow{10000};

signals:
    void browserFailed(const QUrl& address);
    // The opener finished well or outlived FailureWindow: nothing to report.
    void browserSettled(const QUrl& address);

private:
    bool runBrowserCommand(const QUrl& address);

    UrlOpener m_openUrl;
    QString m_program;
    QStringList m_arguments;
};

}  // namespace quorvel
