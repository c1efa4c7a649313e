// The search panel, the price fields, Enter and the advanced-search launcher,
// on the real window.
#include <QCheckBox>
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "AdvancedSearchLauncher.h"
#include "KeywordSuggestions.h"
#include "ReadableColors.h"
#include "BrowserUnavailableNotice.h"
#include "PriceSpinEdit.h"
#include "QueryBuilder.h"
#include "ResultTabStrip.h"
#include "SearchPanel.h"
#include "ShellOpener.h"
#include "Unit1.h"
#include "WebTestMain.h"

using namespace quorvel;

class PanelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TForm1> m_form;
    // Valid only between init() and cleanup(), since each test function gets a new form and the
    // panel belongs to it.
    SearchPanel* panel() { return m_form->panel(); }

    // Focus arrives through the window system, so the helper waits until the widget really holds
    // it. Key clicks and focus-leave checks in later tests depend on this.
    void focusOn(QWidget* w) {
        w->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(w->hasFocus());
    }

private slots:
    // Qt Test calls init() before each test function and cleanup() after it, so typed prices,
    // checked boxes and replaced openers never carry over from one test to the next.
    void init() {
        // Nothing listens there: the page load fails at once, which is all these tests need.
        m_form = std::make_unique<TForm1>(QUrl(QStringLiteral("http://127.0.0.1:9/soft/quorvel/")));
        m_form->show();
        m_form->activateWindow();
        // Key events and focus changes only reach the widgets once the window is active, so every
        // test waits for that first.
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    }
    // Destroying the form here also drops any URL opener or browser command a test installed on
    // its shell.
    void cleanup() { m_form.reset(); }

    void storedDefaultsGiveTheDefaultQuery() {
        // Untouched controls must give exactly this query. The lower price 0 and upper price
        // 99999999 are also the price fields' clamping range.
        QCOMPARE(QString::fromStdString(BuildQuery(panel()->readSettings()).query),
                 QStringLiteral("k=%E7%83%AD%E5%8D%96&sp=0&ep=99999999&area=&s=commissionVolume_desc&sc=1heart&ec=5goldencrown"));
        const SearchSettings s = panel()->readSettings();
        QCOMPARE(QString::fromStdString(s.categoryText), QStringLiteral("所有类目"));
        // The list sizes and visible-row limits are fixed by the stored form settings and are
        // checked here against them.
        QCOMPARE(panel()->m_cid->count(), 81);
        QCOMPARE(panel()->m_loc->count(), 63);
        QCOMPARE(panel()->m_sort->count(), 5);
        QCOMPARE(panel()->m_ec->currentText(), QStringLiteral(" 五金冠"));
        QCOMPARE(panel()->m_sc->currentText(), QStringLiteral("  一  心"));
        QVERIFY(!panel()->m_cid->isEditable());
        QCOMPARE(panel()->m_cid->maxVisibleItems(), 20);
        QCOMPARE(panel()->m_sort->maxVisibleItems(), 8);
        QCOMPARE(panel()->geometry(), QRect(3, 3, 770, 62));
        QCOMPARE(panel()->m_soso->geometry(), QRect(694, 6, 67, 24));
    }

    // The start price is set above the end price: 500 and 100 come back as sp=100&ep=500, so the
    // query puts the lower bound first.
    void checkedFiltersAndListsReachTheQuery() {
        panel()->m_keyword->setText(QStringLiteral("abc"));
        panel()->m_cid->setCurrentIndex(14);
        panel()->m_sp->setValue(500);
        panel()->m_ep->setValue(100);
        panel()->m_loc->setCurrentIndex(1);
        panel()->m_sort->setCurrentIndex(1);
        panel()->m_sc->setCurrentIndex(19);
        panel()->m_ec->setCurrentIndex(5);
        panel()->m_oi->setChecked(true);
        panel()->m_mall->setChecked(true);
        QCOMPARE(QString::fromStdString(BuildQuery(panel()->readSettings()).query),
                 QStringLiteral("k=%61%62%63&cid=1512&sp=100&ep=500&area=%E6%B1%9F%E8%8B%8F%2C%E6%B5%99%E6%B1%9F%2C"
                                "%E4%B8%8A%E6%B5%B7&s=price_asc&sc=1diamond&ec=5goldencrown&oi=true&mall=true"));
    }

    // whileTyping is the value read before focus leaves, limited only by int; afterFocusLeaves is
    // that value clamped to 0..99999999. For example, "123456789012" overflows int, so it reads
    // 2147483647 while typing and 99999999 after. "1a2b" keeps only its digits and reads 12.
    void priceField_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("whileTyping");
        QTest::addColumn<int>("afterFocusLeaves");
        QTest::newRow("digits") << "1234" << 1234 << 1234;
        QTest::newRow("above the maximum") << "123456789" << 123456789 << 99999999;
        QTest::newRow("beyond any integer") << "123456789012" << 2147483647 << 99999999;
        QTest::newRow("far below") << "-99999999999" << -2147483647 - 1 << 0;
        QTest::newRow("negative") << "-5" << -5 << 0;
        QTest::newRow("plus sign") << "+7" << 7 << 7;
        QTest::newRow("not an integer") << "1.5" << 0 << 0;
        QTest::newRow("letters refused") << "1a2b" << 12 << 12;
        QTest::newRow("only letters") << "xyz" << 0 << 0;
        QTest::newRow("lone minus") << "-" << 0 << 0;
    }

    // The field is cleared before typing so the text holds only the row's input. Moving focus to
    // the keyword field is what triggers the clamp.
    void priceField() {
        QFETCH(QString, typed);
        QFETCH(int, whileTyping);
        QFETCH(int, afterFocusLeaves);
        PriceSpinEdit* sp = panel()->m_sp;
        focusOn(sp);
        sp->clear();
        QTest::keyClicks(sp, typed);
        QCOMPARE(sp->value(), whileTyping);
        focusOn(panel()->m_keyword);
        QCOMPARE(sp->value(), afterFocusLeaves);
    }

    // Unlike typed text, setValue clamps at once. The arrows step by one: Up from 0 gives 1, and
    // two Downs stop at 0, never going below it.
    void priceFieldSetByProgramClampsAndArrowsStep() {
        PriceSpinEdit* ep = panel()->m_ep;
        ep->setValue(123456789);
        QCOMPARE(ep->value(), 99999999);
        ep->setValue(-3);
        QCOMPARE(ep->value(), 0);
        focusOn(ep);
        QTest::keyClick(ep, Qt::Key_Up);
        QCOMPARE(ep->value(), 1);
        QTest::keyClick(ep, Qt::Key_Down);
        QTest::keyClick(ep, Qt::Key_Down);
        QCOMPARE(ep->value(), 0);
    }

    // Each focus target gets one row with the search button enabled and one with it disabled. The
    // row names are built by appending to the control's name.
    void enterRunsTheSearchOnlyWhenEnabled_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("enabled");
        for (const char* name : {"m_keyword", "m_sp", "m_cid", "m_co"}) {
            QTest::newRow(QByteArray(name).append(" enabled").constData()) << QString::fromLatin1(name) << true;
            QTest::newRow(QByteArray(name).append(" disabled").constData()) << QString::fromLatin1(name) << false;
        }
    }

    // Enter in any of these controls must click m_soso when it is enabled, and never when it is
    // disabled. The spy counts clicked emissions, so a second click from the same key would also
    // fail.
    void enterRunsTheSearchOnlyWhenEnabled() {
        QFETCH(QString, focus);
        QFETCH(bool, enabled);
        panel()->m_soso->setEnabled(enabled);
        QSignalSpy clicked(panel()->m_soso, &QPushButton::clicked);
        auto* target = panel()->findChild<QWidget*>(focus);
        QVERIFY(target);
        focusOn(target);
        QTest::keyClick(target, Qt::Key_Return);
        QCOMPARE(clicked.count(), enabled ? 1 : 0);
    }

    // The typed 100000000 is still unclamped when keypad Enter arrives, so the search reads it
    // exactly as typed rather than the value it would be clamped to.
    void enterUsesATypedPriceAsTyped() {
        panel()->m_soso->setEnabled(true);
        QSignalSpy clicked(panel()->m_soso, &QPushButton::clicked);
        PriceSpinEdit* sp = panel()->m_sp;
        focusOn(sp);
        sp->clear();
        QTest::keyClicks(sp, QStringLiteral("100000000"));
        panel()->m_ep->setValue(5);
        QTest::keyClick(sp, Qt::Key_Enter);
        QCOMPARE(clicked.count(), 1);
        // The search swapped 100000000 and 5 and wrote them back, clamped.
        QCOMPARE(panel()->m_sp->value(), 5);
        QCOMPARE(panel()->m_ep->value(), 99999999);
    }

    // The names list the expected order. m_soso is enabled first because Tab skips a disabled
    // button, which would shift every name after it.
    void tabOrder() {
        const QList<QWidget*> order = panel()->tabOrder();
        const QStringList names{"m_keyword", "m_cid", "m_sp", "m_ep", "m_loc", "m_co", "m_sort", "m_sc", "m_ec",
                                "m_rd", "m_gu", "m_sr", "m_or", "m_oi", "m_mall", "m_soso", "m_soso2"};
        QCOMPARE(order.size(), names.size());
        panel()->m_soso->setEnabled(true);
        focusOn(order.first());
        for (qsizetype i = 0; i < order.size(); ++i) {
            QCOMPARE(order[i]->objectName(), names[i]);
            // Focus moves asynchronously after each Tab, hence the retrying compare.
            QTRY_COMPARE(QApplication::focusWidget()->objectName(), names[i]);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // The tab strip follows the panel.
        QTRY_VERIFY(m_form->tabStrip()->isAncestorOf(QApplication::focusWidget()) ||
                    QApplication::focusWidget() == static_cast<QWidget*>(m_form->tabStrip()));
    }

    // The script writes its marker into its own working directory. The test looks for the marker
    // in the temporary folder and restores the old directory right after the click, so the program
    // path must be resolved at click time.
    void launcherStartsTheProgramFromTheCurrentDirectory() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("search")));
        const QString program = dir.filePath(AdvancedSearchLauncher::programPath());
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho started > marker\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QList<QUrl> opened;
        // The opener only records URLs, so no real browser starts. An empty list proves the
        // launcher did not fall back to the page.
        m_form->shell().setUrlOpener([&opened](const QUrl& url) { opened << url; return true; });
        const QString before = QDir::currentPath();
        QDir::setCurrent(dir.path());
        m_form->panel()->m_soso2->click();
        QDir::setCurrent(before);
        // The program runs as a separate process, so the marker may appear only some time after
        // the click.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(QStringLiteral("marker"))), 10000);
        QVERIFY(opened.isEmpty());
    }

    // Both rows must end at the fallback page: one has no search folder at all, the other has the
    // program file created without its execute permission.
    void launcherFallsBackToThePage_data() {
        QTest::addColumn<bool>("fileThere");
        QTest::newRow("no search folder") << false;
        QTest::newRow("file not executable") << true;
    }

    void launcherFallsBackToThePage() {
        QFETCH(bool, fileThere);
        QTemporaryDir dir;
        if (fileThere) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("search")));
            QFile file(dir.filePath(AdvancedSearchLauncher::programPath()));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QList<QUrl> opened;
        // The opener reports failure, yet the click must still open the page exactly once and
        // raise nothing further.
        m_form->shell().setUrlOpener([&opened](const QUrl& url) { opened << url; return false; });
        const QString before = QDir::currentPath();
        QDir::setCurrent(dir.path());
        m_form->panel()->m_soso2->click();  // a failing fallback is ignored too
        QDir::setCurrent(before);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first(), m_form->launcher().fallbackPage());
    }

    // A link is opened only as an http or https address; nothing else opens
    // and nothing starts, even text naming a program in the current folder.
    void onlyWebAddressesOpen_data() {
        // The links include schemes, hosts and bare names. Some name files that the test function
        // makes executable in the current folder.
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://shop.example.com/101?a=1#b" << true;
        QTest::newRow("http, upper-case scheme") << "HTTP://shop.example.com/" << true;
        QTest::newRow("quote in the host") << "http://a\"onmouseover=\"x" << false;
        QTest::newRow("file") << "file:///bin/sh" << false;
        QTest::newRow("relative program") << "evil" << false;
        QTest::newRow("the launcher's own program") << AdvancedSearchLauncher::programPath() << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("no host") << "http:///evil" << false;
        QTest::newRow("empty") << "" << false;
    }

    // Both "evil" and the launcher's program are real executables in the current folder during the
    // call. A link that started either of them would leave the marker behind.
    void onlyWebAddressesOpen() {
        QFETCH(QString, link);
        QFETCH(bool, opens);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("search")));
        for (const QString& name : {QStringLiteral("evil"), AdvancedSearchLauncher::programPath()}) {
            QFile script(dir.filePath(name));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\necho started > marker\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QList<QUrl> opened;
        ShellOpener& shell = m_form->shell();
        shell.setUrlOpener([&opened](const QUrl& url) { opened << url; return true; });
        // A refused link is not a browser failure, so browserFailed must stay silent even when
        // nothing opens.
        QSignalSpy failed(&shell, &ShellOpener::browserFailed);
        const QString before = QDir::currentPath();
        QDir::setCurrent(dir.path());
        const bool handed = shell.openAddress(QUrl(link));
        QDir::setCurrent(before);
        QCOMPARE(handed, opens);
        QCOMPARE(opened.size(), opens ? 1 : 0);
        QCOMPARE(failed.size(), 0);  // no notice for a link that is no address
        // Any program that had been started gets 200 ms to write its marker before its absence is
        // checked.
        QTest::qWait(200);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("marker"))));
    }

    // The browser's opener is a real process here: one that fails (xdg-open
    // with no browser exits 3; no opener at all) brings the notice, in
    // Chinese, with the address; one that succeeds brings nothing.
    void aBrowserThatCannotStartIsNoticed_data() {
        // Each command is a program followed by its arguments. The "sh -c" rows end with an exit
        // code chosen to stand for a browser that fails or one that starts.
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<bool>("notice");
        QTest::newRow("no default browser") << QStringList{"sh", "-c", "exit 3", "sh"} << true;
        QTest::newRow("no opener installed") << QStringList{"quorvel-no-such-opener"} << true;
        QTest::newRow("browser started") << QStringList{"sh", "-c", "exit 0", "sh"} << false;
    }

    void aBrowserThatCannotStartIsNoticed() {
        QFETCH(QStringList, command);
        QFETCH(bool, notice);
        ShellOpener& shell = m_form->shell();
        // The browser command replaces the URL opener, so real processes run here and their
        // outcome is reported asynchronously.
        shell.setBrowserCommand(command.first(), command.mid(1));
        QSignalSpy settled(&shell, &ShellOpener::browserSettled);
        QTemporaryDir dir;  // no search/高级搜索 there: the button opens the page
        const QString before = QDir::currentPath();
        QDir::setCurrent(dir.path());
        m_form->panel()->m_soso2->click();
        QDir::setCurrent(before);
        // On success the test waits for browserSettled, so the absence of a notice is checked only
        // after the process has finished.
        if (!notice) {
            QVERIFY(settled.wait(10000));
            QVERIFY(!m_form->browserNotice().box());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_form->browserNotice().box(), 10000);
        QMessageBox* box = m_form->browserNotice().box();
        // The notice must carry the fallback address and let it be selected with the mouse, so the
        // user can still reach the page by hand.
        QVERIFY(box->text().contains(m_form->launcher().fallbackPage().toString()));
        QVERIFY(box->textInteractionFlags() & Qt::TextSelectableByMouse);
        QStringList buttons;
        for (QAbstractButton* b : box->buttons()) buttons << b->text();
        // The buttons are sorted before comparing because their order depends on the platform's
        // dialog layout.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{QStringLiteral("关闭"), QStringLiteral("复制地址")}));
        // Rejecting closes the notice so no open dialog is left behind for cleanup().
        box->reject();
    }

    // A screen reader names every control of the form by its label's text.
    // (Qt gives a list's name as its value on Linux, where readers take the
    // label through the buddy relation; elsewhere the name set here.)
    void everyControlHasAnAccessibleName() {
        // The walk covers every control in tab order. A role of NoRole or Client would mean the
        // control exposes no specific kind to a screen reader.
        for (QWidget* w : panel()->tabOrder()) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            QVERIFY2(a, qPrintable(w->objectName()));
            const QString name = a->role() == QAccessible::ComboBox ? w->accessibleName() : a->text(QAccessible::Name);
            QVERIFY2(!name.trimmed().isEmpty(), qPrintable(w->objectName()));
            QVERIFY2(a->role() != QAccessible::NoRole && a->role() != QAccessible::Client, qPrintable(w->objectName()));
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(panel()->m_keyword)->text(QAccessible::Name), QStringLiteral("关键字"));
        QCOMPARE(panel()->m_ec->accessibleName(), QStringLiteral("信用范围 至"));
        // The location list must point to its label through the Label relation, which is the route
        // the comment above says readers take on Linux.
        const auto labels = QAccessible::queryAccessibleInterface(panel()->m_loc)->relations(QAccessible::Label);
        QVERIFY(!labels.isEmpty());
        QCOMPARE(labels.first().first->text(QAccessible::Name), QStringLiteral("所在地"));
    }

    // A chosen suggestion completes the last word typed and keeps the
    // letter case the user typed where the word holds it.
    void chosenSuggestionKeepsTheTypedCase_data() {
        // Traces of the rows: "PHONE" matches inside "iphone4手机壳" at its second letter, so those
        // five letters take the typed case. "abc" appears nowhere in "iphone4", so the word is
        // kept as it is. A space, including the ideographic one, ends the word being completed.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("keyword");
        QTest::newRow("prefix") << "iPhone" << "iphone4" << "iPhone4";
        QTest::newRow("inside the word") << "PHONE" << "iphone4手机壳" << "iPHONE4手机壳";
        QTest::newRow("last word only") << "Nike 连衣" << "连衣裙" << "Nike 连衣裙";
        QTest::newRow("ideographic space") << "韩版\u3000Ip" << "iphone4" << "韩版\u3000Iphone4";
        QTest::newRow("not held: the word as it is") << "abc" << "iphone4" << "iphone4";
        QTest::newRow("nothing typed after a space") << "热卖 " << "包邮" << "热卖 包邮";
    }

    void chosenSuggestionKeepsTheTypedCase() {
        QFETCH(QString, typed);
        QFETCH(QString, word);
        QFETCH(QString, keyword);
        // Completed is called directly, without the panel, so these rows test only the text rule.
        QCOMPARE(KeywordSuggestions::Completed(typed, word), keyword);
    }

    // Selection colours of light, dark and odd palettes made readable (AA).
    void selectionColoursReachAA_data() {
        // The rows cover a light palette, a dark one and two others, a pale highlight and a
        // mid-grey one.
        QTest::addColumn<QColor>("highlight");
        QTest::addColumn<QColor>("base");
        QTest::newRow("Fusion light") << QColor("#308cc6") << QColor("#ffffff");
        QTest::newRow("Fusion dark") << QColor("#2a82da") << QColor("#2a2a2a");
        QTest::newRow("pale yellow") << QColor("#fff3a0") << QColor("#ffffff");
        QTest::newRow("mid grey") << QColor("#808080") << QColor("#303030");
    }

    void selectionColoursReachAA() {
        QFETCH(QColor, highlight);
        QFETCH(QColor, base);
        // The derived selection shade, the ink chosen for it and that ink's muted form must all
        // reach ReadableColors::AA against the shade. The muted text must also reach it on the
        // plain base colour.
        const QColor shade = ReadableColors::backgroundFor(highlight);
        const QColor ink = ReadableColors::textOn(shade);
        QVERIFY(ReadableColors::contrast(ink, shade) >= ReadableColors::AA);
        QVERIFY(ReadableColors::contrast(ReadableColors::muted(ink, shade), shade) >= ReadableColors::AA);
        const QColor text = ReadableColors::textOn(base);
        QVERIFY(ReadableColors::contrast(ReadableColors::muted(text, base), base) >= ReadableColors::AA);
    }

    // The lists' rows are the stored item height, 13.
    void listRowsAreTheStoredHeight() {
        QComboBox* box = panel()->m_cid;
        // The popup opens asynchronously, so the view is measured only once it is visible.
        box->showPopup();
        QTRY_VERIFY(box->view()->isVisible());
        QCOMPARE(box->view()->visualRect(box->model()->index(1, 0)).height(), SearchPanel::ItemHeight);
        box->hidePopup();
    }

    // A price clamped on leaving the field shows all its digits.
    void aClampedPriceShowsAllItsDigits() {
        PriceSpinEdit* ep = panel()->m_ep;
        focusOn(ep);
        QLineEdit* edit = ep->findChild<QLineEdit*>();
        QVERIFY(edit);
        // Selecting everything first makes the typed digits replace the field's current text
        // instead of joining it.
        edit->selectAll();
        QTest::keyClicks(ep, QStringLiteral("123456789012"));
        focusOn(panel()->m_keyword);
        QCOMPARE(edit->text(), QStringLiteral("99999999"));
        // The room is the text area inside the field's margins. Keeping 4 px in hand allows for
        // the cursor and frame, so the last digit is not cut off.
        const int room = edit->contentsRect().width() - edit->textMargins().left() - edit->textMargins().right();
        QVERIFY2(edit->fontMetrics().horizontalAdvance(edit->text()) <= room - 4,
                 qPrintable(QStringLiteral("%1 px of text in %2 px").arg(edit->fontMetrics().horizontalAdvance(edit->text())).arg(room)));
    }
};

QUORVEL_WEB_TEST_MAIN(PanelTest)
#include "PanelTest.moc"
