// search/高级搜索: the advanced-search program the 高级搜索 button starts. It
// opens the advanced search page of the results service in the user's
// browser; the program passes the page's address in the environment.
#include <iostream>

#include <QApplication>
#include <QMessageBox>
#include <QUrl>

#include "AdvancedSearchLauncher.h"
#include "BrowserUnavailableNotice.h"
#include "ProgramInfo.h"
#include "ShellOpener.h"

namespace {

constexpr const char* kUsage =
    "usage: 高级搜索 [ADDRESS]\n"
    "Opens Quorvel's advanced search in the browser. Quorvel's 高级搜索 button starts it\n"
    "with the address in QUORVEL_ADVANCED_SEARCH_URL; ADDRESS (an http or https address\n"
    "of a results service's advanced.html) is used instead when given.\n"
    "  --help, --version\n";

}  // namespace

int main(int argc, char* argv[]) {
    if (const auto status = quorvel::AnswerHelpOrVersion(argc, argv, "高级搜索", kUsage, std::cout)) return *status;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    const QString given = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                   : qEnvironmentVariable(quorvel::AdvancedSearchLauncher::PageAddressVariable);
    const QUrl address(given, QUrl::StrictMode);
    if (given.isEmpty() || !quorvel::ShellOpener::isWebAddress(address)) {
        const QString why = given.isEmpty()
                                ? QStringLiteral("请从 Quorvel 的“高级搜索”按钮启动，或给出高级搜索页的地址。")
                                : QStringLiteral("“%1”不是 http 或 https 地址。").arg(given);
        std::cerr << "高级搜索: " << why.toStdString() << '\n' << kUsage;
        QMessageBox::warning(nullptr, QStringLiteral("Quorvel 高级搜索"), why);
        return 2;
    }
    // The browser is started through the same opener as the program's links,
    // which tells a failing opener (no default browser) from a started one.
    quorvel::ShellOpener shell;
    quorvel::BrowserUnavailableNotice notice(nullptr);
    int status = 0;
    QObject::connect(&shell, &quorvel::ShellOpener::browserSettled, &app, &QApplication::quit);
    QObject::connect(&shell, &quorvel::ShellOpener::browserFailed, &app, [&](const QUrl& url) {
        status = 1;
        notice.show(url);
        QObject::connect(notice.box(), &QDialog::finished, &app, &QApplication::quit);
    });
    if (!shell.openAddress(address) && status == 0) return 1;
    QApplication::exec();
    return status;
}
