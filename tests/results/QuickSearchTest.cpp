// The tab rules on the real window, with a scripted results page that answers
// chosen values and records every call.
#include <deque>

#include <QApplication>
#include <QComboBox>
#include <QScopeGuard>
#include <QMap>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include "PriceSpinEdit.h"
#include "QuickSearch.h"
#include "ReadableColors.h"
#include "ResultTabStrip.h"
#include "PageScript.h"
#include "SearchPanel.h"
#include "Unit1.h"
#include "WebTestMain.h"

using namespace quorvel;

namespace {

// Answers from queues; an empty optional is a failed call.
class ScriptedPage : public PageScript {
public:
    // Each call to SoItem or DelPage pops the front of its queue, so a test pushes answers before
    // the click that makes the call; an empty optional, or an empty queue, answers as a failed
    // call.
    std::deque<std::optional<int>> soItem, delPage;
    // Every call in the order it was made, formatted as "Name(args)"; tests compare this list
    // exactly, so the format here must match their expected strings.
    QStringList calls;

    // Records the query and n exactly as the form passes them, then answers with the next scripted
    // value.
    std::optional<int> SoItem(const QString& query, int n) override {
        calls << QStringLiteral("SoItem(%1,%2)").arg(query).arg(n);
        return next(soItem);
    }
    // Always succeeds; it is recorded only so tests can tell a user's selection, which calls it,
    // from one the program makes, which does not.
    bool ShowPage(int index) override {
        calls << QStringLiteral("ShowPage(%1)").arg(index);
        return true;
    }
    // The answer is the index the form is to select after the close; -1 and a failed call are told
    // apart by the tests below.
    std::optional<int> DelPage(int index) override {
        calls << QStringLiteral("DelPage(%1)").arg(index);
        return next(delPage);
    }

private:
    // An unscripted call finds an empty queue and fails instead of reading past the end, so a test
    // that queues too few answers sees a failed search rather than a crash.
    static std::optional<int> next(std::deque<std::optional<int>>& q) {
        if (q.empty()) return std::nullopt;
        auto v = q.front();
        q.pop_front();
        return v;
    }
};

}  // namespace

// Each slot runs against a fresh form and a fresh scripted page built in init and destroyed in
// cleanup.
class QuickSearchTest : public QObject {
    Q_OBJECT

    ScriptedPage m_page;
    // Declared after m_page, so the form, which holds a pointer to the page, is destroyed before
    // it; cleanup also resets it before the next init replaces m_page.
    std::unique_ptr<TForm1> m_form;

    // Both accessors read through m_form, so they are valid only between init and cleanup.
    ResultTabStrip* tabs() { return m_form->tabStrip(); }
    SearchPanel* panel() { return m_form->panel(); }

    // Runs searches answered with the given indexes, each with its own keyword.
    void search(std::initializer_list<std::optional<int>> answers) {
        for (const auto& a : answers) {
            m_page.soItem.push_back(a);
            // The keyword is numbered from the count of recorded calls: from a fresh page,
            // search({0, 1, 2}) types k0, k1 and k2, which lostPageRunsTheTabsAgain relies on for
            // caption(2). Calls other than SoItem shift the numbers.
            panel()->m_keyword->setText(QStringLiteral("k%1").arg(m_page.calls.size()));
            QTest::mouseClick(panel()->m_soso, Qt::LeftButton);
        }
    }

    // The close button may sit on either side of a tab depending on the style; the result is null
    // when a tab has none or it is not a button.
    QAbstractButton* closeButton(int index) {
        QTabBar* bar = tabs()->bar();
        QWidget* b = bar->tabButton(index, QTabBar::RightSide);
        if (!b) b = bar->tabButton(index, QTabBar::LeftSide);
        return qobject_cast<QAbstractButton*>(b);
    }

private slots:
    // The form is given the scripted page, and m_soso is enabled directly so the first click
    // reaches it without waiting.
    void init() {
        m_page = ScriptedPage();
        m_form = std::make_unique<TForm1>(QUrl(QStringLiteral("http://127.0.0.1:9/soft/quorvel/")), &m_page);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        panel()->m_soso->setEnabled(true);
    }
    void cleanup() { m_form.reset(); }

