// The program's entry: start the results service, open the main window, run
// until it closes.
#include <exception>
#include <iostream>

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include "InProcessService.h"
#include "ProgramInfo.h"
#include "Unit1.h"
#include "WebEngineSetup.h"
#include "catalog/MappedFileFaults.h"

namespace {

QIcon programIcon() {
    QIcon icon;
    // One icon holding the 16, 24, 32 and 48 pixel images, so each place can take the size it
    // needs.
    for (int size : {16, 24, 32, 48}) icon.addFile(QStringLiteral(":/icons/quorvel-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace

constexpr const char* kUsage =
    "Usage: quorvel [--help | --version]\n"
    "Quick search of marketplace goods: a search form, and its results in tabs.\n"
    "The results come from a results service the program runs on 127.0.0.1 over\n"
    "the catalog imported with quorvel-catalog, else over the bundled sample.\n";

int main(int argc, char* argv[]) {
    // --help and --version are answered and main returns before any of the setup below,
    // QApplication included.
    if (const auto status = quorvel::AnswerHelpOrVersion(argc, argv, "quorvel", kUsage, std::cout)) return *status;
    quorvel::MappedFileFaults::install("quorvel");
    quorvel::PrepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationVersion(QString::fromUtf8(quorvel::QuorvelVersion.data(), quorvel::QuorvelVersion.size()));
    QApplication::setDesktopFileName(QStringLiteral("quorvel"));
    QApplication::setWindowIcon(programIcon());
    quorvel::FollowSystemColourScheme();

    quorvel::InProcessService service;
    QUrl homePageUrl(QStringLiteral(QUORVEL_HOME_PAGE_URL));
    // A home page address built into the program means another service is used; only an empty one
    // starts the in-process service and connects its catalog signals.
    const bool ownService = homePageUrl.isEmpty();
    if (ownService) {
        try {
            // start throws when the service cannot listen; the program then reports the reason and
            // ends with status 1 before any window is made.
            service.start(quorvel::InProcessService::defaultCatalog());
        } catch (const std::exception& e) {
            std::cerr << "quorvel: the results service could not start: " << e.what() << '\n';
            QMessageBox::critical(nullptr, QStringLiteral("Quorvel"),
                                  QStringLiteral("搜索服务无法启动：\n%1").arg(QString::fromUtf8(e.what())));
            return 1;
        }
        // The service's own address, with the port the system chose, replaces the empty one for
        // the form.
        homePageUrl = service.homePageUrl();
        // Started from a terminal, the address serves the same search to a browser (advanced.html) or a script.
        std::cout << "Quorvel's results service: " << homePageUrl.toString().toStdString() << std::endl;
    }

    quorvel::TForm1 form(homePageUrl);
    if (ownService) {
        // The catalog opens while the window shows; the quick search waits
        // for it. Both signals come through the event loop, after these connects.
        form.catalogOpening();
        QObject::connect(&service, &quorvel::InProcessService::catalogOpened, &form, &quorvel::TForm1::catalogOpened);
        QObject::connect(&service, &quorvel::InProcessService::catalogFailed, &form, [&form](const QString& reason) {
            std::cerr << "quorvel: the catalog could not be opened: " << reason.toStdString() << '\n';
            QMessageBox::critical(&form, QStringLiteral("Quorvel"),
                                  QStringLiteral("无法打开商品目录：\n%1").arg(reason));
            // critical blocks until the box is dismissed, and only then does the event loop end
            // with status 1.
            QApplication::exit(1);
        });
    }
    form.show();
    const int status = QApplication::exec();
    // Stopped once the loop has ended; the destructor calls stop again at the end of main.
    service.stop();
    return status;
}
