#include "AdvancedSearchLauncher.h"

#include "ShellOpener.h"

namespace quorvel {

AdvancedSearchLauncher::AdvancedSearchLauncher(ShellOpener& shell, QUrl fallbackPage)
    : m_shell(shell), m_fallbackPage(std::move(fallbackPage)) {}

QString AdvancedSearchLauncher::programPath() {
#ifdef Q_OS_WIN
    return QStringLiteral("search\\高级搜索.exe");
#else
    return QStringLiteral("search/高级搜索");
#endif
}

bool AdvancedSearchLauncher::launch() const {
    qputenv(PageAddressVariable, m_fallbackPage.toEncoded());
    // Any failure to start the program sends the user to the page.
    return ShellOpener::startProgram(programPath()) || m_shell.openAddress(m_fallbackPage);
}

}  // namespace quorvel