    void firstSearchAddsTabAndExpands() {
        // Answer 0 names the index of the tab this search adds.
        m_page.soItem = {0};
        QTest::mouseClick(panel()->m_soso, Qt::LeftButton);
        // With the panel untouched, the query carries the panel's default fields, and n is 1.
        QCOMPARE(m_page.calls,
                 QStringList{"SoItem(k=%E7%83%AD%E5%8D%96&sp=0&ep=99999999&area=&s=commissionVolume_desc&sc=1heart"
                             "&ec=5goldencrown,1)"});
        QCOMPARE(tabs()->count(), 1);
        QCOMPARE(tabs()->caption(0), QStringLiteral("热卖 - 所有类目"));
        QCOMPARE(tabs()->currentIndex(), 0);
        // 613 is the client height the tests read as expanded; 68, below, is the collapsed one.
        QCOMPARE(m_form->clientHeight(), 613);
    }

    void captions_data() {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("caption");
        // Each row gives the keyword, an index into m_cid and the caption expected; with no
        // keyword the caption is the category name alone.
        QTest::newRow("empty keyword") << "" << 0 << "所有类目";
        QTest::newRow("keyword and category") << "abc" << 14 << "abc - 手机";
        QTest::newRow("ampersand stays text") << "A&B" << 14 << "A&B - 手机";
    }

    void captions() {
        QFETCH(QString, keyword);
        QFETCH(int, category);
        QFETCH(QString, caption);
        panel()->m_keyword->setText(keyword);
        panel()->m_cid->setCurrentIndex(category);
        m_page.soItem = {0};
        QTest::mouseClick(panel()->m_soso, Qt::LeftButton);
        QCOMPARE(tabs()->caption(0), caption);
        // The bar's text doubles each '&' so that QTabBar draws it rather than taking it as a
        // mnemonic: "A&B - 手机" holds one, so tabText(0) must hold two.
        QCOMPARE(tabs()->bar()->tabText(0).count(QLatin1Char('&')), 2 * int(caption.count(QLatin1Char('&'))));
    }

    void answerNamingAnOpenTabSelectsIt() {
        // Three tabs are added, the last of them selected; the next search then answers 1, naming
        // the second tab.
        search({0, 1, 2});
        search({1});
        QCOMPARE(tabs()->count(), 3);
        // An answer naming an open tab selects it and adds nothing, and since the program selects
        // it, ShowPage is not called.
        QCOMPARE(tabs()->currentIndex(), 1);
        QCOMPARE(m_form->clientHeight(), 613);
        QVERIFY(!m_page.calls.join(' ').contains(QLatin1String("ShowPage")));
    }

    void answerBeyondTheTabsAddsNothing() {
        // With no tabs, answer 1 is beyond the count: no tab is added and the window stays
        // collapsed.
        search({1});
        QCOMPARE(tabs()->count(), 0);
        QCOMPARE(tabs()->currentIndex(), -1);
        QCOMPARE(m_form->clientHeight(), 68);
        search({0, 7});  // names no tab: none selected, no crash
        QCOMPARE(tabs()->count(), 1);
        // Answer 0 adds tab 0; the following answer 7 names no tab, so the selection is cleared to
        // -1 while the tab stays.
        QCOMPARE(tabs()->currentIndex(), -1);
    }

    void failedSearchKeepsWriteBacksOnly() {
        // m_sp is set above m_ep and m_sc's index above m_ec's, so the search writes each pair
        // back exchanged even though it fails.
        panel()->m_sp->setValue(500);
        panel()->m_ep->setValue(100);
        panel()->m_sc->setCurrentIndex(19);
        panel()->m_ec->setCurrentIndex(5);
        search({std::nullopt});
        QCOMPARE(panel()->m_sp->value(), 100);
        QCOMPARE(panel()->m_ep->value(), 500);
        QCOMPARE(panel()->m_sc->currentIndex(), 5);
        QCOMPARE(panel()->m_ec->currentIndex(), 19);
        // A failed search adds no tab and leaves the height collapsed.
        QCOMPARE(tabs()->count(), 0);
        QCOMPARE(m_form->clientHeight(), 68);
    }

    void closingTheLastTabCollapses() {
        search({0});
        // A DelPage answer of -1 means no tab is to be selected after the close.
        m_page.delPage = {-1};
        QTest::mouseClick(closeButton(0), Qt::LeftButton);
        QCOMPARE(tabs()->count(), 0);
        QCOMPARE(tabs()->currentIndex(), -1);
        QCOMPARE(m_form->clientHeight(), 68);
        // NextTabIndex is -1 once the last tab is gone.
        QCOMPARE(m_form->quickSearch()->NextTabIndex(), -1);
    }

