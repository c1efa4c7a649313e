#pragma once

#include <QString>
#include <QUrl>

namespace quorvel {

class ShellOpener;

// Starts the advanced-search program shipped beside Quorvel, or opens the
// advanced search's web page in the user's browser when it cannot be
// started. Shows nothing: says whether either was handed over; a browser
// that fails later is reported by the opener.
class AdvancedSearchLauncher {
public:
    AdvancedSearchLauncher(ShellOpener& shell, QUrl fallbackPage);

    // The program, relative to the current directory.
    static QString programPath();
    // The program is started with no arguments; it finds the page's address
    // in this environment variable.
    static constexpr const char* PageAddressVariable = "QUORVEL_ADVANCED_SEARCH_URL";

    bool launch() const;

    const QUrl& fallbackPage() const { return m_fallbackPage; }

private:
    ShellOpener& m_shell;
    QUrl m_fallbackPage;
};

}  // namespace quorvel
