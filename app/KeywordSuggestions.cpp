/*
 * Offers keyword completions from the results service under a line edit. Each committed edit drops
 * any pending request and restarts a single-shot timer. When the timer fires, ask sends a GET, and
 * answered fills a frameless tool-tip list below the field. The event filter on the line edit
 * drives the list: arrows move the current row, while Enter or a pressed row calls choose, which
 * rewrites the text with Completed and runs the search callback. Focus loss or Escape calls close.
 */
#include "KeywordSuggestions.h"

#include "ReadableColors.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

namespace quorvel {
namespace {

constexpr int kMaxShown = 10;
constexpr int kRowHeight = 20;

// One row per suggestion: the word as stretching plain text, then the count with English digit
// grouping, e.g. 12345 shown as 12,345.
QWidget* row(const QString& word, qint64 count) {
    auto* widget = new QWidget;
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(4, 0, 4, 0);
    auto* text = new QLabel;
    text->setObjectName(QStringLiteral("word"));
    text->setTextFormat(Qt::PlainText);  // catalog text is text, never markup
    text->setText(word);
    auto* items = new QLabel(QLocale(QLocale::English).toString(count));
    items->setObjectName(QStringLiteral("count"));
    layout->addWidget(text, 1);
    layout->addWidget(items);
    return widget;
}

}  // namespace

KeywordSuggestions::KeywordSuggestions(QLineEdit* edit, QUrl suggestUrl, std::function<void()> search, QObject* parent)
    : QObject(parent), m_edit(edit), m_url(std::move(suggestUrl)), m_search(std::move(search)),
      m_network(new QNetworkAccessManager(this)), m_list(new QListWidget) {
    // A window of its own that never takes the focus: typing stays in the field.
    m_list->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    m_list->setAttribute(Qt::WA_ShowWithoutActivating);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setObjectName(QStringLiteral("keywordSuggestions"));
    m_list->setFont(edit->font());
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_debounce.setSingleShot(true);
    m_debounce.setInterval(DebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &KeywordSuggestions::ask);
    // Committed text only: an input method's composition does not edit the text.
    connect(edit, &QLineEdit::textEdited, this, [this] {
        // A reply still pending for older text is abandoned, and the pause restarts from this
        // keystroke.
        if (m_pending) m_pending->abort();
        m_debounce.start();
    });
    connect(m_list, &QListWidget::itemPressed, this, [this](QListWidgetItem* item) { choose(m_list->row(item)); });
    connect(m_list, &QListWidget::currentRowChanged, this, &KeywordSuggestions::colourRows);
    edit->installEventFilter(this);
}

KeywordSuggestions::~KeywordSuggestions() {
    if (m_pending) m_pending->abort();
    delete m_list;
}

void KeywordSuggestions::ask() {
    const QString text = m_edit->text();
    // Text made only of spaces, or a field that lost the focus during the pause, asks nothing and
    // hides any list.
    if (text.trimmed().isEmpty() || !m_edit->hasFocus()) {
        close();
        return;
    }
    QUrl url = m_url;
    QUrlQuery query;
    // Every byte escaped, as the program's queries are.
    query.addQueryItem(QStringLiteral("q"), QString::fromLatin1(QUrl::toPercentEncoding(text)));
    query.addQueryItem(QStringLiteral("n"), QString::number(kMaxShown));
    url.setQuery(query);
    QNetworkRequest request(url);
    // A transfer that stays idle for 2000 ms is aborted and ends in an error, which answered
    // treats as no suggestions.
    request.setTransferTimeout(2000);
    emit asked();
    m_pending = m_network->get(request);
    QNetworkReply* reply = m_pending;
    // The reply is captured by value so that answered can tell this reply apart from a newer one
    // held in m_pending.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { answered(reply); });
}

void KeywordSuggestions::answered(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != m_pending) return;  // a later keystroke took over
    m_pending = nullptr;
    // A network error, a body that is not a JSON object, or a missing suggestions key all give an
    // empty array, which closes the list.
    const QJsonArray found =
        reply->error() == QNetworkReply::NoError
            ? QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("suggestions")).toArray()
            : QJsonArray();
    if (found.isEmpty() || !m_edit->hasFocus()) {
        close();
        return;
    }
    m_list->clear();
    for (const QJsonValue& value : found) {
        const QJsonObject s = value.toObject();
        const QString word = s.value(QStringLiteral("text")).toString();
        auto* item = new QListWidgetItem(m_list);
        item->setData(Qt::UserRole, word);
        item->setSizeHint(QSize(0, kRowHeight));
        m_list->setItemWidget(item, row(word, static_cast<qint64>(s.value(QStringLiteral("count")).toDouble())));
    }
    m_list->setCurrentRow(-1);
    colourRows();
    const QPoint below = m_edit->mapToGlobal(QPoint(0, m_edit->height()));
    // Global coordinates just below the field. The width is 60 pixels more than the field but at
    // least 200, and the height is 20 per row plus 4. E.g. a 133-pixel field with 10 rows gives
    // 200 by 204.
    m_list->setGeometry(below.x(), below.y(), std::max(m_edit->width() + 60, 200), m_list->count() * kRowHeight + 4);
    m_list->show();
    emit shown();
}

