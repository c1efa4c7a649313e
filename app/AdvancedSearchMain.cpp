// search/高级搜索: the advanced-search program the 高级搜索 button starts. It
// opens the advanced search page of the results service in the user's
// browser; the program passes the page's address in the environment.
#include <iostream>

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include "AdvancedSearchLauncher.h"
#include "BrowserUnavailableNotice.h"
#include "ProgramInfo.h"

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
    const QString scheme = address.scheme().toLower();
    if (given.isEmpty() || !address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        const QString why = given.isEmpty()
                                ? QStringLiteral("请从 Quorvel 的“高级搜索”按钮启动，或给出高级搜索页的地址。")
                                : QStringLiteral("“%1”不是 http 或 https 地址。").arg(given);
        std::cerr << "高级搜索: " << why.toStdString() << '\n' << kUsage;
        QMessageBox::warning(nullptr, QStringLiteral("Quorvel 高级搜索"), why);
        return 2;
    }
    if (QDesktopServices::openUrl(address)) return 0;
    quorvel::BrowserUnavailableNotice notice(nullptr);
    notice.show(address);
    QObject::connect(notice.box(), &QDialog::finished, &app, &QApplication::quit);
    QApplication::exec();
    return 1;
}