    void failedCloseBeforeAnyCloseSelectsTabZero() {
        search({0, 1});
        // A failed close still removes the tab; with no earlier successful close, tab 0 is
        // selected.
        m_page.delPage = {std::nullopt};
        QTest::mouseClick(closeButton(1), Qt::LeftButton);
        QCOMPARE(tabs()->count(), 1);
        QCOMPARE(tabs()->currentIndex(), 0);
        m_page.delPage = {std::nullopt};
        QTest::mouseClick(closeButton(0), Qt::LeftButton);
        QCOMPARE(tabs()->count(), 0);
        // The second failed close removes the last tab, yet the height stays expanded, because
        // only a -1 answer collapses.
        QCOMPARE(m_form->clientHeight(), 613);  // only -1 collapses
    }

    void userSelectionCallsShowPageOnce() {
        search({0, 1, 2});
        m_page.calls.clear();
        QTabBar* bar = tabs()->bar();
        // A click on a tab's rectangle is a user selection and calls ShowPage once with that
        // index.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
        QCOMPARE(m_page.calls, QStringList{"ShowPage(0)"});
        QCOMPARE(tabs()->currentIndex(), 0);
        tabs()->setCurrentIndex(2);  // by the program: no call
        QCOMPARE(m_page.calls, QStringList{"ShowPage(0)"});
    }

    void closeButtonOfAnUnselectedTabSelectsThenCloses() {
        search({0, 1, 2});
        m_page.calls.clear();
        // After the close, the page answers that index 1 is to be selected.
        m_page.delPage = {1};
        QTest::mouseClick(closeButton(0), Qt::LeftButton);
        // A click on an unselected tab's close button first selects the tab, which calls ShowPage,
        // then closes it; the answer 1 becomes the selection among the two tabs left.
        QCOMPARE(m_page.calls, (QStringList{"ShowPage(0)", "DelPage(0)"}));
        QCOMPARE(tabs()->count(), 2);
        QCOMPARE(tabs()->currentIndex(), 1);
    }

    void minusOneWhileTabsRemainCollapses() {
        search({0, 1});
        // -1 collapses the window and clears the selection even while a tab remains.
        m_page.delPage = {-1};
        QTest::mouseClick(closeButton(1), Qt::LeftButton);
        QCOMPARE(tabs()->count(), 1);
        QCOMPARE(tabs()->currentIndex(), -1);
        QCOMPARE(m_form->clientHeight(), 68);
        // A click on the remaining tab is a user selection even though the bar shows it already.
        m_page.calls.clear();
        QTest::mouseClick(tabs()->bar(), Qt::LeftButton, {}, tabs()->bar()->tabRect(0).center());
        QCOMPARE(m_page.calls, QStringList{"ShowPage(0)"});
        // A later search answering 0 names the remaining tab, selects it and expands the window
        // again.
        search({0});
        QCOMPARE(m_form->clientHeight(), 613);
    }

