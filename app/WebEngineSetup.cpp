/*
 * Sets up the embedded web engine's environment: PrepareWebEngine before the application exists,
 * FollowSystemColourScheme after, both by variables the engine reads at its start.
 */
#include "WebEngineSetup.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace quorvel {

void PrepareWebEngine() {
#ifdef Q_OS_UNIX
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void FollowSystemColourScheme() {
    const QPalette palette = QGuiApplication::palette();
    // A window at least as light as its text means a light palette, so the flags stay untouched.
    if (palette.color(QPalette::Window).lightness() >= palette.color(QPalette::WindowText).lightness()) return;
    // Chromium reads its switches when the engine first starts, after this.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--force-dark-mode")) return;
    // With no earlier flags, trimmed() drops the leading space.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --force-dark-mode").trimmed());
}

}  // namespace quorvel
