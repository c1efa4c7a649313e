// The results page drawing in the real browser engine, inside the real window,
// against the real service on loopback over a fixture catalog.
#include <filesystem>
#include <fstream>
#include <thread>

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QWebEngineView>

#include <httplib.h>

#include "CatalogApi.h"
#include "catalog/CatalogHandle.h"
#include "catalog/CatalogIndex.h"
#include "catalog/CatalogWriter.h"
#include "catalog/FeedImporter.h"
#include "ResultTabStrip.h"
#include "PageScriptBridge.h"
#include "ProcessKiller.h"
#include "ResultsService.h"
#include "catalog/SampleCatalog.h"
#include "SearchApi.h"
#include "SearchPanel.h"
#include "ShellOpener.h"
#include "BrowserUnavailableNotice.h"
#include "Unit1.h"
#include "WebTestMain.h"

using namespace quorvel;
namespace fs = std::filesystem;

namespace {

// A page in a browser of its own (as the user's browser shows the advanced
// search), and scripts run in it.
class BrowserPage {
public:
    // The view is shown before loading, and the spy is made before load() so a quick loadFinished
    // is not missed; m_loaded stays false when no loadFinished arrives within 15 seconds.
    explicit BrowserPage(const QUrl& url) {
        m_view.resize(1000, 700);
        m_view.show();
        QSignalSpy loaded(&m_view, &QWebEngineView::loadFinished);
        m_view.load(url);
        m_loaded = loaded.wait(15000);
    }
    bool loaded() const { return m_loaded; }
    // The script's value; the test fails when it gives none within ten seconds.
    QVariant run(const QString& script) {
        // The callback writes these locals by reference; the wait below keeps them alive while the
        // answer is expected.
        QVariant result;
        bool done = false;
        m_view.page()->runJavaScript(script, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        // qVerify records a failure for the current test but does not return, so after a timeout
        // the caller gets an invalid QVariant.
        QTest::qVerify(QTest::qWaitFor([&] { return done; }, 10000), "done", "the page's script gave no answer",
                       __FILE__, __LINE__);
        return result;
    }

private:
    QWebEngineView m_view;
    bool m_loaded = false;
};

}  // namespace

namespace {
// A one-element JSON array, compact, is ["..."] with the text escaped; dropping the first and last
// characters leaves a quoted literal that can be pasted into a script: a'b becomes "a'b".
QString jsString(const QString& text) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}
// The query the tests use to reach every item: no keyword, sorted by price_asc; tests that need a
// second, different search replace price_asc in it.
const QString kAll = QStringLiteral("k=&sp=0&ep=99999999&area=&s=price_asc&sc=1heart&ec=5goldencrown");
}

// The catalog, service and picture host are built once in initTestCase; each test gets a fresh
// form in init.
class ResultsPageTest : public QObject {
    Q_OBJECT

    fs::path m_dir;
    // Shared with each service startService makes, so the service can be destroyed and started
    // again over the same index.
    std::shared_ptr<const CatalogIndex> m_index;
    std::unique_ptr<ResultsService> m_service;
    httplib::Server m_pictures;  // stands in for a shop's picture host
    // Runs the picture host's listen loop until cleanupTestCase stops it.
    std::thread m_picturesThread;
    // 0 before the first start; the port start returns is kept and passed to later starts, so a
    // page already loaded still reaches a service started again.
    int m_port = 0;
    std::unique_ptr<TForm1> m_form;
    // Every address the shell opener is handed, in place of opening a browser.
    QList<QUrl> m_opened;