    void keyboardAndMiddleClick() {
        search({0, 1, 2});
        m_page.calls.clear();
        // From tab 2, which the last search selected, Ctrl+Tab wraps to tab 0, and
        // Ctrl+Shift+Backtab goes back to tab 2; each is a user selection.
        QTest::keyClick(m_form.get(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabs()->currentIndex(), 0);  // wraps around
        QTest::keyClick(m_form.get(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(tabs()->currentIndex(), 2);
        m_page.delPage = {1};
        // Ctrl+W closes the selected tab, which is tab 2 here.
        QTest::keyClick(m_form.get(), Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(tabs()->count(), 2);
        m_page.delPage = {0};
        // A middle click closes the tab under the cursor, selecting it first, so the calls are
        // ShowPage(0) then DelPage(0).
        QTest::mouseClick(tabs()->bar(), Qt::MiddleButton, {}, tabs()->bar()->tabRect(0).center());
        QCOMPARE(tabs()->count(), 1);
        QCOMPARE(m_page.calls, (QStringList{"ShowPage(0)", "ShowPage(2)", "DelPage(2)", "ShowPage(0)", "DelPage(0)"}));
    }

    // A lost page keeps the tabs: once it is back, each tab's search runs
    // again in order and the selected tab is shown; a page that does not
    // come back, or answers out of step, leaves no tabs.
    void lostPageRunsTheTabsAgain_data() {
        // loaded is passed to pageReloaded, answers are queued for the searches run again, and
        // kept says whether the tabs survive.
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("kept");
        QTest::newRow("back in step") << true << QList<int>{0, 1, 2} << true;
        // The second answer is 0 where the second tab's index 1 is expected, and the third search
        // finds no answer at all.
        QTest::newRow("answers out of step") << true << QList<int>{0, 0} << false;
        QTest::newRow("page does not load") << false << QList<int>{} << false;
    }

    void lostPageRunsTheTabsAgain() {
        QFETCH(bool, loaded);
        QFETCH(QList<int>, answers);
        QFETCH(bool, kept);
        search({0, 1, 2});
        // Selected by the program, so no ShowPage call is recorded before the page is lost.
        tabs()->setCurrentIndex(1);
        // Saved before the clear: the searches run again must repeat these calls in order, query
        // for query.
        const QStringList searches = m_page.calls;
        m_page.calls.clear();
        m_form->quickSearch()->pageLost();
        QCOMPARE(tabs()->count(), 3);  // nothing changes until the page is back
        for (int a : answers) m_page.soItem.push_back(a);
        m_form->quickSearch()->pageReloaded(loaded);
        if (kept) {
            // The three SoItem calls again, then ShowPage for the tab that was selected.
            QCOMPARE(m_page.calls, searches + QStringList{"ShowPage(1)"});
            QCOMPARE(tabs()->count(), 3);
            QCOMPARE(tabs()->caption(2), QStringLiteral("k2 - 所有类目"));
            QCOMPARE(tabs()->currentIndex(), 1);
            QCOMPARE(m_form->clientHeight(), 613);
        } else {
            QCOMPARE(tabs()->count(), 0);
            QCOMPARE(m_form->clientHeight(), 68);
        }
        m_page.calls.clear();
        // The lost state is used up by the first reload, so a later load runs no searches.
        m_form->quickSearch()->pageReloaded(true);  // a later load alone runs nothing
        QVERIFY(m_page.calls.isEmpty());
    }

    // Tab captions as drawn, selected and not, reach AA on a light and on a
    // dark palette: the ink farthest from the tab's own face against it.
    void tabCaptionsReadableOnEveryPalette_data() {
        // Each row gives a window colour and a text colour; a base colour is chosen from the
        // window's lightness below.
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("text");
        QTest::newRow("light") << QColor("#efefef") << QColor("#000000");
        QTest::newRow("dark") << QColor("#31363b") << QColor("#eff0f1");
    }

    void tabCaptionsReadableOnEveryPalette() {
        QFETCH(QColor, window);
        QFETCH(QColor, text);
        // The seven-colour QPalette constructor: window text, window (button), light, dark, mid,
        // text, then base, which is dark grey when the window's lightness is below 128 and white
        // otherwise.
        QPalette palette(text, window, window.lighter(130), window.darker(130), window.darker(115), text,
                         window.lightness() < 128 ? QColor("#232629") : QColor("#ffffff"));
        // The whole application's palette, as a system theme sets it.
        const QPalette before = QApplication::palette();
        QApplication::setPalette(palette);
        // The guard restores the application palette even when a QVERIFY below returns early, so
        // later tests are not drawn with it.
        const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
        // A strip of its own, outside any form, with tab 0 selected and tab 1 not.
        ResultTabStrip strip;
        strip.addTab(QStringLiteral("热卖 - 所有类目"));
        strip.addTab(QStringLiteral("连衣裙 - 女装"));
        strip.setCurrentIndex(0);
        strip.resize(400, 60);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        // The bar as actually drawn, so the colours checked are the pixels a user sees.
        const QImage image = strip.bar()->grab().toImage();
        for (int tab = 0; tab < 2; ++tab) {
            // Inset by 3 pixels to leave out the tab's frame; the right edge is cut short of the
            // close button so its glyph is not taken for the caption.
            QRect r = strip.bar()->tabRect(tab).adjusted(3, 3, -3, -3);
            if (const QWidget* close = strip.bar()->tabButton(tab, QTabBar::RightSide)) r.setRight(close->geometry().left() - 2);
            QMap<QRgb, int> seen;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) ++seen[image.pixel(x, y)];
            // The face is the colour with the most pixels in the rectangle; seen[face] looks up an
            // existing key, so it adds no entry.
            QRgb face = seen.firstKey();
            for (auto it = seen.cbegin(); it != seen.cend(); ++it)
                if (it.value() > seen[face]) face = it.key();
            // The best contrast of any colour against the face is taken as the caption's ink,
            // since antialiased edge pixels contrast less than the ink itself.
            double best = 0;
            for (auto it = seen.cbegin(); it != seen.cend(); ++it)
                best = std::max(best, ReadableColors::contrast(QColor(it.key()), QColor(face)));
            // On failure the message names the tab and its ratio.
            QVERIFY2(best >= ReadableColors::AA, qPrintable(QStringLiteral("tab %1: %2").arg(tab).arg(best)));
        }
    }
};

QUORVEL_WEB_TEST_MAIN(QuickSearchTest)
#include "QuickSearchTest.moc"