void KeywordSuggestions::choose(int row) {
    QListWidgetItem* item = m_list->item(row);
    if (!item) return;
    // The last word of what was typed is the one completed.
    m_edit->setText(Completed(m_edit->text(), item->data(Qt::UserRole).toString()));
    close();
    if (m_search) m_search();
}

QString KeywordSuggestions::Completed(const QString& typed, const QString& word) {
    // The last word begins after the last ASCII space or ideographic space U+3000; with neither,
    // lastSpace is -1 and the whole text is the last word.
    const qsizetype lastSpace = std::max(typed.lastIndexOf(QLatin1Char(' ')), typed.lastIndexOf(QChar(0x3000)));
    const QString last = typed.mid(lastSpace + 1);
    QString completed = word;
    // Only the first case-insensitive match takes the typed letters. E.g. typed "buy iPh" with the
    // word "iphone": last is "iPh", found at 0, giving "buy iPhone". If the typed word is not
    // inside the suggestion, the suggestion keeps its own case. Text ending in a space simply gets
    // the word appended.
    const qsizetype at = last.isEmpty() ? -1 : word.indexOf(last, 0, Qt::CaseInsensitive);
    if (at >= 0) completed.replace(at, last.size(), last);
    return typed.left(lastSpace + 1) + completed;
}

void KeywordSuggestions::colourRows() {
    // The system's selection colour, made dark or light enough for its text
    // to reach AA; counts a quieter shade that still does.
    QPalette palette = m_list->palette();
    const QColor highlight = ReadableColors::backgroundFor(palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, ReadableColors::textOn(highlight));
    m_list->setPalette(palette);
    const QColor base = palette.color(QPalette::Base);
    // Unselected words keep the palette's text colour if it already reaches AA on the base, else
    // take black or white.
    const QColor text = ReadableColors::contrast(palette.color(QPalette::Text), base) >= ReadableColors::AA
                            ? palette.color(QPalette::Text) : ReadableColors::textOn(base);
    for (int r = 0; r < m_list->count(); ++r) {
        QWidget* row = m_list->itemWidget(m_list->item(r));
        if (!row) continue;
        const bool selected = r == m_list->currentRow();
        const QColor ink = selected ? ReadableColors::textOn(highlight) : text;
        for (QLabel* label : row->findChildren<QLabel*>()) {
            QPalette p = label->palette();
            const bool count = label->objectName() == QLatin1String("count");
            // Counts get a quieter shade of the row's ink, measured against that row's background:
            // the highlight when selected, the base otherwise.
            p.setColor(QPalette::WindowText, count ? ReadableColors::muted(ink, selected ? highlight : base) : ink);
            label->setPalette(p);
        }
    }
}

void KeywordSuggestions::close() {
    // Nothing asked for before is shown later either: Enter typed within the
    // pause, or before the answer, has run the search already.
    m_debounce.stop();
    if (m_pending) m_pending->abort();
    m_list->hide();
}

bool KeywordSuggestions::eventFilter(QObject* watched, QEvent* event) {
    const auto* key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event) : nullptr;
    if (watched == m_edit && event->type() == QEvent::FocusOut) {
        close();
    } else if (watched == m_edit && key && !m_list->isVisible() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        close();  // the search runs as ever; no list comes up over its tab
    } else if (watched == m_edit && key && m_list->isVisible()) {
        switch (key->key()) {
        case Qt::Key_Down:
        case Qt::Key_Up: {
            const int step = key->key() == Qt::Key_Down ? 1 : -1;
            const int next = m_list->currentRow() + step;
            // The current row cycles through -1, meaning none. With 3 rows, Down from 2 gives -1
            // and Down again gives 0, while Up from -1 gives 2. Arrow keys are consumed, so the
            // field's cursor stays put.
            m_list->setCurrentRow(next < -1 ? m_list->count() - 1 : (next >= m_list->count() ? -1 : next));
            return true;
        }
        case Qt::Key_Escape:
            close();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (m_list->currentRow() >= 0) {
                choose(m_list->currentRow());
                return true;
            }
            close();  // Enter on the text as typed: the search as ever
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quorvel