    // Unlike BrowserPage::run, a timeout only warns and returns an invalid QVariant, so it can be
    // polled inside QTRY and qWaitFor without failing the test.
    QVariant js(const QString& script) {
        QVariant result;
        bool done = false;
        m_form->web()->page()->runJavaScript(script, [&](const QVariant& v) { result = v; done = true; });
        if (!QTest::qWaitFor([&] { return done; }, 10000)) qWarning("script gave no answer: %s", qPrintable(script));
        return result;
    }
    // Polls the page's view.dataset.state for up to 15 seconds.
    bool waitForState(const QString& state) {
        return QTest::qWaitFor([&] { return js(QStringLiteral("view.dataset.state")).toString() == state; }, 15000);
    }
    void search(const QString& query) {
        // Makes the search through the bridge with a raw query, without the panel; it must get an
        // answer.
        QVERIFY(m_form->bridge()->SoItem(query, 1).has_value());
    }
    // Searches 连衣裙 from the panel; where its one card's link is.
    void searchForOneCard(QPoint& center) {
        // Searches from the panel the way a user does.
        m_form->panel()->m_keyword->setText(QStringLiteral("连衣裙"));
        QTest::mouseClick(m_form->panel()->m_soso, Qt::LeftButton);
        QVERIFY(waitForState(QStringLiteral("ready")));
        // The middle of the card's link in page coordinates, which callers click as coordinates of
        // the view's focus proxy. A QVERIFY here returns from this helper only, so callers check
        // currentTestFailed before going on.
        const QVariantList rect =
            js("(() => { const r = document.querySelector('.card-link').getBoundingClientRect();"
               " return [r.left + r.width / 2, r.top + r.height / 2]; })()").toList();
        QCOMPARE(rect.size(), 2);
        center = QPoint(rect[0].toInt(), rect[1].toInt());
    }
    // Whether the characters of the element's text are drawn left to right in
    // the order they are stored (one line).
    bool drawnInOrder(const QString& selector) {
        // Takes the left edge of every drawn character, skipping zero-width ones; the result is
        // true only when at least four were drawn and each lies strictly right of the one before,
        // so text wrapped onto a second line or drawn reordered fails.
        return js(QStringLiteral(R"JS((() => {
            const root = document.querySelector('%1');
            const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
            const lefts = [];
            for (let node = walker.nextNode(); node; node = walker.nextNode()) {
              for (let i = 0; i < node.length; ++i) {
                const range = document.createRange();
                range.setStart(node, i);
                range.setEnd(node, i + 1);
                const r = range.getBoundingClientRect();
                if (r.width > 0) lefts.push(r.left);
              }
            }
            return lefts.length > 3 && lefts.every((x, i) => i === 0 || x > lefts[i - 1]);
          })())JS").arg(selector)).toBool();
    }
    void searchFromPanel(const QString& keyword) {
        // Unlike searchForOneCard, it does not wait for the results.
        m_form->panel()->m_keyword->setText(keyword);
        QTest::mouseClick(m_form->panel()->m_soso, Qt::LeftButton);
    }
    void startService() {
        // A service over m_index on loopback, on the port kept in m_port.
        m_service = std::make_unique<ResultsService>(SearchApi(m_index));
        m_port = m_service->start("127.0.0.1", m_port);
    }

private slots:
    void initTestCase() {
        // The catalog directory is named by process id, so two runs at once write to different
        // folders.
        m_dir = fs::temp_directory_path() / ("quorvel-page-test-" + std::to_string(QCoreApplication::applicationPid()));
        std::ifstream feed(fs::path(QUORVEL_FIXTURES_DIR) / "catalog.jsonl");
        FeedImporter::Summary summary;
        auto items = FeedImporter::read(feed, summary);
        // The fixture feed's items plus 40 generated ones.
        for (auto& item : SampleCatalog::generate(40)) items.push_back(std::move(item));  // enough for three pages

        std::ifstream icon(fs::path(QUORVEL_ICON_PNG), std::ios::binary);
        const std::string png((std::istreambuf_iterator<char>(icon)), std::istreambuf_iterator<char>());
        m_pictures.Get("/pic.png", [png](const httplib::Request&, httplib::Response& res) {
            res.set_content(png, "image/png");
        });
        // The port is bound before the listen thread starts, so the pictured item's address can be
        // written first.
        const int picturePort = m_pictures.bind_to_any_port("127.0.0.1");
        m_picturesThread = std::thread([this] { m_pictures.listen_after_bind(); });
        // Copies of the first item with new ids, 200 to 204, each carrying one case a test below
        // searches for by its title.
        CatalogItem pictured = items.front();
        pictured.id = 200;
        pictured.title = "图片测试商品";
        // The only item whose picture is served, by the loopback host.
        pictured.image = "http://127.0.0.1:" + std::to_string(picturePort) + "/pic.png";
        items.push_back(pictured);
        // Bidirectional controls in the feed's text (the import refuses them
        // now; a catalog written before may hold them) and a link that is no address.
        CatalogItem reversed = items.front();
        reversed.id = 201;
        // U+202E in the title and in the seller's name, for bidirectionalControlsReorderNothing.
        reversed.title = "gnp\u202Eexe.png 双向";
        reversed.seller = "ab\u202Ecd";
        items.push_back(reversed);
        CatalogItem badLink = items.front();
        badLink.id = 202;
        badLink.title = "坏链接商品";
        // A quote inside the link, for aLinkThatIsNoAddressOpensNothing.
        badLink.url = "http://a\"onmouseover=\"x";
        items.push_back(badLink);
        // Titles written as shoppers and shops write them: traditional, full-width, accented capitals.
        for (const auto& [id, title] : {std::pair{203, "藍牙音響 ＳＯＵＮＤ１ 便攜"}, std::pair{204, "Éthiopie Café 咖啡豆"}}) {
            CatalogItem written = items.front();
            written.id = static_cast<std::uint64_t>(id);
            written.title = title;
            items.push_back(written);
        }
        // Written before opening, so the index reads a whole catalog; the service starts last,
        // over the open index.
        CatalogWriter::write(m_dir, std::move(items));
        m_index = CatalogIndex::open(m_dir);
        startService();
    }
    void cleanupTestCase() {
        m_service.reset();
        while (!m_pictures.is_running()) QTest::qWait(10);
        m_pictures.stop();
        m_picturesThread.join();
        fs::remove_all(m_dir);
    }

    void init() {
        m_opened.clear();
        m_form = std::make_unique<TForm1>(QUrl(QStringLiteral("http://127.0.0.1:%1/soft/quorvel/").arg(m_port)));
        // Clicks in the page record their address and report success, so no real browser opens;
        // anUnopenableBrowserIsSaidWithTheAddressToCopy replaces it with one that fails.
        m_form->shell().setUrlOpener([this](const QUrl& url) { m_opened << url; return true; });
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        // Waits up to 30 seconds for m_soso to become enabled before any test clicks it.
        QTRY_VERIFY_WITH_TIMEOUT(m_form->panel()->m_soso->isEnabled(), 30000);
    }
    void cleanup() { m_form.reset(); }

    void drawsCardsWithTheirFields() {
        m_form->panel()->m_keyword->setText(QStringLiteral("进口奶粉"));
        QTest::mouseClick(m_form->panel()->m_soso, Qt::LeftButton);
        QVERIFY(waitForState(QStringLiteral("ready")));
        // The fixture holds one item for this keyword; each field is checked as the card shows it.
        QCOMPARE(js("document.querySelectorAll('.card').length").toInt(), 1);
        QCOMPARE(js("document.querySelector('.summary .total').textContent").toString(), QStringLiteral("找到 1 件商品"));
        QVERIFY(js("document.querySelector('.summary .took').textContent").toString().startsWith(QStringLiteral("用时 ")));
        QCOMPARE(js("document.querySelector('.card .title').textContent").toString(), QStringLiteral("进口奶粉 热卖 包邮"));
        QCOMPARE(js("document.querySelector('.card .title mark').textContent").toString(), QStringLiteral("进口奶粉"));
        QVERIFY(js("document.querySelector('.card .price').textContent").toString().startsWith(QStringLiteral("¥268.00")));
        QCOMPARE(js("document.querySelector('.card .sales').textContent").toString(), QStringLiteral("已售 120 件"));
        QCOMPARE(js("document.querySelector('.card .place').textContent").toString(), QStringLiteral("日本"));
        QCOMPARE(js("document.querySelector('.card .nick').textContent").toString(), QStringLiteral("海淘"));
        QCOMPARE(js("document.querySelector('.card .credit').textContent").toString(), QStringLiteral("四钻"));
        QCOMPARE(js("[...document.querySelectorAll('.card .badge')].map(b => b.textContent).join()").toString(),
                 QStringLiteral("海外商品,消保商品"));
        // That item has no picture, so its card keeps the placeholder.
        QVERIFY(js("!!document.querySelector('.card .placeholder')").toBool());
    }

    void picturesLoadLazilyInPlaceOfThePlaceholder() {
        m_form->panel()->m_keyword->setText(QStringLiteral("图片测试"));
        QTest::mouseClick(m_form->panel()->m_soso, Qt::LeftButton);
        QVERIFY(waitForState(QStringLiteral("ready")));
        // The picture is loaded lazily; naturalWidth is nonzero only once its data has arrived
        // from the picture host.
        QCOMPARE(js("document.querySelector('.card img').loading").toString(), QStringLiteral("lazy"));
        QTRY_COMPARE_WITH_TIMEOUT(js("document.querySelector('.card img').naturalWidth").toInt(), 48, 10000);
        // Once the picture has loaded, the placeholder is removed.
        QTRY_VERIFY(!js("!!document.querySelector('.card .placeholder')").toBool());
    }

    void pagesForwardAndBack() {
        search(kAll);
        QVERIFY(waitForState(QStringLiteral("ready")));
        // 20 cards to a page, as the next page shows, over the whole catalog.
        QCOMPARE(js("document.querySelector('.position').textContent").toString(), QStringLiteral("第 1 / 3 页"));
        const QString firstTitle = js("document.querySelector('.card .title').textContent").toString();
        js("document.querySelector('.pager .next').click()");
        QTRY_COMPARE_WITH_TIMEOUT(js("document.querySelector('.position')?.textContent ?? ''").toString(),
                                  QStringLiteral("第 2 / 3 页"), 10000);
        QCOMPARE(js("document.querySelectorAll('.card').length").toInt(), 20);
        // The keys a browser user expects: Alt+Left goes back a page.
        m_form->web()->setFocus();
        // Keys go to the view's focus proxy, the widget that receives input for the page.
        QWidget* inPage = m_form->web()->focusProxy();
        QVERIFY(inPage);
        QTest::keyClick(inPage, Qt::Key_Left, Qt::AltModifier);
        QTRY_COMPARE_WITH_TIMEOUT(js("document.querySelector('.position')?.textContent ?? ''").toString(),
                                  QStringLiteral("第 1 / 3 页"), 10000);
        // Going back shows the first page's own first card again.
        QCOMPARE(js("document.querySelector('.card .title').textContent").toString(), firstTitle);
    }

    void emptySearchSaysWhatToLoosen() {
        m_form->panel()->m_keyword->setText(QStringLiteral("火星"));
        // With m_oi checked, the empty page lists it beside the keyword as something to loosen.
        m_form->panel()->m_oi->setChecked(true);
        QTest::mouseClick(m_form->panel()->m_soso, Qt::LeftButton);
        QVERIFY(waitForState(QStringLiteral("empty")));
        QCOMPARE(js("[...document.querySelectorAll('.loosen li')].map(li => li.textContent).join()").toString(),
                 QStringLiteral("关键字“火星”,海外商品"));
    }

    void deadServiceShowsErrorAndRetryRecovers() {
        // The port is kept in m_port, so the page's address stays the same.
        m_service.reset();  // the page is loaded; its service is now gone
        search(kAll);
        QVERIFY(waitForState(QStringLiteral("error")));
        QVERIFY(!js("document.querySelector('.status .message').textContent").toString().isEmpty());
        // The service starts again on the same port, so the retry button reaches it without
        // reloading the page.
        startService();
        js("document.querySelector('.retry').click()");
        QVERIFY(waitForState(QStringLiteral("ready")));
    }

    // A count narrows the page's results in place; its chip takes it back.
    void countsNarrowAndChipsWiden() {
        search(kAll);
        QVERIFY(waitForState(QStringLiteral("ready")));
        const QString allTotal = js("document.querySelector('.summary .total').textContent").toString();
        // The first count's number and its label, which the chip must name once the count is
        // clicked.
        const int count = js("Number(document.querySelector('.facet-row .facet .facet-count').textContent)").toInt();
        const QString label = js("document.querySelector('.facet-row .facet').firstChild.textContent").toString();
        QVERIFY(count > 0);
        // The trailing "true" gives the script a value, so js does not wait for an answer that
        // never comes.
        js("document.querySelector('.facet-row .facet').click(); true");
        QTRY_COMPARE_WITH_TIMEOUT(js("document.querySelector('.summary .total')?.textContent ?? ''").toString(),
                                  QStringLiteral("找到 %1 件商品").arg(count), 10000);
        QCOMPARE(js("document.querySelector('.chip').textContent").toString(), QStringLiteral("类目：%1 ×").arg(label));
        // The same query made again through the bridge is answered 0.
        QCOMPARE(m_form->bridge()->SoItem(kAll, 1), 0);  // the page's own search is as it was
        // Counts are text: their names make no elements of their own.
        QCOMPARE(js("document.querySelectorAll('.facets *:not(div):not(span):not(button)').length").toInt(), 0);
        js("document.querySelector('.chip').click(); true");
        QTRY_COMPARE_WITH_TIMEOUT(js("document.querySelector('.summary .total')?.textContent ?? ''").toString(), allTotal,
                                  10000);
        // Clicking the chip brings back the first total and removes the chip.
        QCOMPARE(js("document.querySelectorAll('.chip').length").toInt(), 0);
    }

    // A keyword in another form than the title's finds it, and the marks
    // fall on the title's own characters.
    void keywordsInAnyFormMarkWhatTheTitleShows_data() {
        // Each row gives a keyword, the one title it must find, and the parts of that title that
        // must be marked, in order.
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("marked");
        QTest::newRow("simplified keyword, traditional title")
            << QStringLiteral("蓝牙音响") << QStringLiteral("藍牙音響 ＳＯＵＮＤ１ 便攜") << QStringList{QStringLiteral("藍牙音響")};
        QTest::newRow("plain keyword, full-width title")
            << QStringLiteral("Sound1 便携") << QStringLiteral("藍牙音響 ＳＯＵＮＤ１ 便攜")
            << QStringList{QStringLiteral("ＳＯＵＮＤ１"), QStringLiteral("便攜")};
        QTest::newRow("accented capitals") << QStringLiteral("CAFÉ ÉTHIOPIE") << QStringLiteral("Éthiopie Café 咖啡豆")
                                           << QStringList{QStringLiteral("Éthiopie"), QStringLiteral("Café")};
    }
    void keywordsInAnyFormMarkWhatTheTitleShows() {
        QFETCH(QString, keyword);
        QFETCH(QString, title);
        QFETCH(QStringList, marked);
        m_form->panel()->m_keyword->setText(keyword);
        QTest::mouseClick(m_form->panel()->m_soso, Qt::LeftButton);
        QVERIFY(waitForState(QStringLiteral("ready")));
        // Only the one item is found, and its title is shown as stored, not in the keyword's form.
        QCOMPARE(js("[...document.querySelectorAll('.card .title')].map(t => t.textContent)").toStringList(), QStringList{title});
        QCOMPARE(js("[...document.querySelectorAll('.card .title mark')].map(m => m.textContent)").toStringList(), marked);
    }

    void markupInATitleIsText() {
        m_form->panel()->m_keyword->setText(QStringLiteral("热水壶"));
        QTest::mouseClick(m_form->panel()->m_soso, Qt::LeftButton);
        QVERIFY(waitForState(QStringLiteral("ready")));
        // The title is stored with markup; it must show as text and make no b element.
        QCOMPARE(js("document.querySelector('.card .title').textContent").toString(), QStringLiteral("<b>热水壶</b>"));
        QCOMPARE(js("document.querySelectorAll('.card .title b').length").toInt(), 0);
    }

    void itemClickOpensTheUsersBrowser() {
        QPoint card;
        searchForOneCard(card);
        if (QTest::currentTestFailed()) return;
        QWidget* inPage = m_form->web()->focusProxy();
        QVERIFY(inPage);
        // Taken before the click, to prove the click did not navigate the view itself.
        const QUrl before = m_form->web()->url();
        QTest::mouseClick(inPage, Qt::LeftButton, {}, card);
        QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), 1, 10000);
        QCOMPARE(m_opened.first(), QUrl(QStringLiteral("https://shop.example.com/101")));
        // Gives a navigation time to begin before the address is compared.
        QTest::qWait(300);
        QCOMPARE(m_form->web()->url(), before);
        QCOMPARE(js("view.dataset.state").toString(), QStringLiteral("ready"));
    }

    // With no browser to open, the user is told once, with the address.
    void anUnopenableBrowserIsSaidWithTheAddressToCopy() {
        // Every open fails, as with no browser to open.
        m_form->shell().setUrlOpener([this](const QUrl& url) { m_opened << url; return false; });
        QPoint card;
        searchForOneCard(card);
        if (QTest::currentTestFailed()) return;
        // Two clicks, each of which must reach the opener, before the notice is counted.
        for (int click = 1; click <= 2; ++click) {
            QTest::mouseClick(m_form->web()->focusProxy(), Qt::LeftButton, {}, card);
            QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), click, 10000);
        }
        QTRY_VERIFY(m_form->browserNotice().box());
        QCOMPARE(m_form->findChildren<QMessageBox*>().size(), 1);  // one notice, not one a click
        QVERIFY(m_form->browserNotice().box()->text().contains(QStringLiteral("https://shop.example.com/101")));
        QPushButton* copy = m_form->browserNotice().box()->findChild<QPushButton*>(QStringLiteral("copyAddress"));
        QVERIFY(copy);
        // Copies the address to the clipboard; the notice then closes.
        copy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://shop.example.com/101"));
        QTRY_VERIFY(!m_form->browserNotice().box());

        // 高级搜索 with no program beside the working directory and no browser: its page's address.
        QTest::mouseClick(m_form->panel()->m_soso2, Qt::LeftButton);
        QTRY_VERIFY(m_form->browserNotice().box());
        QVERIFY(m_form->browserNotice().box()->text().contains(QStringLiteral("/soft/quorvel/advanced.html")));
    }

    // The advanced search's own page, as the user's browser shows it.
    void theAdvancedSearchFindsWithExcludedWords() {
        // Opened from a damaged link (its #part is not UTF-8 once decoded): the form still searches.
        BrowserPage browser(QUrl(QStringLiteral("http://127.0.0.1:%1/soft/quorvel/advanced.html#k%3D%E0").arg(m_port)));
        QVERIFY(browser.loaded());
        const auto run = [&](const QString& script) { return browser.run(script); };
        // More than 70 options shows the category list was filled in spite of the damaged link.
        QVERIFY(run(QStringLiteral("document.querySelector('select[name=cid]').options.length")).toInt() > 70);
        // k and nk are filled and the form is submitted; nk holds two words, each to be excluded.
        run(QStringLiteral("document.querySelector('input[name=k]').value = '热';"
                           "document.querySelector('input[name=nk]').value = '包邮 奶';"
                           "document.querySelector('button[type=submit]').click();"));
        QVERIFY(QTest::qWaitFor([&] { return run(QStringLiteral("view.dataset.state")).toString() == "ready"; }, 15000));
        // The submitted fields are kept in the page's hash.
        QVERIFY(run(QStringLiteral("location.hash")).toString().contains(QStringLiteral("nk%3D")));
        const QStringList titles =
            run(QStringLiteral("[...document.querySelectorAll('.card .title')].map(t => t.textContent)")).toStringList();
        QVERIFY(!titles.isEmpty());
        for (const QString& title : titles) {
            QVERIFY2(title.contains(QStringLiteral("热")), qPrintable(title));
            QVERIFY2(!title.contains(QStringLiteral("包邮")) && !title.contains(QStringLiteral("奶")), qPrintable(title));
        }
        // A title from the fixture that holds the keyword and neither excluded word must be among
        // them.
        QVERIFY(titles.contains(QStringLiteral("智能手机 热卖")));
        QVERIFY(run(QStringLiteral("!!document.querySelector('.facets')")).toBool());  // counts, as the program's page
    }

    // The advanced search's words, excluded words and phrase in other forms than the titles'.
    void theAdvancedSearchFoldsEveryField() {
        BrowserPage browser(QUrl(QStringLiteral("http://127.0.0.1:%1/soft/quorvel/advanced.html").arg(m_port)));
        QVERIFY(browser.loaded());
        const auto run = [&](const QString& script) { return browser.run(script); };
        const QString titles = QStringLiteral("[...document.querySelectorAll('.card .title')].map(t => t.textContent)");
        struct Row {
            // Field values for one submission and the titles it must find, in order; an empty list
            // means nothing may be found.
            QString k, nk, phrase;
            QStringList titles;
        };
        const Row rows[] = {
            {QStringLiteral("藍牙"), QString(), QString(), {QStringLiteral("藍牙音響 ＳＯＵＮＤ１ 便攜")}},
            {QStringLiteral("藍牙"), QStringLiteral("音响"), QString(), {}},  // excluded in another form
            {QString(), QString(), QStringLiteral("ÉTHIOPIE CAFÉ"), {QStringLiteral("Éthiopie Café 咖啡豆")}},
            {QString(), QString(), QStringLiteral("sound1 便携"), {QStringLiteral("藍牙音響 ＳＯＵＮＤ１ 便攜")}},
        };
        for (const Row& row : rows) {
            // The state is cleared before each submit, so the wait below sees this row's answer
            // and not the last row's "ready"; jsString quotes each field for the script.
            run(QStringLiteral("view.dataset.state = '';"
                               "document.querySelector('input[name=k]').value = %1;"
                               "document.querySelector('input[name=nk]').value = %2;"
                               "document.querySelector('input[name=phrase]').value = %3;"
                               "document.querySelector('button[type=submit]').click();")
                    .arg(jsString(row.k), jsString(row.nk), jsString(row.phrase)));
            // "empty" is accepted too, since a row may expect no titles.
            QVERIFY2(QTest::qWaitFor([&] { const QString s = run(QStringLiteral("view.dataset.state")).toString();
                                           return s == "ready" || s == "empty"; }, 15000), qPrintable(row.k + row.phrase));
            // Also holds for rows expecting nothing: the title list must then be empty.
            QCOMPARE(run(titles).toStringList(), row.titles);
        }
    }

    void switchingTabsKeepsEachPagesScroll() {
        search(kAll);
        QVERIFY(waitForState(QStringLiteral("ready")));
        // Tabs are added by hand; each search here is made through the bridge, not the panel.
        m_form->tabStrip()->addTab(QStringLiteral("a"));
        js("window.scrollTo(0, 400)");
        QTRY_COMPARE(js("window.scrollY").toInt(), 400);
        // A second search, by price_desc, for the second tab.
        search(QString(kAll).replace(QStringLiteral("price_asc"), QStringLiteral("price_desc")));
        m_form->tabStrip()->addTab(QStringLiteral("b"));
        m_form->tabStrip()->setCurrentIndex(1);
        QVERIFY(waitForState(QStringLiteral("ready")));
        js("window.scrollTo(0, 150)");
        QTRY_COMPARE(js("window.scrollY").toInt(), 150);
        QTabBar* bar = m_form->tabStrip()->bar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
        // Selecting each tab again brings back the scroll it had when left.
        QTRY_COMPARE(js("window.scrollY").toInt(), 400);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        QTRY_COMPARE(js("window.scrollY").toInt(), 150);
    }

    // U+202E in a title or a seller's name would draw "gnp\u202Eexe.png" as
    // "gnpgnp.exe": the characters are drawn in the order they are stored.
    void bidirectionalControlsReorderNothing() {
        searchFromPanel(QStringLiteral("双向"));
        QVERIFY(waitForState(QStringLiteral("ready")));
        QVERIFY(drawnInOrder(QStringLiteral(".card .title")));
        QVERIFY(drawnInOrder(QStringLiteral(".card .nick")));
        // textContent shows the control characters removed from both the title and the seller's
        // name.
        QCOMPARE(js("document.querySelector('.card .title').textContent").toString(), QStringLiteral("gnpexe.png 双向"));
        QCOMPARE(js("document.querySelector('.card .nick').textContent").toString(), QStringLiteral("abcd"));
    }

    // A link from the page that is no web address opens nothing, starts
    // nothing and brings no notice.
    void aLinkThatIsNoAddressOpensNothing() {
        searchFromPanel(QStringLiteral("坏链接"));
        QVERIFY(waitForState(QStringLiteral("ready")));
        const QVariantList at = js("(() => { const r = document.querySelector('.card-link').getBoundingClientRect();"
                                   " return [r.left + r.width / 2, r.top + r.height / 2]; })()").toList();
        QCOMPARE(at.size(), 2);
        // Counts browserFailed signals, which a failed open would emit.
        QSignalSpy failed(&m_form->shell(), &ShellOpener::browserFailed);
        QTest::mouseClick(m_form->web()->focusProxy(), Qt::LeftButton, {}, QPoint(at[0].toInt(), at[1].toInt()));
        // Waits half a second, so an open or a notice that was going to come has had time to.
        QTest::qWait(500);
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(failed.size(), 0);
        QVERIFY(!m_form->browserNotice().box());
        QCOMPARE(js("view.dataset.state").toString(), QStringLiteral("ready"));
    }

    // The cards are reached by Tab, in order, with the focus drawn; Enter on
    // one opens it.
    void cardsAreReachedByKeyboard() {
        search(kAll);
        QVERIFY(waitForState(QStringLiteral("ready")));
        m_form->web()->setFocus();
        QWidget* inPage = m_form->web()->focusProxy();
        QVERIFY(inPage);
        // Focus starts on the last count button, so the next Tab reaches the first card.
        QVERIFY(js("(() => { const b = [...document.querySelectorAll('.facets button')]; b[b.length - 1].focus();"
                   " return document.activeElement === b[b.length - 1]; })()").toBool());
        for (int card = 0; card < 3; ++card) {
            QTest::keyClick(inPage, Qt::Key_Tab);
            QTRY_COMPARE(js("[...document.querySelectorAll('.card-link')].indexOf(document.activeElement)").toInt(), card);
            // Each card focused by Tab matches :focus-visible and is drawn with an outline.
            QVERIFY(js("document.activeElement.matches(':focus-visible')"
                       " && getComputedStyle(document.activeElement).outlineStyle !== 'none'").toBool());
        }
        const QString href = js("document.activeElement.href").toString();
        QVERIFY(href.startsWith(QStringLiteral("http")));
        // Enter opens the card that holds the focus, with the address its link shows.
        QTest::keyClick(inPage, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), 1, 10000);
        QCOMPARE(m_opened.first(), QUrl(href));
        // Landmarks: the counts are a toolbar, the results a list.
        QCOMPARE(js("document.querySelector('.facets').getAttribute('role')").toString(), QStringLiteral("toolbar"));
        QCOMPARE(js("document.querySelector('ul.grid').getAttribute('aria-label')").toString(), QStringLiteral("搜索结果"));
    }

    // A renderer that dies takes the result pages with it, not the tabs: the
    // page loads again, every tab's search is made again in order, and the
    // tab that was selected shows its search.
    void tabsOutliveTheRenderer() {
        // Five searches from the panel, one tab each; every keyword finds at least one item in the
        // fixture catalog.
        const QStringList keywords{QStringLiteral("连衣裙"), QStringLiteral("进口奶粉"), QStringLiteral("热水壶"),
                                   QStringLiteral("图片测试"), QStringLiteral("双向")};
        for (const QString& keyword : keywords) {
            searchFromPanel(keyword);
            QVERIFY(waitForState(QStringLiteral("ready")));
        }
        ResultTabStrip* tabs = m_form->tabStrip();
        QCOMPARE(tabs->count(), 5);
        QTest::mouseClick(tabs->bar(), Qt::LeftButton, {}, tabs->bar()->tabRect(2).center());
        QTRY_VERIFY(js("document.querySelector('.card .title')?.textContent ?? ''").toString().contains(keywords[2]));
        QSignalSpy reloaded(m_form->bridge(), &PageScriptBridge::pageReloaded);
        // Kills the page's renderer process; the bridge then emits pageReloaded once the page has
        // loaded again, which is waited for up to 20 seconds.
        QVERIFY(KillProcess(m_form->web()->page()->renderProcessPid()));
        QVERIFY(reloaded.wait(20000));
        QCOMPARE(tabs->count(), 5);
        for (int i = 0; i < 5; ++i) QCOMPARE(tabs->caption(i), keywords[i] + QStringLiteral(" - 所有类目"));
        QCOMPARE(tabs->currentIndex(), 2);
        QVERIFY(waitForState(QStringLiteral("ready")));
        // The selected tab's search is made again and shown.
        QVERIFY(js("document.querySelector('.card .title').textContent").toString().contains(keywords[2]));
        // Every tab's search was made again: each has a result count above zero.
        for (int i = 0; i < 5; ++i) QTRY_COMPARE_WITH_TIMEOUT(m_form->bridge()->ResultCount(i).value_or(-1) > 0, true, 10000);
        QCOMPARE(m_form->clientHeight(), TForm1::ExpandedClientHeight);
    }

    // After an import, an answer from the catalog it replaced is searched
    // again when its search is made again or its page is shown again.
    void anAnswerFromAReplacedCatalogIsSearchedAgain() {
        // A folder of its own, so the catalog under m_dir is not replaced.
        const fs::path dir = m_dir.string() + "-imports";
        auto items = [](int n) {
            std::vector<CatalogItem> all = SampleCatalog::generate(n);
            // Every generated title is renamed with its index, so each one differs.
            for (std::size_t i = 0; i < all.size(); ++i) all[i].title = "代际 " + std::to_string(i);
            return all;
        };
        CatalogWriter::write(dir, items(2));
        // Opened in the background, so the service sees a catalog written later into the same
        // folder.
        const auto catalog = CatalogHandle::openInBackground(dir);
        ResultsService service{SearchApi(catalog)};
        service.setCatalogInfo(CatalogApi(catalog));
        const int port = service.start("127.0.0.1");
        // This form replaces the one init made; its page uses this test's service on its own port.
        m_form = std::make_unique<TForm1>(QUrl(QStringLiteral("http://127.0.0.1:%1/soft/quorvel/").arg(port)));
        m_form->show();
        QTRY_VERIFY_WITH_TIMEOUT(m_form->panel()->m_soso->isEnabled(), 30000);
        const QString byPrice = QStringLiteral("k=%E4%BB%A3%E9%99%85&sp=0&ep=99999999&area=&s=price_asc&sc=1heart&ec=5goldencrown");
        const QString bySales = QString(byPrice).replace(QStringLiteral("price_asc"), QStringLiteral("commissionNum_desc"));
        const auto total = [this] { return js("document.querySelector('.summary .total')?.textContent ?? ''").toString(); };
        // Two searches on the first catalog, answered 0 and 1, each showing two items.
        QCOMPARE(m_form->bridge()->SoItem(byPrice, 1), 0);
        QTRY_COMPARE_WITH_TIMEOUT(total(), QStringLiteral("找到 2 件商品"), 10000);
        QCOMPARE(m_form->bridge()->SoItem(bySales, 1), 1);
        QTRY_COMPARE_WITH_TIMEOUT(total(), QStringLiteral("找到 2 件商品"), 10000);

        CatalogWriter::write(dir, items(3));
        // The service looks at the folder at most every 250 ms; the same search
        // made again then shows the new catalog's answer, with no F5.
        QTRY_COMPARE_WITH_TIMEOUT((m_form->bridge()->SoItem(byPrice, 1), total()), QStringLiteral("找到 3 件商品"), 10000);
        // Shows tab 1, the bySales search, which must also be searched again over the new catalog.
        QVERIFY(m_form->bridge()->ShowPage(1));
        QTRY_COMPARE_WITH_TIMEOUT(total(), QStringLiteral("找到 3 件商品"), 10000);
        // The form is destroyed before its service stops, and the folder removed after; cleanup
        // then resets an empty pointer.
        m_form.reset();
        service.stop();
        fs::remove_all(dir);
    }

    // Every text of a result page reaches WCAG AA on what it is drawn on, in
    // the light scheme and in the dark one (the page's dark colours applied
    // as the engine applies them under prefers-color-scheme: dark).
    void textReachesAAInLightAndDark() {
        search(kAll);
        QVERIFY(waitForState(QStringLiteral("ready")));
        // For each element with text of its own, not aria-hidden or disabled, computes the WCAG
        // contrast of its colour on the nearest ancestor background that is not fully transparent,
        // white if none; every pair below 4.5 is listed once.
        const QString failures = QStringLiteral(R"JS((() => {
            const rgb = (c) => (c.match(/[\d.]+/g) || []).map(Number);
            const lum = ([r, g, b]) => [r, g, b].map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; })
              .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
            const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
            const background = (el) => {
              for (let e = el; e; e = e.parentElement) {
                const c = rgb(getComputedStyle(e).backgroundColor);
                if (c.length === 3 || c[3] > 0) return c.slice(0, 3);
              }
              return [255, 255, 255];
            };
            const bad = [];
            for (const el of document.querySelectorAll('#view *')) {
              if (el.closest('[aria-hidden=true]') || el.disabled) continue;
              const own = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
              if (!own) continue;
              const r = ratio(rgb(getComputedStyle(el).color).slice(0, 3), background(el));
              if (r < 4.5) bad.push(`${el.className || el.tagName} ${r.toFixed(2)}`);
            }
            return [...new Set(bad)].join('; ');
          })())JS");
        QCOMPARE(js(failures).toString(), QString());
        // Copies each property of the first rule inside the first media rule mentioning "dark"
        // onto the root element's inline style; false when there is no such rule.
        QVERIFY(js(R"JS((() => {
            for (const sheet of document.styleSheets) for (const rule of sheet.cssRules) {
              if (rule.media && rule.media.mediaText.includes('dark')) {
                for (const inner of rule.cssRules) for (const name of inner.style) {
                  document.documentElement.style.setProperty(name, inner.style.getPropertyValue(name));
                }
                return true;
              }
            }
            return false;
          })())JS").toBool());
        // The body's background must differ from the light scheme's, so the copy took effect
        // before the contrast is checked again.
        QVERIFY(js("getComputedStyle(document.body).backgroundColor").toString() != QStringLiteral("rgb(244, 244, 242)"));
        QCOMPARE(js(failures).toString(), QString());
    }
};

QUORVEL_WEB_TEST_MAIN(ResultsPageTest)
#include "ResultsPageTest.moc"
