// The text view with its caret and margins, driven as a user drives it:
// real widgets shown offscreen, keys through QTest, pixels read from grabs.

#include "xqwidgets/qtundo/qtundo.h"
#include "xqwidgets/xqeditor/editorcursor.h"
#include "xqwidgets/xqeditor/editormargins.h"
#include "xqwidgets/xqeditor/highlight.h"
#include "xqwidgets/xqeditor/highlight_p.h"
#include "xqwidgets/xqeditor/textdoc.h"
#include "xqwidgets/xqeditor/texteditor.h"
#include "xqwidgets/xqeditor/textfolding.h"
#include "xqwidgets/xqeditor/textline.h"
#include "xqwidgets/xqeditor/textline_p.h"
#include "xqwidgets/xqeditor/textmanager.h"
#include "xqwidgets/xqeditor/textview.h"

#include "factwait.h"
#include "layoutcheck.h"
#include "screencheck.h"
#include "sliceturns.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

using namespace xqwidgets;

namespace
{

// A monospace font, so that pixel positions are columns times one advance.
QFont testFont()
{
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setPixelSize(13);
    return f;
}

// Whether `line` has, from `from` to `to`, the colours one pass over its
// whole text gives. The reference pass runs without a time budget: on a slow
// build or a busy machine a budgeted pass would stop part way and leave the
// reference plain where the line is coloured.
bool sameAsFullPass(xqwidgets::TextHighlight* hl, const xqwidgets::TextLine* line, int from, int to)
{
    constexpr qint64 kNoBudget = qint64(1) << 50;
    xqwidgets::setHighlightLineBudget(kNoBudget, 0, kNoBudget);
    auto budgeted = qScopeGuard([] { xqwidgets::setHighlightLineBudget(10'000'000, 1'000); });
    xqwidgets::TextLine full{line->text()};
    hl->doHighlight(0, &full);
    hl->highlight(&full);
    for (int i = from; i < to; ++i) {
        if (line->attribute(uint(i)) != full.attribute(uint(i)))
            return false;
    }
    return true;
}

// Whether lines `from` to `to` of `doc` are coloured as the whole text
// coloured afresh from its first line, without a time budget.
bool sameAsFreshColouring(xqwidgets::TextHighlight* hl, xqwidgets::TextDocument* doc, int from,
                          int to)
{
    constexpr qint64 kNoBudget = qint64(1) << 50;
    xqwidgets::setHighlightLineBudget(kNoBudget, 0, kNoBudget);
    auto budgeted = qScopeGuard([] { xqwidgets::setHighlightLineBudget(10'000'000, 1'000); });
    int ctx = 0;
    for (int i = 0; i <= to; ++i) {
        const xqwidgets::TextLine* line = doc->lineOf(i);
        xqwidgets::TextLine fresh{line->text()};
        const int end = hl->doHighlight(ctx, &fresh);
        ctx = end;
        if (i < from)
            continue;
        hl->highlight(&fresh);
        if (!line->isHighlighted())
            return false;
        for (int k = 0; k < line->size(); ++k) {
            if (line->attribute(uint(k)) != fresh.attribute(uint(k)))
                return false;
        }
    }
    return true;
}

// Records the areas the view actually repaints.
class PaintSpy : public QObject
{
public:
    QRegion painted;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
};

struct Keys {
    // A sequence such as "Home S-End C-Right x Return": named keys with
    // optional S- (Shift) and C- (Ctrl) prefixes; anything else is typed.
    // Sent to a widget, or to a window as the platform sends keys (its
    // focus widget gets them; typed text is ASCII there).
    template <typename Target> static void send(Target* w, const QString& seq)
    {
        static const QHash<QString, Qt::Key> names = {
            {"Left", Qt::Key_Left},       {"Right", Qt::Key_Right},   {"Up", Qt::Key_Up},
            {"Down", Qt::Key_Down},       {"Home", Qt::Key_Home},     {"End", Qt::Key_End},
            {"PgUp", Qt::Key_PageUp},     {"PgDn", Qt::Key_PageDown}, {"Return", Qt::Key_Return},
            {"Bksp", Qt::Key_Backspace},  {"Del", Qt::Key_Delete},    {"Tab", Qt::Key_Tab},
            {"Backtab", Qt::Key_Backtab}, {"Ins", Qt::Key_Insert},    {"Esc", Qt::Key_Escape},
        };
        for (QString tok : seq.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            Qt::KeyboardModifiers mods;
            while (tok.size() > 2 && tok.at(1) == QLatin1Char('-')) {
                mods |= tok.at(0) == QLatin1Char('S') ? Qt::ShiftModifier : Qt::ControlModifier;
                tok = tok.mid(2);
            }
            if (names.contains(tok)) {
                QTest::keyClick(w, names.value(tok), mods);
            } else if constexpr (std::is_same_v<Target, QWindow>) {
                for (const QChar c : tok)
                    QTest::keyClick(w, tok == QLatin1String("Space") ? ' ' : c.toLatin1(), mods);
            } else if (tok == QLatin1String("Space")) {
                QTest::keyClick(w, Qt::Key_Space, mods, ' ');
            } else {
                QTest::keyClicks(w, tok, mods);
            }
        }
    }
};

QStringList linesOf(const TextDocument* doc)
{
    QStringList out;
    for (int i = 0; i <= doc->lastLine(); ++i)
        out << doc->lineOf(i)->text();
    return out;
}

// Sends what an input method sends, as the platform does: to the focus
// object. A step is "p:TEXT" (text being composed, its caret at its end),
// "c:TEXT" (committed), "r:START,LENGTH:TEXT" (committed over the caret's
// neighbours) or "x" (composing cancelled).
void sendInputMethod(const QStringList& steps)
{
    for (const QString& step : steps) {
        QObject* target = QGuiApplication::focusObject();
        QVERIFY(target);
        if (step.startsWith(QLatin1String("p:"))) {
            const QString t = step.mid(2);
            QList<QInputMethodEvent::Attribute> attrs{
                {QInputMethodEvent::Cursor, int(t.size()), 1, QVariant()}};
            QInputMethodEvent ev(t, attrs);
            QCoreApplication::sendEvent(target, &ev);
        } else if (step.startsWith(QLatin1String("c:"))) {
            QInputMethodEvent ev;
            ev.setCommitString(step.mid(2));
            QCoreApplication::sendEvent(target, &ev);
        } else if (step.startsWith(QLatin1String("r:"))) {
            const QStringList parts = step.mid(2).split(QLatin1Char(':'));
            const QStringList range = parts.at(0).split(QLatin1Char(','));
            QInputMethodEvent ev;
            ev.setCommitString(parts.at(1), range.at(0).toInt(), range.at(1).toInt());
            QCoreApplication::sendEvent(target, &ev);
        } else {
            QInputMethodEvent ev;
            QCoreApplication::sendEvent(target, &ev);
        }
    }
}

// Types ASCII keys into a window, as the platform sends them.
void typeToWindow(QWindow* w, const QString& keys)
{
    for (QChar c : keys)
        QTest::keyClick(w, c.toLatin1());
}

// What the focus object answers an input method's query, asked as the
// platform asks.
QVariant askInputMethodQuery(Qt::InputMethodQuery q)
{
    QInputMethodQueryEvent ev(q);
    QCoreApplication::sendEvent(QGuiApplication::focusObject(), &ev);
    return ev.value(q);
}

} // namespace

class TestTextView : public QObject
{
    Q_OBJECT

    TextEditorManager* m = nullptr;
    TextEditor* e = nullptr;

    TextView* view() const { return e->view(); }
    TextDocument* doc() const { return e->document(); }
    int adv() const { return m->fontData(0).width; }
    // A face whose characters vary in width, and whose tab is no whole
    // number of its widest characters.
    void useVaryingFace()
    {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(20);
        m->setFont(f);
    }
    int lh() const { return view()->lineHeight(); }

    // A shown, focused editor on `text`, with the view `w` x `h` pixels.
    void open(const QString& text, int w = 400, int h = 200, const QString& hl = QString())
    {
        delete e;
        e = m->createEditor(nullptr, nullptr);
        if (!hl.isEmpty())
            view()->setHighlight(hl);
        doc()->loadText(text);
        e->show();
        QVERIFY(QTest::qWaitForWindowExposed(e));
        // Size the frame so that the view itself gets the wanted size; a
        // scroll bar appearing or going with the new size changes the view's
        // share, so repeat until it settles.
        for (int i = 0; i < 4 && view()->size() != QSize(w, h); ++i) {
            e->resize(e->width() + w - view()->width(), e->height() + h - view()->height());
            QTest::qWait(0);
        }
        QApplication::setActiveWindow(e);
        view()->setFocus();
        QTest::qWait(0);
        QCOMPARE(view()->size(), QSize(w, h));
        // Idle colouring, which starts a moment after a load, has ended:
        // what a test does next is all that changes the view.
        VEXA_TRY_VERIFY(!doc()->highlightPending());
    }

    QColor pixelAt(int x, int y) { return view()->grab().toImage().pixelColor(x, y); }

    // Whether some pixel of the row band (y..y+lh) in x0..x1 has colour c.
    bool rowHas(const QImage& img, int y, int x0, int x1, const QColor& c)
    {
        for (int yy = y; yy < y + lh() && yy < img.height(); ++yy)
            for (int x = qMax(0, x0); x < x1 && x < img.width(); ++x)
                if (img.pixelColor(x, yy) == c)
                    return true;
        return false;
    }

private slots:
    void initTestCase()
    {
        m = new TextEditorManager;
        m->setFont(testFont());
        QVERIFY2(m->fontData(0).width > 0, "the test font must be fixed-pitch");
        QCOMPARE(m->fontData(2).width, m->fontData(0).width);
    }

    void cleanupTestCase()
    {
        delete e;
        e = nullptr;
        delete m;
    }

    void init()
    {
        m->fCursorWrap = false;
        m->fSmartHome = true;
        m->fOvr = false;
        m->fAutoIndent = true;
        m->fSaveTab = true;
        m->fVerticalSelection = false;
        m->fIndentationGuides = false;
        m->currentLineColor = QColor();
        m->setLineWrap(false);
    }

    // --- Metrics, words and HTML -------------------------------------------------

    void metrics()
    {
        open(QStringLiteral("abc\tx\n\tab\nhello world"));
        const int a = adv();
        const int tabs = view()->tabsWidth();
        QCOMPARE(tabs, doc()->spacesInTab() * view()->spaceWidth());
        // Tabs advance to the next stop; columns past the end count blanks.
        QCOMPARE(doc()->textWidth(0, 3), 3 * a);
        QCOMPARE(doc()->textWidth(0, 4), tabs);
        QCOMPARE(doc()->textWidth(0, 5), tabs + a);
        QCOMPARE(doc()->textWidth(0, 7), tabs + 3 * a);
        QCOMPARE(doc()->textWidth(1, 1), tabs);
        // The column under a pixel: a right edge belongs to its character.
        QCOMPARE(doc()->textLength(0, 0), 0);
        QCOMPARE(doc()->textLength(0, -5), 0);
        QCOMPARE(doc()->textLength(0, 1), 0);
        QCOMPARE(doc()->textLength(0, a), 0);
        QCOMPARE(doc()->textLength(0, a + 1), 1);
        QCOMPARE(doc()->textLength(0, 3 * a + 1), 3);
        QCOMPARE(doc()->textLength(0, tabs), 3);
        QCOMPARE(doc()->textLength(0, tabs + 1), 4);
        QCOMPARE(doc()->textLength(0, 100000), 5);
        QCOMPARE(doc()->textLength(0), 5);
        QCOMPARE(doc()->documentHeight(), 3 * lh());

        // Wrapping: character mode, word mode, the 30 px floor, progress.
        const int w = 4 * a;
        QCOMPARE(doc()->nextWrapPos(2, w, 0), 4);     // "hell|o world"
        QCOMPARE(doc()->nextWrapPos(2, w + 1, 0), 4); // the overflowing one starts the next
        QCOMPARE(doc()->nextWrapPos(2, 10, 0), doc()->nextWrapPos(2, 30, 0));
        doc()->setWrapMode(TextDocument::wrapWord);
        QCOMPARE(doc()->nextWrapPos(2, 8 * a, 0), 5); // breaks at the blank
        QCOMPARE(doc()->nextWrapPos(2, 4 * a, 0), 4); // no blank yet: by width
        QCOMPARE(doc()->nextWrapPos(2, 4 * a, 5), 9); // a blank at start is no break
        doc()->setWrapMode(TextDocument::wrapLine);
        QVERIFY(doc()->nextWrapPos(1, 30, 0) >= 1); // a wide tab still advances
        QCOMPARE(doc()->nextWrapPos(2, 100000, 0), 11);
    }

    void words()
    {
        open(QStringLiteral("foo+=bar  $x_1\n"));
        int from = -1, to = -1;
        QCOMPARE(doc()->wordIn(0, 6, &from, &to), QStringLiteral("bar"));
        QCOMPARE(from, 5);
        QCOMPARE(to, 8);
        QCOMPARE(doc()->wordIn(0, 3, &from, &to), QStringLiteral("+="));
        QCOMPARE(doc()->wordIn(0, 4, &from, &to), QStringLiteral("+="));
        QVERIFY(doc()->wordIn(0, 8, &from, &to).isNull());
        QCOMPARE(from, 8);
        QCOMPARE(to, 8);
        QCOMPARE(doc()->wordIn(QPoint(11, 0)), QStringLiteral("$x_1"));
        QVERIFY(doc()->wordIn(0, 99).isNull());

        view()->setCursorPosition(0, 0, false);
        QVERIFY(doc()->currentWord().isNull());
        view()->setCursorPosition(0, 7, false);
        QCOMPARE(doc()->currentWord(), QStringLiteral("bar"));
        doc()->replaceCurrentWord(QStringLiteral("quux"));
        QCOMPARE(doc()->lineOf(0)->text(), QStringLiteral("foo+=quux  $x_1"));
        QCOMPARE(e->column(), 9);
        doc()->undoStack()->undo();
        QCOMPARE(doc()->lineOf(0)->text(), QStringLiteral("foo+=bar  $x_1"));
    }

    void htmlEscapes()
    {
        // Markup in the text prints as written.
        open(QStringLiteral("a<b && c>d\tz &lt;"));
        const QString h = doc()->html(0);
        QVERIFY2(h.contains(QStringLiteral("a&lt;b &amp;&amp; c&gt;d")), qPrintable(h));
        QVERIFY2(h.contains(QStringLiteral("&amp;lt;")), qPrintable(h));
        QVERIFY(!h.contains(QLatin1Char('\t')));
        QVERIFY(h.startsWith(QStringLiteral("<font color=\"#")));
        QVERIFY(doc()->html(0).count(QStringLiteral("<font")) >= 1);
        open(QString());
        QCOMPARE(doc()->html(0), QString());
    }

    // --- Layout and coordinates ----------------------------------------------------

    void layoutRowsIndent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("shift");
        const int a = adv();
        // Continuation rows are indented like the line, unless that leaves
        // less than 100 px or a quarter of the view.
        QTest::newRow("small indent") << QString(4, ' ') + QString(100, 'y') << 4 * a;
        QTest::newRow("none") << QString(100, 'y') << 0;
        QTest::newRow("heavy indent") << QString(40, ' ') + QString(100, 'y') << 16;
    }

    void layoutRowsIndent()
    {
        QFETCH(QString, text);
        QFETCH(int, shift);
        m->setLineWrap(true);
        open(text + "\n\nlast");
        view()->updateLinesList();
        const VisibleLine* r1 = view()->visibleLine(1);
        QVERIFY(r1);
        QCOMPARE(r1->line, 0);
        QCOMPARE(r1->xShift, shift);
        // The empty line is one row {line, 0, 1, 0}.
        int k = 0;
        while (view()->visibleLine(k) && view()->visibleLine(k)->line == 0)
            ++k;
        const VisibleLine* empty = view()->visibleLine(k);
        QVERIFY(empty);
        QCOMPARE(empty->line, 1);
        QCOMPARE(empty->startPos, 0);
        QCOMPARE(empty->endPos, 1);
        QCOMPARE(empty->xShift, 0);
    }

    void layoutEdges()
    {
        open(QStringLiteral("a\nb\nc\nd\ne\nf"));
        // A fold hides its lines: they take no row.
        QVERIFY(doc()->folding()->createFold(1, 3));
        view()->updateLinesList();
        QCOMPARE(view()->visibleLine(1)->line, 1);
        QCOMPARE(view()->visibleLine(2)->line, 4);
        // A click below the rows of a closed fold's head maps to the end of
        // its last hidden line.
        QCOMPARE(view()->screenPosToDoc(5, 50 * lh()), QPoint(1, 5));
        doc()->folding()->clearAllFolds();
        // A view of height 0 has no rows; lineNumber answers the last line.
        view()->setFixedHeight(0);
        e->layout()->activate();
        QCOMPARE(view()->height(), 0);
        view()->updateLinesList();
        QCOMPARE(view()->visibleRowCount(), 0);
        QCOMPARE(view()->lineNumber(0), doc()->lastLine());
    }

    void mapping_data()
    {
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<bool>("fold");
        QTest::addColumn<QPoint>("pos");   // (column, line)
        QTest::addColumn<QPoint>("cells"); // expected x in advances (tabs as 8), y in rows

        // Lines: 0 "ab\tcd" 1 long (wraps at 400 px) 2..4 "l2".."l4" 5 "end".
        QTest::newRow("plain") << false << false << QPoint(1, 0) << QPoint(1, 0);
        QTest::newRow("after tab") << false << false << QPoint(3, 0) << QPoint(8, 0);
        QTest::newRow("on tab") << false << false << QPoint(2, 0) << QPoint(2, 0);
        QTest::newRow("past end") << false << false << QPoint(7, 0) << QPoint(12, 0);
        QTest::newRow("no wrap far") << false << false << QPoint(70, 1) << QPoint(70, 1);
        QTest::newRow("wrapped 2nd row") << true << false << QPoint(70, 1) << QPoint(-1, 2);
        QTest::newRow("below wrapped") << true << false << QPoint(0, 2) << QPoint(0, 3);
        QTest::newRow("folded hidden") << false << true << QPoint(1, 3) << QPoint(1, 2);
        QTest::newRow("below fold") << false << true << QPoint(2, 5) << QPoint(2, 3);
        QTest::newRow("wrap and fold") << true << true << QPoint(0, 5) << QPoint(0, 4);
    }

    void mapping()
    {
        QFETCH(bool, wrap);
        QFETCH(bool, fold);
        QFETCH(QPoint, pos);
        QFETCH(QPoint, cells);
        m->setLineWrap(wrap);
        open(QStringLiteral("ab\tcd\n") + QString(80, QLatin1Char('w')) + "\nl2\nl3\nl4\nend");
        if (fold)
            QVERIFY(doc()->folding()->createFold(2, 4));
        view()->updateLinesList();
        const int a = adv();
        const QPoint p = view()->docPosToScreen(pos);
        QCOMPARE(p.y(), cells.y() * lh());
        if (cells.x() >= 0) {
            QCOMPARE(p.x(), cells.x() * a);
        } else {
            // On a continuation row: the column's offset within the row.
            const VisibleLine* row = view()->visibleLine(cells.y());
            QVERIFY(row);
            QCOMPARE(p.x(), (pos.x() - row->startPos) * a + row->xShift);
        }
        // And back: the middle of the character maps to its column (a
        // hidden line maps onto its fold's head).
        const QPoint back = view()->screenPosToDoc(p.x() + a / 2, p.y() + 1);
        if (fold && pos.y() >= 2 && pos.y() <= 4)
            QCOMPARE(back.y(), 2);
        else if (pos.x() <= doc()->textLength(pos.y()))
            QCOMPARE(back, pos);
        else
            QCOMPARE(back, QPoint(doc()->textLength(pos.y()), pos.y()));
    }

    // --- Keys ----------------------------------------------------------------------

    void keys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QPoint>("start"); // (column, line)
        QTest::addColumn<QString>(
            "opts"); // w = cursor wrap, W = word wrap, f = fold 2..3, s = no smart home
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QPoint>("caret");
        QTest::addColumn<QString>("result"); // the text after the keys; empty: unchanged

        const QString t = "    foo\nfoo  bar\nab\ncd\nlong line here\n\tx";
        QTest::newRow("smart home") << t << QPoint(6, 0) << ""
                                    << "Home" << QPoint(4, 0) << "";
        QTest::newRow("smart home twice") << t << QPoint(6, 0) << ""
                                          << "Home Home" << QPoint(0, 0) << "";
        QTest::newRow("smart home thrice") << t << QPoint(6, 0) << ""
                                           << "Home Home Home" << QPoint(4, 0) << "";
        QTest::newRow("plain home") << t << QPoint(6, 0) << "s"
                                    << "Home Home" << QPoint(0, 0) << "";
        QTest::newRow("end") << t << QPoint(0, 1) << ""
                             << "End" << QPoint(8, 1) << "";
        QTest::newRow("right past end") << t << QPoint(8, 1) << ""
                                        << "Right" << QPoint(9, 1) << "";
        QTest::newRow("right wraps") << t << QPoint(8, 1) << "w"
                                     << "Right" << QPoint(0, 2) << "";
        QTest::newRow("left wraps") << t << QPoint(0, 2) << "w"
                                    << "Left" << QPoint(8, 1) << "";
        QTest::newRow("left at start") << t << QPoint(0, 0) << "w"
                                       << "Left C-Left" << QPoint(0, 0) << "";
        QTest::newRow("word right") << t << QPoint(0, 1) << ""
                                    << "C-Right" << QPoint(5, 1) << "";
        QTest::newRow("word right 2") << t << QPoint(5, 1) << ""
                                      << "C-Right" << QPoint(8, 1) << "";
        QTest::newRow("word right eol") << t << QPoint(8, 1) << ""
                                        << "C-Right" << QPoint(0, 2) << "";
        QTest::newRow("word left") << t << QPoint(8, 1) << ""
                                   << "C-Left" << QPoint(5, 1) << "";
        QTest::newRow("word left 2") << t << QPoint(5, 1) << ""
                                     << "C-Left" << QPoint(0, 1) << "";
        QTest::newRow("word left bol") << t << QPoint(0, 2) << ""
                                       << "C-Left" << QPoint(8, 1) << "";
        QTest::newRow("wanted column") << t << QPoint(10, 4) << ""
                                       << "Up" << QPoint(2, 3) << "";
        QTest::newRow("wanted kept") << "long line here\nab\nlong line here" << QPoint(10, 0) << ""
                                     << "Down Down" << QPoint(10, 2) << "";
        QTest::newRow("wanted tab") << t << QPoint(9, 4) << ""
                                    << "Down" << QPoint(2, 5) << "";
        QTest::newRow("up top") << t << QPoint(3, 0) << ""
                                << "Up" << QPoint(3, 0) << "";
        QTest::newRow("ctrl home end") << t << QPoint(3, 2) << ""
                                       << "C-End" << QPoint(2, 5) << "";
        QTest::newRow("ctrl home") << t << QPoint(3, 2) << ""
                                   << "C-Home" << QPoint(0, 0) << "";
        QTest::newRow("fold skip down") << t << QPoint(1, 2) << "f"
                                        << "Down" << QPoint(1, 4) << "";
        QTest::newRow("fold skip up") << t << QPoint(1, 4) << "f"
                                      << "Up" << QPoint(1, 2) << "";
        QTest::newRow("fold skip right") << t << QPoint(2, 2) << "fw"
                                         << "Right" << QPoint(0, 4) << "";
        QTest::newRow("fold word right") << t << QPoint(2, 2) << "f"
                                         << "C-Right" << QPoint(0, 4) << "";
        QTest::newRow("wrap mode down") << t << QPoint(2, 3) << "W"
                                        << "Down" << QPoint(2, 4) << "";
        QTest::newRow("type") << "ab" << QPoint(1, 0) << ""
                              << "xy" << QPoint(3, 0) << "axyb";
        QTest::newRow("type wrap+fold") << t << QPoint(0, 4) << "fW"
                                        << "Z" << QPoint(1, 4) << "";
        QTest::newRow("overwrite") << "abcd" << QPoint(1, 0) << ""
                                   << "Ins x Ins" << QPoint(2, 0) << "axcd";
        QTest::newRow("backspace") << "abcd" << QPoint(2, 0) << ""
                                   << "Bksp" << QPoint(1, 0) << "acd";
        QTest::newRow("delete") << "abcd" << QPoint(1, 0) << ""
                                << "Del" << QPoint(1, 0) << "acd";
        QTest::newRow("return") << "abcd" << QPoint(2, 0) << ""
                                << "Return" << QPoint(0, 1) << "ab\ncd";
        QTest::newRow("select replace") << "abcd" << QPoint(0, 0) << ""
                                        << "S-Right S-Right z" << QPoint(1, 0) << "zcd";
        QTest::newRow("select backspace") << "abcd" << QPoint(4, 0) << ""
                                          << "S-Home Bksp" << QPoint(0, 0) << "";
        QTest::newRow("tab in line sel") << "abcd" << QPoint(0, 0) << ""
                                         << "S-Right Tab" << QPoint(1, 0) << "\tbcd";
        QTest::newRow("tab indents lines") << "ab\ncd" << QPoint(0, 0) << ""
                                           << "S-Down Tab" << QPoint(-1, -1) << "";
        QTest::newRow("page down") << QString("l\n").repeated(60) << QPoint(0, 0) << ""
                                   << "PgDn" << QPoint(0, -2) << "";
        QTest::newRow("ctrl down pages") << QString("l\n").repeated(60) << QPoint(0, 0) << "f"
                                         << "C-Down" << QPoint(0, -2) << "";
        QTest::newRow("page up stops") << QString("l\n").repeated(60) << QPoint(0, 3) << ""
                                       << "PgUp" << QPoint(0, 0) << "";
        QTest::newRow("escape") << "abcd" << QPoint(0, 0) << ""
                                << "S-End Esc x" << QPoint(5, 0) << "abcdx";
    }

    void keys()
    {
        QFETCH(QString, text);
        QFETCH(QPoint, start);
        QFETCH(QString, opts);
        QFETCH(QString, keys);
        QFETCH(QPoint, caret);
        QFETCH(QString, result);
        m->fCursorWrap = opts.contains('w');
        m->fSmartHome = !opts.contains('s');
        m->setLineWrap(opts.contains('W'));
        open(text);
        if (opts.contains('f'))
            QVERIFY(doc()->folding()->createFold(2, 3));
        view()->setCursorPosition(start.y(), start.x(), false);
        Keys::send(view(), keys);
        if (caret == QPoint(0, -2)) {
            // One page: the view's height in rows, folded lines counted.
            const int page = view()->height() / lh();
            QCOMPARE(e->line(), page);
        } else if (caret != QPoint(-1, -1)) {
            QCOMPARE(QPoint(e->column(), e->line()), caret);
        }
        if (!result.isEmpty())
            QCOMPARE(linesOf(doc()).join('\n'), result);
        if (QTest::currentDataTag() == QLatin1String("select backspace"))
            QCOMPARE(linesOf(doc()).join('\n'), QString());
        if (QTest::currentDataTag() == QLatin1String("tab indents lines")) {
            QVERIFY(doc()->lineOf(0)->text().startsWith(QLatin1Char(' ')) ||
                    doc()->lineOf(0)->text().startsWith('\t'));
            QCOMPARE(doc()->lineOf(1)->text(),
                     QStringLiteral("cd")); // the selection ends before it
        }
        if (QTest::currentDataTag() == QLatin1String("overwrite"))
            QVERIFY(!m->fOvr);
    }

    // A read-only document (one with undecodable bytes, say) keeps its text
    // under typing, pasting and deleting; movement still works.
    void readOnlyIgnoresTyping()
    {
        open(QStringLiteral("keep\nthis"));
        doc()->setReadOnly(true);
        QApplication::clipboard()->setText(QStringLiteral("pasted"));
        QTest::keyClicks(view(), QStringLiteral("xyz"));
        QTest::keyClick(view(), Qt::Key_Return);
        QTest::keyClick(view(), Qt::Key_Delete);
        QTest::keyClick(view(), Qt::Key_Tab);
        QTest::keyClick(view(), Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(view(), Qt::Key_Right);
        QTest::keyClick(view(), Qt::Key_Backspace);
        QCOMPARE(doc()->text(), QStringLiteral("keep\nthis"));
        QVERIFY(!doc()->isModified());
        int line = -1, col = -1;
        view()->cursorPosition(line, col);
        QCOMPARE(QPoint(col, line), QPoint(1, 0));
    }

    // A key held with Ctrl, Alt or Meta is a command whatever text the layout
    // gives it: on a Cyrillic layout with no Latin one beside it Ctrl+C
    // brings the key Cyrillic_ES and the text "с", which must neither
    // replace the selection nor be typed. AltGr, which arrives under X with
    // the group switch or with no modifier at all, keeps typing. The keys go
    // to the window, as the platform sends them.
    void modifiedKeysAreNotTyped_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("result"); // empty: text and selection kept

        const int ctrl = Qt::ControlModifier, alt = Qt::AltModifier, meta = Qt::MetaModifier;
        const int es = 0x421; // the key of Cyrillic_ES, as X reports it
        QTest::newRow("ctrl cyrillic") << es << QStringLiteral("с") << ctrl << QString();
        QTest::newRow("ctrl shift cyrillic")
            << es << QStringLiteral("С") << (ctrl | int(Qt::ShiftModifier)) << QString();
        QTest::newRow("alt cyrillic") << es << QStringLiteral("с") << alt << QString();
        QTest::newRow("meta cyrillic") << es << QStringLiteral("с") << meta << QString();
        QTest::newRow("alt latin") << int(Qt::Key_X) << QStringLiteral("x") << alt << QString();
        QTest::newRow("cyrillic typed")
            << es << QStringLiteral("с") << 0 << QStringLiteral("с def");
        QTest::newRow("altgr brace, group switch")
            << int(Qt::Key_BraceLeft) << QStringLiteral("{") << int(Qt::GroupSwitchModifier)
            << QStringLiteral("{ def");
        QTest::newRow("altgr at, no modifier")
            << int(Qt::Key_At) << QStringLiteral("@") << 0 << QStringLiteral("@ def");
        QTest::newRow("altgr backslash, shift and group switch")
            << int(Qt::Key_Backslash) << QStringLiteral("\\")
            << int(Qt::ShiftModifier | Qt::GroupSwitchModifier) << QStringLiteral("\\ def");
    }

    void modifiedKeysAreNotTyped()
    {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(int, mods);
        QFETCH(QString, result);
        open(QStringLiteral("abc def"));
        view()->setCursorPosition(0, 0, false);
        view()->setCursorPosition(0, 3, true);
        QVERIFY(view()->hasSelection());
        QTest::sendKeyEvent(QTest::Click, e->windowHandle(), Qt::Key(key), text,
                            Qt::KeyboardModifiers(mods));
        if (result.isEmpty()) {
            QCOMPARE(doc()->text(), QStringLiteral("abc def"));
            QVERIFY(view()->hasSelection());
            QVERIFY(!doc()->isModified());
        } else {
            QCOMPARE(doc()->text(), result);
            QVERIFY(!view()->hasSelection());
        }
    }

    // Text from an input method (composed letters, dead keys, CJK) is typed
    // text: it replaces the selection, overwrites in overwrite mode, is
    // refused by a read-only document and undoes as typing does. What is
    // being composed stays out of the document and its history.
    void inputMethodText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QPoint>("start"); // (column, line)
        QTest::addColumn<int>("selectTo"); // column on the same line, -1: none
        QTest::addColumn<QString>("opts"); // o = overwrite, r = read-only
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("result"); // empty: unchanged
        QTest::addColumn<QPoint>("caret");

        using L = QStringList;
        QTest::newRow("commit") << "ab" << QPoint(1, 0) << -1 << "" << L{"c:é"} << "aéb"
                                << QPoint(2, 0);
        QTest::newRow("pre-edit then commit")
            << "ab" << QPoint(1, 0) << -1 << "" << L{"p:n", "p:ni", "p:你", "c:你好"} << "a你好b"
            << QPoint(3, 0);
        QTest::newRow("pre-edit then cancel")
            << "ab" << QPoint(1, 0) << -1 << "" << L{"p:n", "p:ni", "x"} << "" << QPoint(1, 0);
        QTest::newRow("beyond U+FFFF")
            << "ab" << QPoint(1, 0) << -1 << "" << L{"c:😀"} << "a😀b" << QPoint(3, 0);
        QTest::newRow("commit of two lines")
            << "ab" << QPoint(1, 0) << -1 << "" << L{"c:x\r\ny"} << "ax\nyb" << QPoint(1, 1);
        QTest::newRow("replacement")
            << "abcd" << QPoint(2, 0) << -1 << "" << L{"r:-1,1:é"} << "aécd" << QPoint(2, 0);
        QTest::newRow("replacement kept within the line")
            << "ab\ncd\nef" << QPoint(1, 1) << -1 << "" << L{"r:-5,10:X"} << "ab\nX\nef"
            << QPoint(1, 1);
        QTest::newRow("replacement takes characters whole")
            << "a😀b" << QPoint(3, 0) << -1 << "" << L{"r:-1,1:x"} << "axb" << QPoint(2, 0);
        QTest::newRow("overwrite")
            << "abcd" << QPoint(1, 0) << -1 << "o" << L{"c:é"} << "aécd" << QPoint(2, 0);
        QTest::newRow("overwrite, two characters")
            << "abcd" << QPoint(1, 0) << -1 << "o" << L{"p:ni", "c:你好"} << "a你好d"
            << QPoint(3, 0);
        QTest::newRow("overwrite at the line's end")
            << "ab\ncd" << QPoint(1, 0) << -1 << "o" << L{"c:你好"} << "a你好\ncd" << QPoint(3, 0);
        QTest::newRow("selection")
            << "abcd" << QPoint(1, 0) << 3 << "" << L{"p:e", "c:é"} << "aéd" << QPoint(2, 0);
        QTest::newRow("read-only") << "ab" << QPoint(1, 0) << -1 << "r"
                                   << L{"p:n", "c:é", "r:-1,1:x"} << "" << QPoint(1, 0);
    }

    void inputMethodText()
    {
        QFETCH(QString, text);
        QFETCH(QPoint, start);
        QFETCH(int, selectTo);
        QFETCH(QString, opts);
        QFETCH(QStringList, steps);
        QFETCH(QString, result);
        QFETCH(QPoint, caret);
        open(text);
        m->fOvr = opts.contains('o');
        doc()->setReadOnly(opts.contains('r'));
        view()->setCursorPosition(start.y(), start.x(), false);
        if (selectTo >= 0)
            view()->setCursorPosition(start.y(), selectTo, true);
        QCOMPARE(QGuiApplication::focusObject(), view());
        QCOMPARE(askInputMethodQuery(Qt::ImEnabled).toBool(), !opts.contains('r'));
        for (const QString& step : steps) {
            sendInputMethod({step});
            if (step.startsWith(QLatin1String("p:"))) {
                // Shown, and nowhere in the document or its history.
                QCOMPARE(view()->preeditText(), opts.contains('r') ? QString() : step.mid(2));
                QCOMPARE(doc()->text(), text);
                QVERIFY(!doc()->isModified());
                QVERIFY(!doc()->undoStack()->canUndo());
            }
        }
        QCOMPARE(view()->preeditText(), QString());
        const QString after = result.isEmpty() ? text : result;
        QCOMPARE(doc()->text(), after);
        QCOMPARE(QPoint(e->column(), e->line()), caret);
        QCOMPARE(doc()->isModified(), !result.isEmpty());
        QCOMPARE(view()->hasSelection(), result.isEmpty() && selectTo >= 0);
        if (result.isEmpty())
            return;
        // Back to the start, as far as the history goes, and forward again;
        // how many steps it takes is typing's business (see below).
        for (int i = 0; i < 4 && doc()->undoStack()->canUndo(); ++i)
            e->undo();
        QVERIFY(!doc()->undoStack()->canUndo());
        QCOMPARE(doc()->text(), text);
        QVERIFY(!doc()->isModified());
        for (int i = 0; i < 4 && doc()->undoStack()->canRedo(); ++i)
            e->redo();
        QCOMPARE(doc()->text(), after);
        QVERIFY(doc()->isModified());
    }

    // A committed letter joins the undo step of the keys typed around it,
    // as a typed letter does.
    void inputMethodUndoesAsTyping()
    {
        // Typed between two keys, and typed over a selection.
        for (const bool select : {false, true}) {
            auto start = [&] {
                open(QStringLiteral("abcd"));
                view()->setCursorPosition(0, 1, false);
                view()->setCursorPosition(0, 3, select);
            };
            start();
            typeToWindow(e->windowHandle(), select ? QStringLiteral("z") : QStringLiteral("xzy"));
            e->undo();
            const QString byKeys = doc()->text();
            const bool canUndo = doc()->undoStack()->canUndo();

            start();
            if (!select)
                typeToWindow(e->windowHandle(), QStringLiteral("x"));
            sendInputMethod({QStringLiteral("p:z"), QStringLiteral("c:é")});
            if (!select)
                typeToWindow(e->windowHandle(), QStringLiteral("y"));
            QCOMPARE(doc()->text(), select ? QStringLiteral("aéd") : QStringLiteral("abcxéyd"));
            e->undo();
            QCOMPARE(doc()->text(), QString(byKeys).replace('z', QStringLiteral("é")));
            QCOMPARE(doc()->undoStack()->canUndo(), canUndo);
        }
    }

    // A commit that takes back characters around the caret types its text
    // in their place as keys type it: a line break splits the line (CR LF
    // too, in a document of LF lines), a tab goes in as a typed tab; what
    // it replaces is its range, in overwrite mode too. One undo takes it
    // all back, caret included.
    void inputMethodReplacementIsTyped_data()
    {
        QTest::addColumn<QString>("commit");
        QTest::addColumn<QString>("opts"); // o = overwrite, b = tabs as blanks
        QTest::addColumn<QString>("result");
        QTest::addColumn<QPoint>("caret"); // (column, line)

        QTest::newRow("line feed") << "HELLO\nthere"
                                   << ""
                                   << "HELLO\nthere world" << QPoint(5, 1);
        QTest::newRow("CR LF") << "HELLO\r\nthere"
                               << ""
                               << "HELLO\nthere world" << QPoint(5, 1);
        QTest::newRow("tab kept") << "HELLO\tthere"
                                  << ""
                                  << "HELLO\tthere world" << QPoint(11, 0);
        QTest::newRow("tab as blanks") << "HELLO\tthere"
                                       << "b"
                                       << "HELLO   there world" << QPoint(13, 0);
        QTest::newRow("overwrite mode, one line") << "HELLO"
                                                  << "o"
                                                  << "HELLO world" << QPoint(5, 0);
        QTest::newRow("overwrite mode, two lines") << "HELLO\nthere"
                                                   << "o"
                                                   << "HELLO\nthere world" << QPoint(5, 1);
    }

    void inputMethodReplacementIsTyped()
    {
        QFETCH(QString, commit);
        QFETCH(QString, opts);
        QFETCH(QString, result);
        QFETCH(QPoint, caret);
        m->fOvr = opts.contains('o');
        m->fSaveTab = !opts.contains('b');
        open(QStringLiteral("hello world"));
        QCOMPARE(doc()->spacesInTab(), 8);
        view()->setCursorPosition(0, 5, false);
        QInputMethodEvent ev;
        ev.setCommitString(commit, -5, 5);
        QCoreApplication::sendEvent(QGuiApplication::focusObject(), &ev);
        QCOMPARE(linesOf(doc()), result.split(u'\n'));
        QCOMPARE(QPoint(e->column(), e->line()), caret);

        e->undo();
        QCOMPARE(doc()->text(), QStringLiteral("hello world"));
        QCOMPARE(QPoint(e->column(), e->line()), QPoint(5, 0));
        QVERIFY(!doc()->undoStack()->canUndo());
        QVERIFY(!doc()->isModified());
        e->redo();
        QCOMPARE(linesOf(doc()), result.split(u'\n'));
        QCOMPARE(QPoint(e->column(), e->line()), caret);
    }

    // The text being composed is drawn at the caret and goes when the
    // composing ends; it goes into the document when the mouse moves the
    // caret or the view loses the focus, and never into a saved file.
    void inputMethodPreeditShownAndCommitted()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        open(QStringLiteral("ab\ncd"));
        view()->setCursorPosition(0, 2, false);
        const int a = adv();
        // Whether the row of line 0 has ink in columns 3 to 6, right of the
        // caret's I-beam at column 3, where the line has no text.
        auto inked = [&] {
            const QImage img = view()->grab().toImage();
            const int y = view()->docPosToScreen(0, 0).y() - view()->contentsY();
            for (int yy = y; yy < y + lh(); ++yy)
                for (int x = 3 * a + 6; x < 6 * a; ++x)
                    if (qGray(img.pixel(x, yy)) < 100)
                        return true;
            return false;
        };
        typeToWindow(e->windowHandle(), QStringLiteral("x"));
        QVERIFY(!inked());
        sendInputMethod({QStringLiteral("p:WWW")});
        QVERIFY(inked());
        QVERIFY(e->saveAs(dir.filePath(QStringLiteral("saved.txt"))));
        QFile f(dir.filePath(QStringLiteral("saved.txt")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(!f.readAll().contains("WWW"));
        QCOMPARE(view()->preeditText(), QStringLiteral("WWW"));
        sendInputMethod({QStringLiteral("x")});
        QVERIFY(!inked());

        // A click elsewhere: the text is committed where it was composed,
        // and then the caret moves.
        sendInputMethod({QStringLiteral("p:WW")});
        const QPoint cd =
            view()->docPosToScreen(1, 1) - QPoint(view()->contentsX(), view()->contentsY());
        QTest::mouseClick(view(), Qt::LeftButton, {}, cd + QPoint(a / 4, lh() / 2));
        QCOMPARE(doc()->text(), QStringLiteral("abxWW\ncd"));
        QCOMPARE(QPoint(e->column(), e->line()), QPoint(1, 1));
        QCOMPARE(view()->preeditText(), QString());

        // Composed in the middle of a line, the text moves the rest of the
        // row aside: the "d" after the caret is drawn whole further right.
        const int y1 = view()->docPosToScreen(0, 1).y() - view()->contentsY();
        auto columnOf = [&](const QImage& img, int x) {
            QList<QRgb> c;
            for (int y = y1; y < y1 + lh(); ++y)
                c << img.pixel(x, y);
            return c;
        };
        const QImage before = view()->grab().toImage();
        sendInputMethod({QStringLiteral("p:V")});
        const QImage during = view()->grab().toImage();
        bool moved = false;
        for (int shift = a; shift < 3 * a && !moved; ++shift) {
            moved = true;
            for (int x = a + 5; x < 2 * a && moved; ++x)
                moved = columnOf(during, x + shift) == columnOf(before, x);
        }
        QVERIFY(moved);

        // Losing the focus.
        view()->clearFocus();
        QCOMPARE(doc()->text(), QStringLiteral("abxWW\ncVd"));
        QCOMPARE(view()->preeditText(), QString());
    }

    // Text being composed of a megabyte (pasted into an input method) is
    // shown as far as the row goes, as a short one is: it starts at the
    // caret, the rest of the row is moved out of view, and its caret at its
    // far end is reported at the view's right edge, where a candidate
    // window can still be seen.
    void inputMethodLongPreedit()
    {
        open(QStringLiteral("ab"));
        view()->setCursorPosition(0, 1, false);
        view()->cursor()->setEnabled(false); // no blinking between the grabs
        const QImage before = view()->grab().toImage();
        const QString big = QStringLiteral("W").repeated(1 << 20);
        sendInputMethod({QStringLiteral("p:") + big});
        QCOMPARE(view()->preeditText(), big);
        const QRect caret = askInputMethodQuery(Qt::ImCursorRectangle).toRect();
        QCOMPARE(caret.x(), view()->width());
        const QImage during = view()->grab().toImage();
        // Each cell from the caret to the right edge shows a W; the "b" is
        // gone from its cell.
        const int top = view()->docPosToScreen(0, 0).y() - view()->contentsY();
        auto cell = [&](const QImage& img, int column) {
            return img.copy(2 + column * adv(), top, adv(), lh());
        };
        const QImage w = cell(during, 1);
        QVERIFY(w != cell(before, 1));
        for (int column = 2; (column + 1) * adv() + 2 <= view()->width(); ++column)
            QCOMPARE(cell(during, column), w);
        sendInputMethod({QStringLiteral("x")});
        QCOMPARE(view()->grab().toImage(), before);
        view()->cursor()->setEnabled(true);
    }

    // Text being composed when the file is loaded again, or the editor
    // emptied, belongs to the text it was composed in: nothing of it is
    // shown in the new text or typed into it when the composing ends. A
    // load that fails leaves the text, and the composing, as they were.
    void inputMethodPreeditEndsAtReload()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("file.txt"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("xyz\n123\n");
        f.close();
        for (const bool reload : {true, false}) {
            open(QStringLiteral("ab\ncd"));
            view()->setCursorPosition(1, 1, false);
            sendInputMethod({QStringLiteral("p:WW")});
            QCOMPARE(view()->preeditText(), QStringLiteral("WW"));
            QVERIFY(!e->open(dir.filePath(QStringLiteral("missing.txt"))));
            QCOMPARE(view()->preeditText(), QStringLiteral("WW"));
            QCOMPARE(linesOf(doc()), QStringList({"ab", "cd"}));
            if (reload)
                QVERIFY(e->open(path));
            else
                e->fileNew();
            const QStringList fresh = reload ? QStringList{"xyz", "123"} : QStringList{QString()};
            QCOMPARE(view()->preeditText(), QString());
            QCOMPARE(linesOf(doc()), fresh);
            // The composing ends: an input method that commits its text, a
            // focus that moves.
            sendInputMethod({QStringLiteral("c:")});
            view()->clearFocus();
            QCOMPARE(linesOf(doc()), fresh);
            QVERIFY(!doc()->isModified());
        }
    }

    // What input methods ask, asked as the platform asks the focus object:
    // the text around the caret is bounded, so that a query on a line of
    // megabytes copies no more than a few thousand characters.
    void inputMethodQueries()
    {
        const QString line = QStringLiteral("0123456789").repeated(20000);
        open(QStringLiteral("first\n") + line);
        view()->setCursorPosition(1, 100000, false);
        view()->setCursorPosition(1, 100005, true);
        const QString around = askInputMethodQuery(Qt::ImSurroundingText).toString();
        const int cursor = askInputMethodQuery(Qt::ImCursorPosition).toInt();
        QCOMPARE(around, line.mid(100005 - 1000, 2000));
        QCOMPARE(cursor, 1000);
        QCOMPARE(askInputMethodQuery(Qt::ImAnchorPosition).toInt(), 995);
        QCOMPARE(askInputMethodQuery(Qt::ImCurrentSelection).toString(), QStringLiteral("01234"));
        QCOMPARE(askInputMethodQuery(Qt::ImTextBeforeCursor).toString(), around.left(cursor));
        QCOMPARE(askInputMethodQuery(Qt::ImFont).value<QFont>().family(), testFont().family());

        // At the line's start, and with a selection from the line above.
        view()->setCursorPosition(0, 2, false);
        view()->setCursorPosition(1, 3, true);
        QCOMPARE(askInputMethodQuery(Qt::ImCursorPosition).toInt(), 3);
        QCOMPARE(askInputMethodQuery(Qt::ImAnchorPosition).toInt(), 0);
        QCOMPARE(askInputMethodQuery(Qt::ImSurroundingText).toString().size(), 1003);

        // The caret's rectangle follows the caret, and the input method is
        // told when it moves, so that a candidate window can follow it.
        view()->setCursorPosition(0, 1, false);
        QSignalSpy moved(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged);
        const QRect before = askInputMethodQuery(Qt::ImCursorRectangle).toRect();
        QTest::keyClick(e->windowHandle(), Qt::Key_Right);
        QVERIFY(moved.count() > 0);
        const QRect after = askInputMethodQuery(Qt::ImCursorRectangle).toRect();
        QCOMPARE(after.x() - before.x(), adv());
        QCOMPARE(after.y(), before.y());
        QCOMPARE(after.x(), view()->docPosToScreen(2, 0).x() - view()->contentsX());
        // Inside the text being composed, at its caret.
        sendInputMethod({QStringLiteral("p:xyz")});
        QCOMPARE(askInputMethodQuery(Qt::ImCursorRectangle).toRect().x(), after.x() + 3 * adv());
        sendInputMethod({QStringLiteral("x")});

        doc()->setReadOnly(true);
        QVERIFY(!askInputMethodQuery(Qt::ImEnabled).toBool());
    }

    // Keys after which the selection must go on from where the user left it
    // and no character beyond U+FFFF (two UTF-16 units) is split: the caret
    // never stands between its halves and one key removes it whole (a lone
    // half would make every save fail). `selection` is the selected range
    // afterwards, from its first point to its last, or none.
    void keysKeepSelectionAndCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QPoint>("start"); // (column, line)
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QPoint>("caret");
        QTest::addColumn<QRect>("selection");
        QTest::addColumn<QString>("result"); // the text after the keys

        const QRect none(QPoint(0, 0), QPoint(0, 0));
        auto from = [](int c1, int l1, int c2, int l2) {
            return QRect(QPoint(c1, l1), QPoint(c2, l2));
        };
        const QString l = "l0\nl1\nl2\nl3\nl4\nl5\nl6";
        QTest::newRow("tab then extend down")
            << l << QPoint(0, 2) << "S-Down S-Down Tab S-Down" << QPoint(0, 5) << from(0, 2, 0, 5)
            << "l0\nl1\n\tl2\n\tl3\nl4\nl5\nl6";
        QTest::newRow("tab then extend, tab again")
            << l << QPoint(0, 2) << "S-Down S-Down Tab S-Down Tab" << QPoint(0, 5)
            << from(0, 2, 0, 5) << "l0\nl1\n\t\tl2\n\t\tl3\n\tl4\nl5\nl6";
        QTest::newRow("tab then extend up")
            << l << QPoint(0, 4) << "S-Up S-Up Tab S-Up" << QPoint(0, 1) << from(0, 1, 0, 4)
            << "l0\nl1\n\tl2\n\tl3\nl4\nl5\nl6";
        QTest::newRow("backtab then extend down")
            << "l0\nl1\n\tl2\n\tl3\nl4\nl5" << QPoint(0, 2) << "S-Down S-Down Backtab S-Down"
            << QPoint(0, 5) << from(0, 2, 0, 5) << "l0\nl1\nl2\nl3\nl4\nl5";
        QTest::newRow("backtab then delete")
            << "l0\nl1\n\tl2\n\tl3\nl4" << QPoint(0, 2) << "S-Down Backtab S-Right Del"
            << QPoint(0, 2) << none << "l0\nl1\nl3\nl4";

        const QString e = QStringLiteral("a\U0001F600b"); // a, two units, b
        QTest::newRow("right over pair")
            << e << QPoint(1, 0) << "Right" << QPoint(3, 0) << none << e;
        QTest::newRow("left over pair") << e << QPoint(3, 0) << "Left" << QPoint(1, 0) << none << e;
        QTest::newRow("backspace pair")
            << e << QPoint(3, 0) << "Bksp" << QPoint(1, 0) << none << "ab";
        QTest::newRow("delete pair") << e << QPoint(1, 0) << "Del" << QPoint(1, 0) << none << "ab";
        QTest::newRow("overwrite pair")
            << e << QPoint(1, 0) << "Ins x Ins" << QPoint(2, 0) << none << "axb";
        QTest::newRow("select right over pair")
            << e << QPoint(1, 0) << "S-Right" << QPoint(3, 0) << from(1, 0, 3, 0) << e;
        QTest::newRow("select left over pair, remove")
            << e << QPoint(3, 0) << "S-Left Bksp" << QPoint(1, 0) << none << "ab";
        QTest::newRow("down into pair")
            << "abc\n" + e << QPoint(2, 0) << "Down" << QPoint(1, 1) << none << "abc\n" + e;
        QTest::newRow("select down into pair") << "abc\n" + e << QPoint(2, 0) << "S-Down"
                                               << QPoint(1, 1) << from(2, 0, 1, 1) << "abc\n" + e;
        QTest::newRow("word right, select back over pair")
            << QStringLiteral("x\U0001F600 y") << QPoint(0, 0) << "C-Right S-Left S-Left"
            << QPoint(1, 0) << from(1, 0, 4, 0) << QStringLiteral("x\U0001F600 y");
        QTest::newRow("end, backspace twice")
            << QStringLiteral("\U0001F600\U0001F601") << QPoint(0, 0) << "End Bksp Bksp"
            << QPoint(0, 0) << none << "";
        // A lone half from the file is a character of its own.
        QTest::newRow("lone half") << QString("a") + QChar(0xD83D) + "b" << QPoint(1, 0)
                                   << "Right Bksp" << QPoint(1, 0) << none << "ab";
    }

    void keysKeepSelectionAndCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QPoint, start);
        QFETCH(QString, keys);
        QFETCH(QPoint, caret);
        QFETCH(QRect, selection);
        QFETCH(QString, result);
        open(text);
        view()->setCursorPosition(start.y(), start.x(), false);
        Keys::send(view(), keys);
        QCOMPARE(QPoint(e->column(), e->line()), caret);
        if (selection.topLeft() == selection.bottomRight())
            QVERIFY(!view()->hasSelection());
        else
            QCOMPARE(view()->selection(), selection);
        QCOMPARE(linesOf(doc()).join('\n'), result);
    }

    // A long line of tabs keeps its tab stops per block of characters (in
    // pixels, for a face of varying widths, where a character's width also
    // depends on its colouring) and an edit drops the blocks from the one it
    // touched on. Whatever keys change the line, near its end, in its middle
    // or at a block's edge, and whatever they change the colours of before
    // them, widths, columns under pixels and the caret's place are those of
    // a walk from the line's start. In a fixed-pitch face, wide characters
    // (two cells) and combining marks (none) typed into the line move the
    // tab stops after them.
    void longLineTabStopsFollowEdits_data()
    {
        QTest::addColumn<bool>("varying");
        QTest::addColumn<bool>("wide");
        QTest::newRow("one advance") << false << false;
        QTest::newRow("one advance, wide characters and marks") << false << true;
        QTest::newRow("varying widths, coloured") << true << false;
    }

    void longLineTabStopsFollowEdits()
    {
        QFETCH(bool, varying);
        QFETCH(bool, wide);
        // The cells of the characters typed here.
        const auto cells = [](QChar c) {
            return c == u'日' || c == u'語' ? 2 : c == u'\u0301' ? 0 : 1;
        };
        m->fAutoIndent = false;
        if (varying) {
            useVaryingFace();
            // Bold keywords are wider than the rest.
            QVERIFY(m->width(2, QChar(u'i')) > m->width(0, QChar(u'i')));
        }
        const int tabWidth = m->tabWidth();
        const auto restore = qScopeGuard([&] {
            m->setFont(testFont());
            m->setTabWidth(tabWidth);
        });
        open(QString("\tx;").repeated(5000) + "\nab", 400, 200,
             varying ? QStringLiteral("C++") : QString());
        QCOMPARE(m->fontData(0).width < 0, varying);
        auto walk = [&](int col) {
            const TextLine* l = doc()->lineOf(0);
            const int u = adv();
            const int stop = view()->tabsWidth();
            int x = 0;
            for (int i = 0; i < col && i < l->size(); ++i) {
                const QChar c = l->at(i);
                if (c == u'\t') {
                    x += stop - x % stop;
                } else if (!varying) {
                    x += u * cells(c);
                } else {
                    const TextAttribute* a = view()->highlighting()->attribute(l->attribute(i));
                    x += m->width(a ? a->fontType : 0, c);
                }
            }
            return x;
        };
        auto widest = [&](int col) {
            const TextLine* l = doc()->lineOf(0);
            const int w = m->width(3, QChar(u'W'));
            const int stop = view()->tabsWidth();
            int x = 0;
            for (int i = 0; i < col && i < l->size(); ++i)
                x = l->at(i) == u'\t' ? x + stop - x % stop : x + w;
            return x;
        };
        auto check = [&](const char* step) {
            const int n = doc()->textLength(0);
            doc()->textWidth(0, n); // coloured, for the walk
            for (int col : {0, 1, 4095, 4096, 4097, 8191, 8192, 8193, n / 2, n - 1, n}) {
                if (col > n)
                    continue;
                const int x = walk(col);
                QVERIFY2(doc()->textWidth(0, col) == x, step);
                // The pixel just right of column col's left edge lies in it.
                if (col < n)
                    QVERIFY2(doc()->textLength(0, x + 1) == col, step);
            }
            // The document's width is counted in cells of one advance, or
            // for varying widths as if every character were a 'W'.
            if (!varying)
                QVERIFY2(doc()->documentWidth() == walk(n), step);
            else
                QVERIFY2(doc()->documentWidth() == widest(n), step);
            // The caret's wanted column counts the tabs before it, and the
            // cells of the other characters.
            const int spaces = doc()->spacesInTab();
            for (int col : {4095, 4097, n / 2, n}) {
                if (col > n)
                    continue;
                int wanted = 0;
                for (const QChar c : doc()->lineOf(0)->text().left(col))
                    wanted += c == u'\t' ? spaces : varying ? 1 : cells(c);
                QVERIFY2(view()->cursor()->column2wanted(0, col) == wanted, step);
            }
            if (e->line() == 0) {
                QVERIFY2(view()->caretRect().left() == walk(e->column()) - view()->contentsX(),
                         step);
            }
        };
        check("opened");
        // A key that types a character beyond Latin-1, as a layout gives it.
        const auto type = [this](const QString& text) {
            QTest::sendKeyEvent(QTest::Click, view(), Qt::Key_unknown, text, Qt::NoModifier);
        };
        if (wide) {
            view()->setCursorPosition(0, 10, false);
            type(QStringLiteral("日"));
            check("a wide character before the blocks");
            view()->setCursorPosition(0, 100, false);
            Keys::send(view(), "e");
            type(QStringLiteral("\u0301"));
            type(QStringLiteral("語"));
            check("a mark and a wide character");
            view()->setCursorPosition(0, 4096 + 5000, false);
            type(QStringLiteral("日"));
            check("a wide character in a later block");
            view()->setCursorPosition(0, 11, false);
            Keys::send(view(), "Bksp");
            check("a wide character removed");
        }
        Keys::send(view(), "C-Home End x y z");
        check("typed at the end");
        Keys::send(view(), "Bksp Bksp Tab");
        check("backspace and a tab at the end");
        Keys::send(view(), "i f");
        check("a keyword at the end");
        view()->setCursorPosition(0, 4096, false);
        Keys::send(view(), "q Tab");
        check("typed at a block's start");
        // ";i" + "\t" with the caret before the tab at the block's start:
        // the "f" typed there makes the "i" before it a keyword.
        view()->setCursorPosition(0, 4095, false);
        Keys::send(view(), "i");
        check("typed before a block's start");
        Keys::send(view(), "f");
        check("a keyword made across a block's start");
        view()->setCursorPosition(0, 6001, false);
        Keys::send(view(), "Bksp Bksp Del");
        check("removed in the middle");
        view()->setCursorPosition(0, 8000, false);
        Keys::send(view(), "Return");
        check("broken in two");
        Keys::send(view(), "Bksp");
        check("joined again");
        doc()->undoStack()->undo();
        doc()->undoStack()->undo();
        check("undone");
        m->setTabWidth(3);
        check("other tab stops");
        QFont bigger = m->font();
        bigger.setPixelSize(bigger.pixelSize() + 3);
        m->setFont(bigger);
        check("another font");
    }

    // A key at the end of a long line of tabs (the caret's place, the
    // line's width for the document's, the column Up and Down keep) looks
    // for tabs in a few blocks of the line (4,096 characters each, a walk
    // from a block's start for each place measured), not in all of it,
    // whether a tab is a whole number of characters wide (one advance) or
    // not. In a fixed-pitch face a coloured line is placed without its
    // colours: each paint there colours the line on from where the last run
    // stopped, a run at a time, and looks for no tab.
    void keyAtALongLinesEndLooksAtABlock_data()
    {
        QTest::addColumn<bool>("varying");
        QTest::addColumn<bool>("coloured");
        QTest::newRow("one advance") << false << false;
        QTest::newRow("one advance, coloured") << false << true;
        QTest::newRow("varying widths, coloured") << true << true;
    }

    void keyAtALongLinesEndLooksAtABlock()
    {
        QFETCH(bool, varying);
        QFETCH(bool, coloured);
        m->fAutoIndent = false;
        if (varying)
            useVaryingFace();
        const auto restore = qScopeGuard([&] { m->setFont(testFont()); });
        open(QString("\tx;").repeated(200000) + "\nab", 400, 200,
             coloured ? QStringLiteral("C++") : QString());
        QCOMPARE(view()->tabsWidth() % m->width(3, QChar(u'W')) != 0, varying);
        const int n = doc()->textLength(0);
        // The paints' runs stop after a few steps, wherever and however
        // fast the tests run, so that the line stays coloured part way.
        setHighlightStepBudget(coloured && !varying ? 500 : 0);
        const auto unlimited = qScopeGuard([] { setHighlightStepBudget(0); });
        Keys::send(view(), "C-Home End");
        QApplication::processEvents();
        TextLine* line = doc()->lineOf(0);
        const int colouredAtEnd = line->highlightedTo();
        for (const char* key : {"x", "y", "Bksp", "Tab", "Down", "Up", "z"}) {
            const quint64 before = tabSearchCharacters();
            const int colouredBefore = line->highlightedTo();
            Keys::send(view(), key);
            QApplication::processEvents();
            view()->repaint();
            const quint64 looked = tabSearchCharacters() - before;
            QVERIFY2(looked < 16 * 4096, qPrintable(QStringLiteral("%1: %2 characters of %3")
                                                        .arg(QLatin1String(key))
                                                        .arg(looked)
                                                        .arg(n)));
            // A key at the end keeps the colours before it: the paints go on
            // from there, not from the line's start again.
            if (coloured && !varying)
                QVERIFY2(line->highlightedTo() >= colouredBefore, key);
        }
        QCOMPARE(e->column(), doc()->textLength(0));
        if (coloured && !varying) {
            QVERIFY(line->highlightedTo() > colouredAtEnd);
            QVERIFY(!line->isHighlighted());
            QVERIFY(sameAsFullPass(view()->highlight(), line, 0, line->highlightedTo()));
        }
    }

    // A key anywhere on a long line already coloured to its end (the state
    // a user reaches a few seconds after End): its repaint, the caret's
    // place and the line's width for the document's look at the pieces of
    // the line around the caret (tab stops of 4,096 characters, pixels of
    // 1,024), not at the rest of it, and the colours before the caret stay.
    // A key at the line's start measured all of it again for the document's
    // width; past the line's end (blanks typed up to the caret) it dropped
    // the line's colours. Whatever the key, the widths and colours are then
    // those of the line measured and coloured from its start.
    void keyOnAColouredLongLineLooksAtAPiece_data()
    {
        QTest::addColumn<bool>("varying");
        QTest::addColumn<int>("place");
        const char* const places[] = {"start", "middle", "end", "past the end"};
        for (const bool varying : {false, true}) {
            for (int place = 0; place < 4; ++place)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(
                    QLatin1String(varying ? "varying widths" : "one advance"),
                    QLatin1String(places[place]))))
                    << varying << place;
        }
    }

    void keyOnAColouredLongLineLooksAtAPiece()
    {
        QFETCH(bool, varying);
        QFETCH(int, place);
        m->fAutoIndent = false;
        if (varying)
            useVaryingFace();
        const auto restore = qScopeGuard([&] { m->setFont(testFont()); });
        open(QStringLiteral("\tx = \"y\"; /* z */").repeated(30000) + "\nab", 400, 200,
             QStringLiteral("C++"));
        TextLine* line = doc()->lineOf(0);
        const int n = int(line->size());
        QVERIFY(doc()->colourToEnd(view()));
        QVERIFY(line->isHighlighted());
        const int column = place == 0 ? 0 : place == 1 ? n / 2 : place == 2 ? n : n + 5;
        view()->setCursorPosition(0, column, false);
        QApplication::processEvents();
        view()->repaint();
        for (const char* key : {"x", "y", "Bksp", "Tab", "z"}) {
            const quint64 searched = tabSearchCharacters();
            const quint64 measured = LineSpans::measuredColumns();
            const int caret = e->column();
            Keys::send(e->windowHandle(), QLatin1String(key));
            // The edit keeps the colours up to the last state the colouring
            // saved before the caret (one every 4,096 characters).
            QVERIFY2(line->highlightedTo() >= qMin(caret, n) - 2 * 4096,
                     qPrintable(QStringLiteral("%1: coloured to %2, the caret at %3")
                                    .arg(QLatin1String(key))
                                    .arg(line->highlightedTo())
                                    .arg(caret)));
            QApplication::processEvents();
            view()->repaint();
            const quint64 looked = tabSearchCharacters() - searched;
            const quint64 counted = LineSpans::measuredColumns() - measured;
            QVERIFY2(looked < 16 * 4096 && counted < 16 * 4096,
                     qPrintable(QStringLiteral("%1: tabs looked for in %2 characters, %3 "
                                               "measured, of %4")
                                    .arg(QLatin1String(key))
                                    .arg(looked)
                                    .arg(counted)
                                    .arg(n)));
        }
        VEXA_TRY_VERIFY(!doc()->highlightPending());
        const int len = doc()->textLength(0);
        QVERIFY(doc()->colourToEnd(view()));
        QVERIFY(sameAsFullPass(view()->highlight(), line, 0, len));
        // The widths the pieces add up to are those of a walk from the
        // line's start: the caret's place, the line's end, and the width
        // the document keeps for the line.
        const VisibleLine whole{0, 0, len, 0};
        for (const int col : {e->column(), len / 3, len})
            QCOMPARE(doc()->textWidth(0, col), layoutcheck::paintedX(view(), whole, col));
        const int wide = m->width(3, QChar(u'W'));
        const int tabs = view()->tabsWidth();
        int x = 0;
        for (int i = 0; i < len; ++i)
            x += line->at(i) == u'\t' ? tabs - x % tabs : wide * int(line->cellsIn(i, i + 1));
        QCOMPARE(doc()->lineWidth(line), x);
        QCOMPARE(doc()->documentWidth(), x);
    }

    // A key that changes the context a long line is read in (typed before
    // the '#' that made all of it a directive) runs the line's context pass
    // for a reader's share of the GUI thread's bound, and owes the rest to
    // idle time, which goes on from where it stopped. Staged with a clock
    // that moves on 100 us at every look: the key, the turn of idle work its
    // events run and its repaint take under 5 ms of it (the key ran the pass
    // to its run cap, a thousand looks, or to the line's end). The colours
    // are then those of one full pass.
    void keyChangingALongLinesContextCarriesAShare()
    {
        const QString chunk = QStringLiteral("int value = compute(42, \"text\") + other; /* c */ ");
        open(QString(), 400, 200, QStringLiteral("C++"));
        doc()->loadText(QStringLiteral("#define ALL ") + chunk.repeated(4000) +
                        QStringLiteral("\nint after;"));
        TextLine* line = doc()->lineOf(0);
        QVERIFY(doc()->colourToEnd(view()));
        VEXA_TRY_VERIFY(!doc()->highlightPending());
        view()->setCursorPosition(0, 0, false);
        view()->repaint();
        static qint64 now = 0;
        setHighlightClock([] { return now += 100'000; });
        auto realClock = qScopeGuard([] { setHighlightClock(nullptr); });
        const qint64 before = now;
        QTest::keyClick(e->windowHandle(), 'x');
        view()->repaint();
        QCOMPARE(line->at(0), QChar(u'x'));
        QVERIFY2(now - before < 5'000'000, qPrintable(QString::number(now - before)));
        QVERIFY(line->highlightCut(TextLine::ContextPass));
        QVERIFY(doc()->highlightPending());
        setHighlightClock(nullptr);
        VEXA_TRY_VERIFY(!doc()->highlightPending());
        QVERIFY(doc()->colourToEnd(view()));
        QVERIFY(sameAsFullPass(view()->highlight(), line, 0, int(line->size())));
        TextLine full{line->text()};
        QCOMPARE(line->context(), view()->highlight()->doHighlight(0, &full));
        QCOMPARE(doc()->lineOf(1)->highlightContext(), line->context());
    }

    // End, or a key at the start, right after a file that is one long line
    // is opened, before any turn of the event loop: the opening measured
    // what the caret's place and the document's width need (a walk the
    // loading makes anyway), so the key and its repaint look at a piece or
    // two of the line. The first End measured all of the line, in the plain
    // face of varying widths, and the document's width measured all of it
    // in the turn after the load, whatever the first key. The caret is then
    // shown where a walk from the line's start puts it.
    void firstKeyAfterOpeningLooksAtAPiece_data()
    {
        QTest::addColumn<bool>("varying");
        QTest::addColumn<bool>("end");
        QTest::newRow("one advance, End") << false << true;
        QTest::newRow("one advance, a key") << false << false;
        QTest::newRow("varying widths, End") << true << true;
        QTest::newRow("varying widths, a key") << true << false;
    }

    void firstKeyAfterOpeningLooksAtAPiece()
    {
        QFETCH(bool, varying);
        QFETCH(bool, end);
        if (varying)
            useVaryingFace();
        const auto restore = qScopeGuard([&] { m->setFont(testFont()); });
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("line.cpp"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("\tx = \"y\"; /* z */").repeated(30000));
        f.close();
        open(QString(), 400, 200);
        QVERIFY(e->open(path));
        const quint64 searched = tabSearchCharacters();
        const quint64 measured = LineSpans::measuredColumns();
        QTest::keyClick(e->windowHandle(), end ? Qt::Key_End : Qt::Key_X);
        QApplication::processEvents();
        view()->repaint();
        const quint64 looked = tabSearchCharacters() - searched;
        const quint64 counted = LineSpans::measuredColumns() - measured;
        const int n = doc()->textLength(0);
        QVERIFY2(looked < 16 * 4096 && counted < 16 * 4096,
                 qPrintable(QStringLiteral("tabs looked for in %1 characters, %2 measured, of %3")
                                .arg(looked)
                                .arg(counted)
                                .arg(n)));
        QCOMPARE(e->column(), end ? n : 1);
        VEXA_TRY_VERIFY(!doc()->highlightPending());
        QCOMPARE(layoutcheck::caretInView(view(), 0, e->column()), QString());
        const VisibleLine whole{0, 0, n, 0};
        QCOMPARE(doc()->textWidth(0, e->column()),
                 layoutcheck::paintedX(view(), whole, e->column()));
    }

    // The rows a wrapped long line keeps across edits equal those of a
    // layout made afresh, whichever column an edit touched.
    void longLineRowsFollowEdits_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("by characters") << int(TextDocument::wrapLine);
        QTest::newRow("by words") << int(TextDocument::wrapWord);
    }

    void longLineRowsFollowEdits()
    {
        QFETCH(int, mode);
        m->fAutoIndent = false;
        open("  " + QString("\tx; ab cdefg").repeated(1500) + "\nend");
        doc()->setWrapMode(TextDocument::wrapMode(mode));
        doc()->setWrap(true);
        using Row = std::tuple<int, int, int, int>;
        // The rows on screen with the caret on each probed column, the view
        // scrolled from the top each time.
        auto rows = [&] {
            QList<Row> seen;
            const int n = doc()->textLength(0);
            for (int col : {0, 1, 4000, 4096, 8000, n / 2, n - 60, n}) {
                view()->setCursorPosition(0, 0, false);
                view()->setCursorPosition(0, qMin(col, n), false);
                view()->updateLinesList();
                const int first = view()->firstVisibleKey();
                for (int k = first; k < first + view()->visibleRowCount(); ++k) {
                    if (const VisibleLine* r = view()->visibleLine(k))
                        seen.append({r->line, r->startPos, r->endPos, r->xShift});
                }
            }
            return seen;
        };
        auto check = [&](const char* step) {
            const QList<Row> kept = rows();
            // Fonts changing make every row afresh.
            view()->updateFontData();
            QVERIFY2(rows() == kept, step);
        };
        // The rows up to the end are made before the first edit.
        Keys::send(view(), "C-End Up End");
        check("opened");
        Keys::send(view(), "x y Bksp");
        check("typed at the end");
        Keys::send(view(), "Return Bksp");
        check("broken and joined at the end");
        view()->setCursorPosition(0, 6001, false);
        Keys::send(view(), "Bksp Bksp Tab");
        check("changed in the middle");
        // At the end of a row made before: the row holding it and the one
        // before look at that column.
        view()->setCursorPosition(0, 4000, false);
        view()->updateLinesList();
        int rowEnd = -1;
        for (int k = view()->firstVisibleKey(); rowEnd < 0; ++k) {
            const VisibleLine* r = view()->visibleLine(k);
            QVERIFY(r);
            if (r->line == 0 && r->endPos > 4000)
                rowEnd = r->endPos;
        }
        view()->setCursorPosition(0, rowEnd, false);
        Keys::send(view(), "Space Space Space Bksp");
        check("typed at a row's end");
        view()->setCursorPosition(0, rowEnd + 1, false);
        Keys::send(view(), "Bksp");
        check("removed at a row's start");
        // The indent moves every continuation row.
        view()->setCursorPosition(0, 0, false);
        Keys::send(view(), "Space Space Space Space Space Space");
        check("indented");
        view()->setCursorPosition(0, 5000, false);
        Keys::send(view(), "Return");
        check("broken in the middle");
        Keys::send(view(), "Bksp");
        check("joined in the middle");
        doc()->undoStack()->undo();
        doc()->undoStack()->undo();
        doc()->undoStack()->undo();
        check("undone");
    }

    void keysOther()
    {
        open(QStringLiteral("abc"));
        // Tab and Backtab stay in the view.
        QTest::keyClick(view(), Qt::Key_Tab);
        QVERIFY(view()->hasFocus());
        QTest::keyClick(view(), Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(view()->hasFocus());
        // Keys that are neither moves nor text travel on to the frame.
        QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
        QApplication::sendEvent(view(), &ctrlA);
        QVERIFY(!ctrlA.isAccepted());
        QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
        QApplication::sendEvent(view(), &shift);
        QVERIFY(shift.isAccepted());
        // Cursor position notices through the frame.
        QSignalSpy changed(e, &TextEditor::changed);
        QSignalSpy moved(view()->cursor(), &EditorCursor::changePosition);
        view()->cursor()->set(0, 1, true);
        QCOMPARE(moved.count(), 1);
        QVERIFY(changed.contains(QVariantList{int(TextEditor::CursorPosition)}));
        moved.clear();
        view()->cursor()->set(0, 1, true);
        QCOMPARE(moved.count(), 0);
    }

    void caretNesting()
    {
        open(QStringLiteral("abc"));
        EditorCursor* c = view()->cursor();
        c->setEnabled(true); // surplus: must not go below zero
        QVERIFY(c->isEnabled());
        c->setEnabled(false);
        c->setEnabled(false);
        QVERIFY(!c->isEnabled());
        c->setEnabled(true);
        QVERIFY(!c->isEnabled());
        c->setEnabled(true);
        QVERIFY(c->isEnabled());
        // Wanted-column conversions with 4 spaces in a tab.
        doc()->setSpacesInTab(4);
        doc()->loadText(QStringLiteral("\tx"));
        QCOMPARE(c->column2wanted(0, 1), 4);
        QCOMPARE(c->column2wanted(0, 2), 5);
        QCOMPARE(c->wanted2column(0, 4), 1);
        doc()->setSpacesInTab(8);
    }

    // --- Pixels --------------------------------------------------------------------

    void pixelsCurrentLineAndSelection()
    {
        m->currentLineColor = QColor(0xee, 0xee, 0x00);
        open(QStringLiteral("one\ntwo\nthree\nfour"));
        view()->setCursorPosition(1, 0, false);
        QImage img = view()->grab().toImage();
        // The whole caret row, beyond the text, is the current-line colour.
        QCOMPARE(img.pixelColor(300, lh() + lh() / 2), m->currentLineColor);
        QCOMPARE(img.pixelColor(300, lh() / 2), m->normalBackgroundColor);

        // A stream selection from (1, 2) to (2, 3).
        view()->setCursorPosition(2, 1, false);
        view()->setCursorPosition(3, 2, true);
        img = view()->grab().toImage();
        const int a = adv();
        const QColor sel = m->selectedBackgroundColor;
        const int y2 = 2 * lh() + 1, y3 = 3 * lh() + 1;
        QCOMPARE(img.pixelColor(2 + a / 2, y2), m->normalBackgroundColor); // before column 1
        QCOMPARE(img.pixelColor(300, y2), sel);                            // to the right edge
        QCOMPARE(img.pixelColor(0, y3), sel);                              // the left gap
        QCOMPARE(img.pixelColor(2 + 3 * a, y3), m->currentLineColor);      // after column 2
        QCOMPARE(img.pixelColor(2 + a, y3), sel);

        // A box selection colours only the band between the columns.
        m->fVerticalSelection = true;
        view()->updateContents();
        img = view()->grab().toImage();
        QCOMPARE(img.pixelColor(2 + a + a / 2, y2), sel);
        QCOMPARE(img.pixelColor(300, y2), m->normalBackgroundColor);
        m->fVerticalSelection = false;
    }

    // A character beyond U+FFFF that the font has no glyph for (a box)
    // counts once: it is drawn in its cell, and what follows it is drawn
    // where the selection (and a click) puts it, as after one ordinary
    // character.
    void pixelsAfterCharacterBeyondBmp()
    {
        const QString clef = QStringLiteral("\U0001D11E");
        QVERIFY2(!QFontMetrics(m->font(0)).inFont(clef.at(0)) &&
                     !QFontMetrics(m->font(0)).inFontUcs4(0x1D11E),
                 "the test font must not have U+1D11E");
        open(QStringLiteral("a") + clef + QStringLiteral("bcd efg\na bcd efg\n"));
        const int a = adv();
        view()->cursor()->setEnabled(false);
        const auto caret = qScopeGuard([this] { view()->cursor()->setEnabled(true); });
        // The same characters selected on both lines.
        view()->setCursorPosition(0, 3, false);
        view()->setCursorPosition(0, 6, true);
        const QImage first = view()->grab().toImage();
        view()->setCursorPosition(1, 2, false);
        view()->setCursorPosition(1, 5, true);
        const QImage second = view()->grab().toImage();
        const QRect after(2 + 2 * a, 0, 8 * a, lh());
        QCOMPARE(first.copy(after), second.copy(after.translated(0, lh())));
    }

    // Characters that take other than one cell in a fixed-pitch face: each
    // row a line and, a digit for each character as the user sees it (a
    // grapheme), the cells it takes; "t" is a tab, which goes to the next
    // tab stop. Each character is drawn in its cells and nowhere else, and
    // the caret, a click into it and a selection of it agree with where it
    // is drawn.
    void pixelsWideCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cells");
        // clang-format off
        QTest::newRow("ideographs and kana in a literal")
            << QStringLiteral("auto s = \"日本語テキスト\"; int after = 1;")
            << QStringLiteral("1111111111" "2222222" "11111111111111111");
        QTest::newRow("full-width forms")
            << QStringLiteral("x=ＡＢＣ１２３;ｙ") << QStringLiteral("1122222212");
        QTest::newRow("accents, ideographs and an emoji")
            << QStringLiteral("// é 日本語 😀 naïve") << QStringLiteral("1111122212111111");
        QTest::newRow("tabs between wide characters")
            << QStringLiteral("\t日本\tx\t😀y語\t!") << QStringLiteral("t22t1t212t1");
        QTest::newRow("combining marks on their letter")
            << QStringLiteral("e\u0301a\u0308x\u20DD! \u1112\u1161\u11AB.")
            << QStringLiteral("1111121");
        QTest::newRow("zero-width characters")
            << QStringLiteral("a\u200Bb\u2060c\uFEFFd\u200Be") << QStringLiteral("101010101");
        QTest::newRow("beyond U+FFFF: wide and narrow")
            << QStringLiteral("a\U0002000Bb\U0001D11Ec\U0001F680") << QStringLiteral("121112");
        QTest::newRow("a flag, a skin tone, a family, emoji forms")
            << QStringLiteral("x\U0001F1E9\U0001F1EAy\U0001F44D\U0001F3FDz"
                              "\U0001F468\u200D\U0001F469\u200D\U0001F467\u2764\uFE0F\u263A\uFE0F!")
            << QStringLiteral("121212221");
        QTest::newRow("pictures only the emoji font has, a lone regional indicator")
            << QStringLiteral("a\u23F1b\U0001F5A5c\U0001F1EB.") << QStringLiteral("1212121");
        QTest::newRow("keycaps") << QStringLiteral("k1\uFE0F\u20E3#\uFE0F\u20E35\u20E3")
                                 << QStringLiteral("1221");
        // clang-format on
    }

    void pixelsWideCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QString, cells);
        open(text + QStringLiteral("\n") + text, 600, 60);
        const int a = adv();
        const int tabs = view()->tabsWidth();
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        QList<int> starts;
        for (qsizetype b = 0; b >= 0 && b < text.size(); b = graphemes.toNextBoundary())
            starts << int(b);
        QCOMPARE(starts.size(), cells.size());
        starts << int(text.size());
        // Where each grapheme starts and how wide it is, from the cells.
        QList<int> xs, widths;
        int x = 0;
        for (const QChar c : cells) {
            const int w = c == u't' ? tabs - x % tabs : (c.unicode() - u'0') * a;
            xs << x;
            widths << w;
            x += w;
        }
        const int n = int(cells.size());
        for (int g = 0; g <= n; ++g) {
            QCOMPARE(view()->docPosToScreen(starts[g], 0).x(),
                     g < n ? xs[g] : xs[n - 1] + widths[n - 1]);
        }

        EditorCursor* c = view()->cursor();
        const QColor bg = m->normalBackgroundColor;
        const QColor sel = m->selectedBackgroundColor;
        const int mid = lh() / 2;
        c->setEnabled(false);
        const auto caret = qScopeGuard([this] { view()->cursor()->setEnabled(true); });
        view()->setCursorPosition(1, 0, false); // no selection, no caret on the first row
        const QImage full = view()->grab().toImage().copy(0, 0, 600, lh());
        for (int g = 0; g < n; ++g) {
            if (cells[g] == u't' || cells[g] == u'0')
                continue;
            const int left = 2 + xs[g], right = left + widths[g];
            // A click into the grapheme puts the caret before it, and the
            // caret is drawn on its left edge.
            QTest::mouseClick(view(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(left + widths[g] / 2, mid));
            QCOMPARE(c->pos(), QPoint(starts[g], 0));
            c->setEnabled(true);
            const QImage withCaret = view()->grab().toImage();
            c->setEnabled(false);
            const QImage without = view()->grab().toImage();
            QVERIFY2(withCaret.pixelColor(left, mid) != without.pixelColor(left, mid),
                     qPrintable(QStringLiteral("no caret at x %1").arg(left)));
            // Selected, its cells take the selection's colour, and no more.
            view()->setCursorPosition(0, starts[g + 1], true);
            const QImage selected = view()->grab().toImage();
            QCOMPARE(selected.pixelColor(left, 0), sel);
            QCOMPARE(selected.pixelColor(right - 1, 0), sel);
            QCOMPARE(selected.pixelColor(right, 0), bg);
            if (g > 0)
                QCOMPARE(selected.pixelColor(left - 1, 0), bg);
            // A box over it on both lines takes the same cells on each.
            m->fVerticalSelection = true;
            view()->setCursorPosition(0, starts[g], false);
            view()->setCursorPosition(1, starts[g + 1], true);
            const QImage box = view()->grab().toImage();
            m->fVerticalSelection = false;
            for (const int y : {0, lh()}) {
                QCOMPARE(box.pixelColor(left, y), sel);
                QCOMPARE(box.pixelColor(right - 1, y), sel);
                QCOMPARE(box.pixelColor(right, y), bg);
                if (g > 0)
                    QCOMPARE(box.pixelColor(left - 1, y), bg);
            }
        }

        // Alone on its line, each grapheme's ink lies within its cells; in
        // the whole line, its cells look the same: its neighbours draw
        // nothing over it, nor it over them.
        view()->setCursorPosition(0, 0, false);
        for (int g = 0; g < n; ++g) {
            QString alone;
            for (int h = 0; h < n; ++h) {
                if (h == g || cells[h] == u't')
                    alone += text.mid(starts[h], starts[h + 1] - starts[h]);
                else
                    alone += QString(cells[h].unicode() - u'0', QLatin1Char(' '));
            }
            doc()->loadText(alone + QStringLiteral("\n"));
            const QImage img = view()->grab().toImage().copy(0, 0, 600, lh());
            int inkLeft = img.width(), inkRight = -1;
            for (int yy = 0; yy < img.height(); ++yy) {
                for (int xx = 0; xx < img.width(); ++xx) {
                    if (img.pixelColor(xx, yy) != bg) {
                        inkLeft = qMin(inkLeft, xx);
                        inkRight = qMax(inkRight, xx);
                    }
                }
            }
            const QString what = QStringLiteral("grapheme %1 (%2)")
                                     .arg(g)
                                     .arg(text.mid(starts[g], starts[g + 1] - starts[g]));
            if (cells[g] == u't')
                continue;
            if (cells[g] == u'0') {
                QVERIFY2(inkRight < 0, qPrintable(what + QStringLiteral(" draws ink")));
                continue;
            }
            const int left = 2 + xs[g], right = left + widths[g];
            const bool blank = text.at(starts[g]).isSpace();
            QVERIFY2(blank == (inkRight < 0),
                     qPrintable(what + (blank ? QStringLiteral(" draws ink")
                                              : QStringLiteral(" draws nothing"))));
            QVERIFY2(blank || (inkLeft >= left && inkRight < right),
                     qPrintable(what + QStringLiteral(": ink at x %1..%2, its cells %3..%4")
                                           .arg(inkLeft)
                                           .arg(inkRight)
                                           .arg(left)
                                           .arg(right - 1)));
            const QRect cellsRect(left, 0, widths[g], lh());
            QVERIFY2(full.copy(cellsRect) == img.copy(cellsRect),
                     qPrintable(what + QStringLiteral(" looks otherwise in the line")));
        }

        // Wrapped, no row is wider than the view and the caret and clicks
        // map to where each character is drawn.
        m->setLineWrap(true);
        const auto unwrap = qScopeGuard([this] { m->setLineWrap(false); });
        open(text + QStringLiteral("\n") + text, 9 * a + 12, 200);
        QCOMPARE(layoutcheck::rows(view()), QString());
        QCOMPARE(layoutcheck::mapping(view()), QString());
    }

    // A box spans screen columns, from where one corner's column is drawn
    // to where the other's is: on each line it is drawn over the whole
    // characters that start between them, the characters it copies. Made
    // by keys, each step repaints only the rows it changes.
    void pixelsBoxOverWideCharacters()
    {
        // Each line, and the cells a box over cells 2..5 takes on it.
        struct Row {
            QString text;
            int from, to;
        };
        const QList<Row> rows{
            {QStringLiteral("abcdefghij"), 2, 5},
            // The emoji starts left of the box, the ideograph at its right.
            {QStringLiteral("a\U0001F600bc\u4E2Dde"), 3, 5},
            // The same cells whether the tone is drawn with its hand or
            // after it: the thumb starts left of the box.
            {QStringLiteral("x\U0001F44D\U0001F3FDyz"), 3, 5},
            {QStringLiteral("\u4E2D\u6587abc"), 2, 5},
            // The mark goes with its letter; past the end, blanks.
            {QStringLiteral("e\u0301xyz"), 2, 5},
            // The tab starts left of the box and reaches past it.
            {QStringLiteral("\tabc"), 0, 0},
            {QStringLiteral("abcdefghij"), 2, 5},
        };
        QStringList text;
        for (const Row& r : rows)
            text << r.text;
        open(text.join(QLatin1Char('\n')), 400, 200);
        m->fVerticalSelection = true;
        view()->cursor()->setEnabled(false);
        const auto caret = qScopeGuard([this] { view()->cursor()->setEnabled(true); });
        view()->setCursorPosition(0, 2, false);
        QWindow* window = e->windowHandle();
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(window, Qt::Key_Right, Qt::ShiftModifier);
        for (int i = 1; i < rows.size(); ++i)
            QTest::keyClick(window, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(view()->selection(), QRect(QPoint(2, 0), QPoint(5, int(rows.size()) - 1)));
        QCOMPARE(screencheck::mismatch(e), QString());

        const QImage img = view()->grab().toImage();
        const QColor sel = m->selectedBackgroundColor;
        const int a = adv();
        for (int i = 0; i < rows.size(); ++i) {
            const int y = i * lh();
            const QString what = QStringLiteral("line %1").arg(i);
            if (rows[i].from == rows[i].to) {
                QVERIFY2(!rowHas(img, y, 0, img.width(), sel), qPrintable(what));
                continue;
            }
            const int left = 2 + rows[i].from * a, right = 2 + rows[i].to * a;
            QVERIFY2(img.pixelColor(left - 1, y) != sel, qPrintable(what));
            QVERIFY2(img.pixelColor(left, y) == sel, qPrintable(what));
            QVERIFY2(img.pixelColor(right - 1, y) == sel, qPrintable(what));
            QVERIFY2(img.pixelColor(right, y) != sel, qPrintable(what));
        }
        // What is copied is what is drawn: on the third line the tone when it
        // takes cells of its own, else the letters after the hand.
        const bool toneApart = doc()->lineOf(2)->cellsIn(3, 5) > 0;
        QCOMPARE(e->getSelectedText(),
                 QStringLiteral("cde\nbc\n%1\n\u6587a\nyz\n\ncde")
                     .arg(toneApart ? QStringLiteral("\U0001F3FD") : QStringLiteral("yz")));
        m->fVerticalSelection = false;
    }

    // In a face of varying widths a box spans the pixels between where its
    // corners' columns are drawn; a wide letter is in when it starts there.
    void pixelsBoxInVaryingFace()
    {
        useVaryingFace();
        const auto restore = qScopeGuard([this] { m->setFont(testFont()); });
        open(QStringLiteral("iiiiiiiiii\nWWWWW\niiiiiiiiii"), 400, 200);
        const QFontMetrics fm(m->font(0));
        const int wi = fm.horizontalAdvance(QLatin1Char('i'));
        const int ww = fm.horizontalAdvance(QLatin1Char('W'));
        QVERIFY2(ww > 2 * wi, "W must be much wider than i");
        // The W's that start between the x of column 2 and of column 6.
        int first = 0;
        while (first * ww < 2 * wi)
            ++first;
        int end = first;
        while (end * ww < 6 * wi)
            ++end;
        QVERIFY2(end > first, "the box must take a W");
        m->fVerticalSelection = true;
        const auto flat = qScopeGuard([this] { m->fVerticalSelection = false; });
        view()->cursor()->setEnabled(false);
        const auto caret = qScopeGuard([this] { view()->cursor()->setEnabled(true); });
        view()->setSelection(QPoint(2, 0), QPoint(6, 2));
        QCOMPARE(e->getSelectedText(),
                 QStringLiteral("iiii\n%1\niiii").arg(QString(end - first, QLatin1Char('W'))));
        const QImage img = view()->grab().toImage();
        const QColor sel = m->selectedBackgroundColor;
        const int y = lh();
        QVERIFY(img.pixelColor(2 + first * ww - 1, y) != sel);
        QCOMPARE(img.pixelColor(2 + first * ww, y), sel);
        QCOMPARE(img.pixelColor(2 + end * ww - 1, y), sel);
        QVERIFY(img.pixelColor(2 + end * ww, y) != sel);
    }

    // The edges of a box are where its corners' columns are drawn: a change
    // to a corner's line (here from another view of the document) moves
    // them, and every line of the box is drawn anew.
    void boxFollowsItsCornersLine()
    {
        open(QStringLiteral("abcdefgh\nabcdefgh\nabcdefgh\nabcdefgh"), 400, 200);
        m->fVerticalSelection = true;
        const auto flat = qScopeGuard([this] { m->fVerticalSelection = false; });
        view()->setSelection(QPoint(2, 0), QPoint(5, 3));
        QCOMPARE(screencheck::mismatch(e), QString());
        TextEditor* other = m->createEditor(nullptr, doc());
        const auto closeOther = qScopeGuard([this, other] {
            doc()->setActiveView(view());
            delete other;
        });
        doc()->setActiveView(other->view());
        other->view()->setCursorPosition(0, 0, false);
        doc()->insert(QStringLiteral("\u4E2D"), 0, 0);
        QCOMPARE(doc()->lineOf(0)->text(), QStringLiteral("\u4E2Dabcdefgh"));
        doc()->setActiveView(view());
        // Column 2 of the first line is now drawn at cell 3, column 5 of the
        // last still at cell 5.
        QCOMPARE(view()->selection(), QRect(QPoint(2, 0), QPoint(5, 3)));
        QCOMPARE(e->getSelectedText(), QStringLiteral("bc\nde\nde\nde"));
        QCOMPARE(screencheck::mismatch(e), QString());
    }

    // A sequence the emoji font draws as one picture is drawn whole: the
    // picture that font makes of all of it, not its pieces side by side. In
    // the fixed-pitch face it is centred in its two cells; in a face of
    // varying widths it takes its picture's width, the units after its
    // first none, and a click past it puts the caret after all of it.
    void emojiSequencesDrawnWhole_data()
    {
        QTest::addColumn<bool>("varying");
        QTest::addColumn<QString>("sequence");
        const struct {
            const char* name;
            QString sequence;
        } sequences[] = {
            {"a flag", QStringLiteral("\U0001F1E9\U0001F1EA")},
            {"a skin tone", QStringLiteral("\U0001F44D\U0001F3FD")},
            {"a family", QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467")},
            {"a heart's emoji form", QStringLiteral("\u2764\uFE0F")},
            {"a smile's emoji form", QStringLiteral("\u263A\uFE0F")},
            {"a keycap", QStringLiteral("1\uFE0F\u20E3")},
            {"a flag joined with its emoji form",
             QStringLiteral("\U0001F3F3\uFE0F\u200D\U0001F308")},
        };
        for (const bool varying : {false, true}) {
            for (const auto& s : sequences) {
                QTest::addRow("%s, %s", varying ? "varying widths" : "fixed pitch", s.name)
                    << varying << s.sequence;
            }
        }
    }

    void emojiSequencesDrawnWhole()
    {
        QFETCH(bool, varying);
        QFETCH(QString, sequence);
        if (varying)
            useVaryingFace();
        const auto restore = qScopeGuard([&] { m->setFont(testFont()); });
        // The family the fallback draws pictures with.
        QString emoji;
        {
            QTextLayout probe(QStringLiteral("\U0001F1E6"), m->font(0));
            probe.beginLayout();
            probe.createLine();
            probe.endLayout();
            const QList<QGlyphRun> runs = probe.glyphRuns();
            QVERIFY2(!runs.isEmpty(), "no face draws emoji (fonts-noto-color-emoji)");
            emoji = runs.constFirst().rawFont().familyName();
        }
        const QString text = QStringLiteral("a") + sequence + QStringLiteral("b");
        open(text + QStringLiteral("\n") + text, 300, 120);
        view()->cursor()->setEnabled(false);
        const auto caret = qScopeGuard([this] { view()->cursor()->setEnabled(true); });

        // The emoji font's picture of the sequence. Qt 6.4 takes U+FE0F,
        // which that font lacks, from another face, and the font's picture
        // would fall apart there: the font draws its emoji forms anyway.
        QFont face = m->font(0);
        face.setFamilies(QStringList(emoji));
        face.setLetterSpacing(QFont::AbsoluteSpacing, 0);
        QTextLayout layout(QString(sequence).remove(QChar(0xFE0F)), face);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        int pictures = 0;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            for (const quint32 glyph : run.glyphIndexes())
                pictures += run.rawFont().boundingRect(glyph).isEmpty() ? 0 : 1;
        }
        QVERIFY2(pictures == 1, "the emoji font draws the sequence as one picture");

        // Where the picture goes: two cells after "a", or its own width
        // after "a" in a face of varying widths.
        const int a = varying ? QFontMetrics(m->font(0)).horizontalAdvance(u'a') : adv();
        const int room = varying ? qRound(line.naturalTextWidth()) : 2 * a;
        const int after = int(sequence.size()) + 1;
        QCOMPARE(view()->docPosToScreen(1, 0).x(), a);
        QCOMPARE(view()->docPosToScreen(after, 0).x(), a + room);
        const QRect cells(2 + a, 0, room, lh());
        const QImage drawn = view()->grab().toImage().copy(cells);
        QImage want(drawn.size(), drawn.format());
        want.fill(m->normalBackgroundColor);
        {
            QPainter p(&want);
            const int pen = qRound((room - line.naturalTextWidth()) / 2);
            layout.draw(&p, QPointF(pen, view()->fontAscent() - 1 - line.ascent()));
        }
        QVERIFY2(drawn == want, qPrintable(QStringLiteral("%1 is not drawn as one picture")
                                               .arg(QString::fromLatin1(QTest::currentDataTag()))));

        // A click on the picture puts the caret before the sequence, one
        // just past it after all of it, where "b" is drawn.
        const int mid = lh() / 2;
        QTest::mouseClick(view(), Qt::LeftButton, Qt::NoModifier, QPoint(2 + a + room / 2, mid));
        QCOMPARE(view()->cursor()->pos(), QPoint(1, 0));
        QTest::mouseClick(view(), Qt::LeftButton, Qt::NoModifier, QPoint(2 + a + room + 1, mid));
        QCOMPARE(view()->cursor()->pos(), QPoint(after, 0));
        // Selected, the sequence takes the picture's room, no more.
        view()->setCursorPosition(1, 1, false);
        view()->setCursorPosition(1, after, true);
        const QImage selected = view()->grab().toImage();
        const QColor sel = m->selectedBackgroundColor;
        QCOMPARE(selected.pixelColor(2 + a, lh()), sel);
        QCOMPARE(selected.pixelColor(2 + a + room - 1, lh()), sel);
        QCOMPARE(selected.pixelColor(2 + a + room, lh()), m->normalBackgroundColor);
        // Typed into after the sequence and before it, with the caret
        // shown: what the screen shows is what a full repaint draws.
        view()->cursor()->setEnabled(true);
        view()->setCursorPosition(0, after, false);
        Keys::send(e->windowHandle(), QStringLiteral("x Left Left"));
        view()->setCursorPosition(1, 1, false);
        Keys::send(e->windowHandle(), QStringLiteral("y Bksp"));
        QCOMPARE(doc()->lineOf(0)->text(), QStringLiteral("a") + sequence + QStringLiteral("xb"));
        QCOMPARE(screencheck::mismatch(e), QString());
    }

    // Text written right to left (Hebrew, Arabic) in the fixed-pitch face:
    // each row a line and the cell each of its columns is drawn in. A word
    // is drawn in reading order, its letters from right to left, Arabic
    // joined; numbers within it from left to right. The caret, a click and
    // a selection agree with what is drawn.
    void rightToLeftInReadingOrder_data()
    {
        // The columns drawn right to left, R, and the others.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("cellOf");
        QTest::addColumn<QString>("directions");
        QTest::newRow("Hebrew") << QStringLiteral("ab \u05E9\u05DC\u05D5\u05DD cd")
                                << QList<int>{0, 1, 2, 6, 5, 4, 3, 7, 8, 9}
                                << QStringLiteral("LLLRRRRLLL");
        QTest::newRow("Arabic") << QStringLiteral("ab \u0645\u0631\u062D\u0628\u0627 cd")
                                << QList<int>{0, 1, 2, 7, 6, 5, 4, 3, 8, 9, 10}
                                << QStringLiteral("LLLRRRRRLLL");
        // x, Hebrew, 12, Arabic, y: the right-to-left span from the Hebrew
        // to the Arabic reversed, the number in it kept left to right.
        QTest::newRow("mixed")
            << QStringLiteral("x \u05E9\u05DC\u05D5\u05DD 12 \u0645\u0631\u062D\u0628\u0627 y")
            << QList<int>{0, 1, 14, 13, 12, 11, 10, 8, 9, 7, 6, 5, 4, 3, 2, 15, 16}
            << QStringLiteral("LLRRRRRLLRRRRRRLL");
        QTest::newRow("after a tab, before one")
            << QStringLiteral("\t\u05D0\u05D1\tz") << QList<int>{-1, 9, 8, -1, 16}
            << QStringLiteral("LRRLL");
    }

    void rightToLeftInReadingOrder()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, cellOf);
        QFETCH(QString, directions);
        QCOMPARE(cellOf.size(), text.size());
        QCOMPARE(directions.size(), text.size());
        open(text + QStringLiteral("\n"), 400, 60);
        const int a = adv();
        const int mid = lh() / 2;
        EditorCursor* c = view()->cursor();
        c->setEnabled(false);
        const auto caret = qScopeGuard([this] { view()->cursor()->setEnabled(true); });
        const auto rtl = [&](int col) {
            return text.at(col).direction() == QChar::DirR ||
                   text.at(col).direction() == QChar::DirAL;
        };
        const QColor bg = m->normalBackgroundColor;
        const QColor sel = m->selectedBackgroundColor;
        for (int col = 0; col < text.size(); ++col) {
            if (cellOf[col] < 0)
                continue; // a tab
            const int left = cellOf[col] * a;
            // The caret stands at the edge its character starts at: the
            // right one of a letter written right to left.
            const int edge = directions.at(col) == u'R' ? left + a : left;
            QVERIFY2(view()->docPosToScreen(col, 0).x() == edge,
                     qPrintable(QStringLiteral("column %1 at x %2, drawn at %3")
                                    .arg(col)
                                    .arg(view()->docPosToScreen(col, 0).x())
                                    .arg(edge)));
            // A click on its cell puts the caret before it.
            QTest::mouseClick(view(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(2 + left + a / 2, mid));
            QCOMPARE(c->pos(), QPoint(col, 0));
            // Selected alone, its cell takes the selection's colour.
            view()->setCursorPosition(0, col + 1, true);
            const QImage img = view()->grab().toImage();
            QCOMPARE(img.pixelColor(2 + left + 1, 0), sel);
            QCOMPARE(img.pixelColor(2 + left + a - 2, 0), sel);
            QCOMPARE(img.pixelColor(2 + left + a + 1, 0), bg);
            if (left > 0)
                QCOMPARE(img.pixelColor(2 + left - 2, 0), bg);
        }
        view()->setCursorPosition(0, 0, false);
        const QImage line = view()->grab().toImage().copy(2, 0, 400 - 2, lh());

        // Each letter that joins none is drawn in its cell as it is drawn
        // alone there.
        for (int col = 0; col < text.size(); ++col) {
            if (cellOf[col] < 0 || text.at(col).joiningType() != QChar::Joining_None || !rtl(col))
                continue;
            QString alone(cellOf[col], u' ');
            alone += text.at(col);
            doc()->loadText(alone + QStringLiteral("\n"));
            const QImage img = view()->grab().toImage().copy(2, 0, 400 - 2, lh());
            const QRect cell(cellOf[col] * a, 0, a, lh());
            QVERIFY2(
                line.copy(cell) == img.copy(cell),
                qPrintable(
                    QStringLiteral("column %1 is not drawn in cell %2").arg(col).arg(cellOf[col])));
        }
        // A run of letters that join is drawn as Qt draws the word, written
        // right to left, in its cells.
        for (int col = 0; col < text.size();) {
            if (cellOf[col] < 0 || text.at(col).joiningType() == QChar::Joining_None) {
                ++col;
                continue;
            }
            int end = col;
            while (end < text.size() && text.at(end).joiningType() != QChar::Joining_None)
                ++end;
            const QString word = text.mid(col, end - col);
            const QRect cells(cellOf[end - 1] * a, 0, (end - col) * a, lh());
            QImage want(cells.size(), line.format());
            want.fill(bg);
            {
                QPainter p(&want);
                p.setFont(m->font(0));
                p.setLayoutDirection(Qt::RightToLeft);
                p.drawText(0, view()->fontAscent() - 1, word);
            }
            QVERIFY2(
                line.copy(cells) == want,
                qPrintable(QStringLiteral("the word at %1 is not drawn as Qt draws it").arg(col)));
            col = end;
        }
    }

    // Letters beyond ASCII whose glyphs take their cells (Cyrillic, Greek)
    // are drawn as Qt draws the line: each glyph in its cell, none shifted
    // or taken from another face, the ASCII between them in place.
    void lettersInTheirCellsDrawnAsQtDrawsThem()
    {
        const QString text =
            QStringLiteral("x = \u0421\u044A\u0435\u0448\u044C \u0435\u0449\u0451; "
                           "\u03BE\u03B5\u03C3\u03BA\u03AD\u03C0\u03B1\u03B6\u03C9 // ok");
        open(text + QStringLiteral("\n"), 400, 60);
        const int a = adv();
        for (const QChar ch : text)
            QCOMPARE(QFontMetrics(m->font(0)).horizontalAdvance(ch), a);
        view()->cursor()->setEnabled(false);
        const auto caret = qScopeGuard([this] { view()->cursor()->setEnabled(true); });
        const QImage line = view()->grab().toImage().copy(2, 0, 400 - 2, lh());
        QImage want(line.size(), line.format());
        want.fill(m->normalBackgroundColor);
        {
            QPainter p(&want);
            p.setFont(m->font(0));
            p.drawText(0, view()->fontAscent() - 1, text);
        }
        for (int col = 0; col < text.size(); ++col) {
            const QRect cell(col * a, 0, a, lh());
            QVERIFY2(line.copy(cell) == want.copy(cell),
                     qPrintable(QStringLiteral("column %1 (%2) is not drawn as Qt draws it")
                                    .arg(col)
                                    .arg(text.at(col))));
        }
    }

    // Wrapped in a face of varying widths, a row ends before a character
    // beyond U+FFFF or after it, never between its two units, whatever
    // width the row has.
    void wrapKeepsPairsInVaryingFace()
    {
        useVaryingFace();
        const auto back = qScopeGuard([this] { m->setFont(testFont()); });
        m->setLineWrap(true);
        const auto unwrap = qScopeGuard([this] { m->setLineWrap(false); });
        const QString text =
            QStringLiteral("ab\U0001F5A5cd\U0001F600 e\U00020000f\U0001F1E9\U0001F1EAgh");
        open(text + QStringLiteral("\n"), 200, 400);
        for (int w = 40; w <= 200; ++w) {
            view()->resize(w, 400);
            QCOMPARE(layoutcheck::rows(view()), QString());
        }
    }

    // A stream selection over a word written right to left and the text
    // before it takes their cells as drawn: two bands.
    void selectionAcrossRightToLeftTakesBands()
    {
        open(QStringLiteral("ab \u05E9\u05DC\u05D5\u05DD cd\nx\n"), 400, 60);
        const int a = adv();
        view()->cursor()->setEnabled(false);
        const auto caret = qScopeGuard([this] { view()->cursor()->setEnabled(true); });
        view()->setCursorPosition(0, 1, false);
        view()->setCursorPosition(0, 5, true);
        const QImage img = view()->grab().toImage();
        const QColor sel = m->selectedBackgroundColor;
        const QColor bg = m->normalBackgroundColor;
        // Columns 1 and 2 (cells 1, 2), and the first two Hebrew letters
        // (cells 6 and 5); not the last two (cells 3 and 4).
        for (const int cell : {1, 2, 5, 6})
            QCOMPARE(img.pixelColor(2 + cell * a + a / 2, 0), sel);
        for (const int cell : {0, 3, 4, 7})
            QCOMPARE(img.pixelColor(2 + cell * a + a / 2, 0), bg);
        // Over two lines: from the second Hebrew letter on, and line 1.
        view()->setCursorPosition(0, 4, false);
        view()->setCursorPosition(1, 1, true);
        const QImage two = view()->grab().toImage();
        for (const int cell : {3, 4, 5, 7, 9, 20})
            QCOMPARE(two.pixelColor(2 + cell * a + a / 2, 0), sel);
        for (const int cell : {0, 2, 6})
            QCOMPARE(two.pixelColor(2 + cell * a + a / 2, 0), bg);
    }

    // In a face of varying widths a tab after a word written right to left
    // goes to the tab stop the layout gives it, as after any other word:
    // the text after it is drawn where the caret and clicks put it.
    void tabAfterRightToLeftInVaryingFace_data()
    {
        QTest::addColumn<QString>("word");
        QTest::newRow("Arabic") << QStringLiteral("\u0645\u0631\u062D\u0628\u0627");
        QTest::newRow("Hebrew") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD\u05D9\u05DD");
        QTest::newRow("Latin") << QStringLiteral("hello");
    }

    void tabAfterRightToLeftInVaryingFace()
    {
        QFETCH(QString, word);
        useVaryingFace();
        const auto back = qScopeGuard([this] { m->setFont(testFont()); });
        open(word + QStringLiteral("\tx\n"), 500, 60);
        view()->cursor()->setEnabled(false);
        const auto caret = qScopeGuard([this] { view()->cursor()->setEnabled(true); });
        const int col = int(word.size()) + 1;
        const int at = view()->docPosToScreen(col, 0).x();
        QVERIFY(at > view()->docPosToScreen(col - 1, 0).x());
        // The x's ink: where the line differs from the line without it.
        const QImage with = view()->grab().toImage();
        doc()->loadText(word + QStringLiteral("\t\n"));
        const QImage without = view()->grab().toImage();
        int inkLeft = with.width(), inkRight = -1;
        for (int x = 0; x < with.width(); ++x) {
            for (int y = 0; y < lh(); ++y) {
                if (with.pixelColor(x, y) != without.pixelColor(x, y)) {
                    inkLeft = qMin(inkLeft, x);
                    inkRight = qMax(inkRight, x);
                }
            }
        }
        const int advance = QFontMetrics(m->font(0)).horizontalAdvance(QLatin1Char('x'));
        QVERIFY2(inkLeft >= 2 + at - 1 && inkRight < 2 + at + advance + 1,
                 qPrintable(QStringLiteral("the x after the tab is drawn at %1..%2, placed at %3")
                                .arg(inkLeft - 2)
                                .arg(inkRight - 2)
                                .arg(at)));
    }

    void pixelsKeywordAndFold()
    {
        open(QStringLiteral("return x;\nint a;\n{\n  b;\n}\nlast"), 400, 200,
             QStringLiteral("C++"));
        QImage img = view()->grab().toImage();
        const TextAttribute* kw = nullptr;
        for (int id = 0; id < TextHighlight::MaxIds; ++id) {
            const TextAttribute* a = view()->highlight()->attribute(id);
            if (a && a->itemName == QLatin1String("Keyword"))
                kw = a;
        }
        QVERIFY(kw);
        const int a = adv();
        QVERIFY(rowHas(img, 0, 2, 2 + 6 * a, kw->color));
        QVERIFY(!rowHas(img, 0, 2 + 7 * a, 2 + 9 * a, kw->color));

        // A closed fold head: a dotted dark line on its bottom pixel row.
        const int bottom = 3 * lh() - 1;
        QVERIFY(!rowHas(img, bottom, 100, 300, QColor(50, 50, 50)));
        QVERIFY(doc()->folding()->createFold(2, 4));
        img = view()->grab().toImage();
        int dark = 0;
        for (int x = 100; x < 300; ++x)
            dark += img.pixelColor(x, bottom) == QColor(50, 50, 50);
        QVERIFY(dark > 50 && dark < 150); // dotted
        // The line after the fold is shown right below its head.
        QCOMPARE(view()->visibleLine(3)->line, 5);
    }

    void pixelsCaret()
    {
        open(QStringLiteral("abcdef\nghijkl"));
        EditorCursor* c = view()->cursor();
        QVERIFY(view()->hasFocus());
        Keys::send(view(), "Down Right Right Right End");
        QCOMPARE(c->pos(), QPoint(6, 1));
        // Hold the caret still (no blinking) and find its stroke.
        c->setEnabled(true);
        QVERIFY(c->isEnabled());
        const QImage img = view()->grab().toImage();
        const int x = 2 + 6 * adv();
        const int y = lh() + lh() / 2;
        // The bar inverts the white background at the column's left edge.
        QCOMPARE(img.pixelColor(x, y), QColor(0, 0, 0));
        QCOMPARE(img.pixelColor(x, lh() / 2), QColor(255, 255, 255));
        QVERIFY(view()->caretRect().contains(x, y));
        c->setEnabled(false);
        const QImage hidden = view()->grab().toImage();
        QCOMPARE(hidden.pixelColor(x, y), QColor(255, 255, 255));
        c->setEnabled(true);
    }

    void lineNumbers()
    {
        open(QStringLiteral("a\nb\nc"));
        LineNumberMargin* numbers = view()->lineNumberMargin();
        QImage img = numbers->grab().toImage();
        // Numbers on the text's rows, none below it.
        // Glyphs are smoothed: a text pixel is one with little red in it,
        // left of the dotted edge.
        auto ink = [](const QColor& c) { return c.red() < 160; };
        auto hasText = [&](const QImage& im, int row) {
            for (int y = row * lh(); y < (row + 1) * lh(); ++y)
                for (int x = 0; x < im.width() - 2; ++x)
                    if (ink(im.pixelColor(x, y)))
                        return true;
            return false;
        };
        QVERIFY(hasText(img, 0));
        QVERIFY(hasText(img, 2));
        QVERIFY(!hasText(img, 4));
        const int narrow = numbers->width();

        // From line 100,000 on the margin widens and numbers show whole.
        doc()->loadText(QString("x\n").repeated(123456));
        QTest::qWait(0);
        VEXA_TRY_VERIFY(numbers->width() > narrow);
        view()->setCursorPosition(123450, 0, false);
        QTest::qWait(0);
        img = numbers->grab().toImage();
        const QFontMetrics fm(m->font());
        const int needed = fm.horizontalAdvance(QStringLiteral("123456"));
        QVERIFY(numbers->width() >= needed + 6);
        // Nothing of a number is cut at the margin's left edge.
        for (int y = 0; y < img.height(); ++y)
            QVERIFY(!ink(img.pixelColor(0, y)) && !ink(img.pixelColor(1, y)));
    }

    // A font as a font dialog gives it names a style: DejaVu Sans comes as
    // "Oblique", the first style it offers. The text is drawn upright in the
    // faces made of it, and the line numbers in the same face as the text:
    // each number's pixels are those of drawing it in the text's plain face.
    void lineNumbersInTheTextFace()
    {
        if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")))
            QSKIP("DejaVu Sans is not installed");
        QFont chosen;
        QVERIFY(chosen.fromString(
            QStringLiteral("DejaVu Sans,12,-1,5,400,2,0,0,0,0,0,0,0,0,0,1,Oblique")));
        const auto restore = qScopeGuard([&] { m->setFont(testFont()); });
        m->setFont(chosen);
        QVERIFY(!m->font(0).italic());
        open(QStringLiteral("a\nb\nc"));
        LineNumberMargin* numbers = view()->lineNumberMargin();
        QVERIFY(numbers->isVisible());
        const QImage shown = numbers->grab().toImage();
        // The numbers' area, drawn in `face` as the margin draws them.
        const QRect area(3, 0, numbers->width() - 6, 3 * lh());
        auto drawnIn = [&](const QFont& face) {
            QImage img(shown.size(), shown.format());
            img.fill(m->normalBackgroundColor);
            QPainter p(&img);
            p.setFont(face);
            p.setPen(QColor(0, 128, 128));
            for (int line = 0; line < 3; ++line)
                p.drawText(QRect(area.x(), line * lh(), area.width(), lh()),
                           Qt::AlignRight | Qt::AlignVCenter, QString::number(line + 1));
            p.end();
            return img.copy(area);
        };
        QCOMPARE(shown.copy(area), drawnIn(m->font(0)));
        QVERIFY(shown.copy(area) != drawnIn(chosen)); // the slant shows
    }

    // --- Layout invariants -----------------------------------------------------------

    // Cases that once broke the row map, the mapping or the caret's place:
    // a text, a view size and steps; the layout checks run after every step,
    // and after a step that moves the caret, the caret's row must be in view
    // with the row below it. Steps, separated by ';': "wrap 0|1", "size WxH",
    // "tabs N", "caret L C", "select L1 C1 L2 C2", "keys SEQ", "undo N",
    // "fold A B" (a closed fold), "wheel N" (rows down, one notch a row).
    void layoutInvariants_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("steps");
        const int a = adv();
        auto lines = [](int n, const QString& stem) {
            QStringList out;
            for (int i = 0; i < n; ++i)
                out << stem + QString::number(i);
            return out.join(QLatin1Char('\n'));
        };

        // A tab on a wrapped continuation row: its stop counts from the row's
        // start for painting, the caret, the selection and the mouse alike.
        QTest::newRow("tab on a continuation row")
            << QString(60, 'a') + "\tX\n" + QString(5, 'b') + "\tY" + QString(90, 'c') + "\t\tZ"
            << "wrap 1; size 420x200; caret 0 61; keys Right; select 1 3 1 100; keys Home";
        // The shared wrap positions know the tab width.
        QTest::newRow("tab width change")
            << QString(60, '\t') + "\n" + QString(60, '\t') + "x\nshort"
            << "wrap 1; tabs 2; size 410x200; tabs 8; keys C-End; tabs 4";
        // A closed fold heads the view: moving down keeps one row below the
        // caret, counting rows, not line numbers.
        QTest::newRow("closed fold on top")
            << lines(100, "line ")
            << "size 400x200; fold 0 30; caret 0 0" + QString("; keys Down").repeated(16) +
                   "; keys PgDn; keys Down; keys PgUp; keys Up";
        // A scroll position left inside a long line that a resize shortens
        // to exactly that many rows: each of its rows is laid out once.
        const int rowsAfter = (6000 + (779 - 8) / a - 1) / ((779 - 8) / a);
        QTest::newRow("resize under a long line")
            << lines(10, "l") + "\n" + QString(6000, 'x') + "\n" + lines(10, "m")
            << QStringLiteral("wrap 1; tabs 4; size 654x415; wheel %1; size 779x349; wheel 1")
                   .arg(10 + rowsAfter);
        // Undo inside a long wrapped line: the caret is placed on the rows
        // of the restored text.
        const QString longY =
            lines(50, "l") + "\n" + QString(8700, 'y') + "\n" + QString(8700, 'z') + "\nend";
        QTest::newRow("undo inside a long line")
            << longY
            << "wrap 1; size 400x200; keys x; select 50 0 51 8195; keys Tab; caret 51 8600; "
               "undo 1; redo 1; caret 51 8600; undo 1";
    }

    void layoutInvariants()
    {
        QFETCH(QString, text);
        QFETCH(QString, steps);
        open(text, 400, 200);
        const int oldLines = QApplication::wheelScrollLines();
        QApplication::setWheelScrollLines(1);
        int done = 0;
        for (const QString& step : steps.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList w = step.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const QString& cmd = w.at(0);
            auto arg = [&](int i) { return w.at(i).toInt(); };
            bool movesCaret = true;
            if (cmd == QLatin1String("wrap")) {
                m->setLineWrap(arg(1) != 0);
                movesCaret = false;
            } else if (cmd == QLatin1String("size")) {
                const QStringList wh = w.at(1).split(QLatin1Char('x'));
                const QSize want(wh.at(0).toInt(), wh.at(1).toInt());
                for (int i = 0; i < 4 && view()->size() != want; ++i) {
                    e->resize(e->width() + want.width() - view()->width(),
                              e->height() + want.height() - view()->height());
                    QTest::qWait(0);
                }
                QCOMPARE(view()->size(), want);
                movesCaret = false;
            } else if (cmd == QLatin1String("tabs")) {
                doc()->setSpacesInTab(arg(1));
                movesCaret = false;
            } else if (cmd == QLatin1String("caret")) {
                view()->setCursorPosition(arg(1), arg(2), false);
            } else if (cmd == QLatin1String("select")) {
                view()->setCursorPosition(arg(1), arg(2), false);
                view()->setCursorPosition(arg(3), arg(4), true);
            } else if (cmd == QLatin1String("keys")) {
                Keys::send(view(), QStringList(w.mid(1)).join(QLatin1Char(' ')));
            } else if (cmd == QLatin1String("undo")) {
                for (int i = 0; i < arg(1); ++i)
                    doc()->undoStack()->undo();
            } else if (cmd == QLatin1String("redo")) {
                for (int i = 0; i < arg(1); ++i)
                    doc()->undoStack()->redo();
            } else if (cmd == QLatin1String("fold")) {
                QVERIFY(doc()->folding()->createFold(arg(1), arg(2)));
                movesCaret = false;
            } else if (cmd == QLatin1String("wheel")) {
                const QPointF c(view()->rect().center());
                QWheelEvent down(c, view()->mapToGlobal(c), QPoint(), QPoint(0, -120), Qt::NoButton,
                                 Qt::NoModifier, Qt::NoScrollPhase, false);
                for (int i = 0; i < arg(1); ++i)
                    QApplication::sendEvent(view(), &down);
                movesCaret = false;
            } else {
                QFAIL(qPrintable("unknown step " + step));
            }
            view()->repaint();
            ++done;
            QString problem = layoutcheck::all(view());
            if (problem.isEmpty() && movesCaret)
                problem = layoutcheck::caretInView(view(), e->line(), e->column());
            QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("after step %1 (%2): %3")
                                                       .arg(done)
                                                       .arg(step.trimmed(), problem)));
        }
        QApplication::setWheelScrollLines(oldLines);
        m->setLineWrap(false);
    }

    // --- Repainting ----------------------------------------------------------------

    // A text loaded into a shown view is painted in the next pass of the
    // event loop without a slice of idle colouring in it: a small file's
    // first paint once waited for a whole slice (10 ms, as long as its
    // loading), which the rest of a big file's colouring amortises.
    void firstPaintBeforeIdleColouring()
    {
        open(QStringLiteral("x"), 400, 200, QStringLiteral("C++"));
        QString text;
        for (int i = 0; i < 300; ++i)
            text += QStringLiteral("int v%1 = 1; /* note */ // end\n").arg(i);
        PaintSpy spy;
        view()->installEventFilter(&spy);
        doc()->loadText(text);
        QCoreApplication::processEvents();
        view()->removeEventFilter(&spy);
        QVERIFY(!spy.painted.isEmpty());
        // The lines below the view still wait for idle time...
        QVERIFY(doc()->highlightPending());
        // ...which comes, and colours the rest.
        VEXA_TRY_VERIFY(!doc()->highlightPending());
    }

    // After a load, idle work waits for the short delay that lets the first
    // paint come first, also when the first paint asks for it: work asked
    // for meanwhile once went ahead at the next turn, a slice of it inside
    // the first paint's events.
    void idleWorkWaitsAfterLoad()
    {
        QString text = QStringLiteral("/*\n");
        for (int i = 0; i < 50000; ++i)
            text += QStringLiteral("int v%1 = 1;\n").arg(i);
        open(QStringLiteral("x"), 400, 200, QStringLiteral("C++"));
        QElapsedTimer sinceLoad;
        sinceLoad.start();
        doc()->loadText(text);
        view()->repaint(); // the first paint leaves the rest owed
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        if (sinceLoad.elapsed() >= 20)
            QSKIP("the machine took longer than the delay after a load");
        QCOMPARE(doc()->lineOf(2000)->context(), 0);
        VEXA_TRY_VERIFY(doc()->lineOf(2000)->context() != 0);
    }

    // Idle colouring serves the documents due in one turn of the event loop
    // within one turn's budget, in turn: documents whose idle work falls due
    // together (a restored session's files) once ran a slice each, back to
    // back, in one turn.
    void idleSlicesTakeTurns()
    {
        // Every line after the first lies in a comment, which the context
        // pass of idle time tells by the line's end context.
        QString text = QStringLiteral("/*\n");
        for (int i = 0; i < 50000; ++i)
            text += QStringLiteral("int v%1 = 1;\n").arg(i);
        open(QStringLiteral("x"), 400, 200, QStringLiteral("C++"));
        TextEditor* other = m->createEditor(nullptr, nullptr);
        auto dropOther = qScopeGuard([other] { delete other; });
        other->view()->setHighlight(QStringLiteral("C++"));
        other->resize(400, 200);
        other->show();
        QVERIFY(QTest::qWaitForWindowExposed(other));
        VEXA_TRY_VERIFY(!doc()->highlightPending() && !other->document()->highlightPending());
        doc()->loadText(text);
        other->document()->loadText(text);
        // Both are past the delay after a load (20 ms) before idle work
        // starts: it is waited out without a turn of the event loop, so that
        // both fall due in the same turn.
        QElapsedTimer sinceLoads;
        sinceLoads.start();
        while (sinceLoads.elapsed() <= 21)
            QThread::msleep(1);
        QVERIFY(doc()->highlightPending() && other->document()->highlightPending());
        const int below = 2000; // far below what the first paints coloured
        auto progressed = [&](TextDocument* d) { return d->lineOf(below)->context() != 0; };
        // A turn at a time until one of them is past that line, however many
        // slices that takes (a slice is a millisecond, and a slow build does
        // little in one): in that turn the other got no slice.
        const QDeadlineTimer cap(60000);
        while (!progressed(doc()) && !progressed(other->document()) && !cap.hasExpired())
            QCoreApplication::processEvents();
        QVERIFY(progressed(doc()) != progressed(other->document()));
        VEXA_TRY_VERIFY(progressed(doc()) && progressed(other->document()));
    }

    void wrappedRowsBelowRepaint()
    {
        m->setLineWrap(true);
        const int perRow = (400 - 8) / adv();
        // Line 0 fills its row but one; line 2 wraps into two rows.
        open(QString(perRow - 1, 'a') + "\nc\n" + QString(perRow + 10, 'b') + "\nd\ne", 400, 300);
        QCOMPARE(view()->visibleLine(3)->line, 2);
        PaintSpy spy;
        view()->installEventFilter(&spy);
        view()->setCursorPosition(0, perRow - 1, false);
        QTest::qWait(0);
        spy.painted = QRegion();
        // Two more characters: line 0 gains a row and every row below moves.
        Keys::send(view(), "xy");
        QTest::qWait(0);
        view()->updateLinesList();
        QCOMPARE(view()->visibleLine(1)->line, 0);
        QCOMPARE(view()->visibleLine(4)->line, 2); // the second row of line 2
        for (int row = 1; row <= 5; ++row)
            QVERIFY2(spy.painted.contains(QPoint(200, row * lh() + lh() / 2)),
                     qPrintable(QString("row %1 not repainted").arg(row)));
        view()->removeEventFilter(&spy);
    }

    // A keystroke repaints the rows it changed and no others: the caret's
    // row for a typed letter (the line below keeps the colours of the
    // context it starts in), the rows from the caret down for a new or
    // joined line, the old and new row of the caret's band for a move, and
    // for a click far from the caret those two rows apart, not the rows
    // between them.
    void keystrokeRepaintsItsRows_data()
    {
        QTest::addColumn<QString>("keys"); // or "click N": a click on row N
        QTest::addColumn<QString>("rows"); // "5 12": those rows; "5-": 5 to the bottom
        QTest::newRow("letter") << "x"
                                << "5";
        QTest::newRow("Down") << "Down"
                              << "5 6";
        QTest::newRow("Shift+Down") << "S-Down"
                                    << "5 6";
        QTest::newRow("click far below") << "click 12"
                                         << "5 12";
        QTest::newRow("Return") << "Return"
                                << "5-";
        QTest::newRow("Backspace at a line start") << "Home Bksp"
                                                   << "4-";
    }

    void keystrokeRepaintsItsRows()
    {
        QFETCH(QString, keys);
        QFETCH(QString, rows);
        m->currentLineColor = QColor(0xee, 0xee, 0xff);
        QStringList text;
        for (int i = 0; i < 40; ++i)
            text << QStringLiteral("int v%1 = %1; // comment").arg(i);
        open(text.join('\n'), 400, 300, QStringLiteral("C++"));
        view()->setCursorPosition(5, 3, false);
        QTest::qWait(0);
        view()->repaint();
        PaintSpy spy;
        view()->installEventFilter(&spy);
        if (keys.startsWith(QLatin1String("click ")))
            QTest::mouseClick(view(), Qt::LeftButton, {},
                              QPoint(3 * adv(), keys.mid(6).toInt() * lh() + lh() / 2));
        else
            Keys::send(view(), keys);
        QTest::qWait(0);
        view()->removeEventFilter(&spy);
        const int shownRows = view()->height() / lh();
        QList<bool> expected(shownRows, false);
        for (const QString& part : rows.split(QLatin1Char(' '))) {
            if (part.endsWith(QLatin1Char('-')))
                std::fill(expected.begin() + part.chopped(1).toInt(), expected.end(), true);
            else
                expected[part.toInt()] = true;
        }
        for (int row = 0; row < shownRows; ++row) {
            const bool painted =
                spy.painted.intersects(QRect(0, row * lh(), view()->width(), lh()));
            QVERIFY2(
                painted == expected[row],
                qPrintable(
                    QString("row %1 %2").arg(row).arg(painted ? "repainted" : "not repainted")));
        }
        QVERIFY(screencheck::mismatch(e).isEmpty());
        m->currentLineColor = QColor();
    }

    // The margins follow the rows up and down, never sideways: a scroll
    // along the lines (End, typing at the view's right edge) repaints the
    // view whole and the margins only in the rows that changed, and what
    // is shown is what a full repaint draws. Every key at the end of a long
    // line once repainted all four margins from top to bottom.
    void scrollAlongKeepsMargins_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("lastRow"); // the margins stay below it
        QTest::newRow("End") << "End" << 5;
        // The context pass hands over the line after an edited one too.
        QTest::newRow("typing at the right edge") << "x y z" << 6;
    }

    void scrollAlongKeepsMargins()
    {
        QFETCH(QString, keys);
        QFETCH(int, lastRow);
        QStringList text;
        for (int i = 0; i < 40; ++i)
            text << QStringLiteral("int v%1 = %1; // comment").arg(i);
        text[5] += QString(300, 'w');
        open(text.join('\n'), 400, 300, QStringLiteral("C++"));
        view()->setCursorPosition(5, keys == QLatin1String("End") ? 0 : int(text[5].size()), false);
        QTest::qWait(0);
        view()->repaint();
        const qint64 x0 = view()->contentsX();
        PaintSpy viewSpy, marginSpy;
        view()->installEventFilter(&viewSpy);
        QWidget* margins[] = {view()->indicatorMargin(), view()->lineNumberMargin(),
                              view()->foldingMargin()};
        for (QWidget* margin : margins)
            margin->installEventFilter(&marginSpy);
        Keys::send(view(), keys);
        QTest::qWait(0);
        view()->removeEventFilter(&viewSpy);
        for (QWidget* margin : margins)
            margin->removeEventFilter(&marginSpy);
        QVERIFY2(view()->contentsX() != x0, "the view did not scroll along the line");
        QVERIFY(viewSpy.painted.contains(view()->rect()));
        const QRect painted = marginSpy.painted.boundingRect();
        QVERIFY2(painted.bottom() < (lastRow + 1) * lh(),
                 qPrintable(QString("margins repainted down to y %1").arg(painted.bottom())));
        QVERIFY(screencheck::mismatch(e).isEmpty());
    }

    // The horizontal bar repaints when its picture changes, not at every
    // change of its range: a key typed into a long line grows the range by
    // a character, which on a line of this length moves no pixel of the
    // thumb (the bar once repainted at every key). What is shown stays what
    // a full repaint draws, and a move of the thumb still shows.
    void scrollBarRepaintsWhenItsPictureChanges_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("repainted");
        QTest::newRow("typing at the line's start") << "a b c" << false;
        QTest::newRow("End") << "End" << true;
    }

    void scrollBarRepaintsWhenItsPictureChanges()
    {
        QFETCH(QString, keys);
        QFETCH(bool, repainted);
        open(QString(200000, 'w') + "\nshort", 400, 300);
        QScrollBar* bar = view()->horizontalScrollBar();
        QTest::qWait(0);
        view()->repaint();
        const int range = bar->maximum();
        PaintSpy spy;
        bar->installEventFilter(&spy);
        Keys::send(view(), keys);
        QTest::qWait(0);
        bar->removeEventFilter(&spy);
        if (!repainted)
            QVERIFY2(bar->maximum() > range, "the range did not grow");
        QCOMPARE(!spy.painted.isEmpty(), repainted);
        QVERIFY(screencheck::mismatch(e).isEmpty());
    }

    void scrollBars()
    {
        open(QStringLiteral("short"));
        QScrollBar* v = view()->verticalScrollBar();
        QScrollBar* h = view()->horizontalScrollBar();
        // A short document: a disabled bar of range 0, shown (always on).
        QCOMPARE(v->maximum(), 0);
        QVERIFY(!v->isEnabled());
        QVERIFY(v->isVisible());
        // A long line: the horizontal bar scrolls; the caret at its end
        // scrolls the view; the text narrowing snaps the view back.
        doc()->loadText(QString(200, 'x'));
        view()->setCursorPosition(0, 200, false);
        QVERIFY(h->isEnabled());
        QVERIFY(view()->contentsX() > 0);
        view()->setCursorPosition(0, 0, false);
        QCOMPARE(view()->contentsX(), qint64(0));
        m->setLineWrap(true);
        QCOMPARE(h->maximum(), 0);
        QVERIFY(!h->isEnabled());
        QVERIFY(!h->isVisible());
        QCOMPARE(view()->contentsX(), qint64(0));
    }

    // A line wider than 2^31 pixels, made cheaply of a huge face (a few
    // million digits, about 190 pixels each; in a face of varying widths the
    // digits are as wide too), with a tab near its end: End scrolls the view
    // to its end with the caret on screen, a click lands on the column under
    // it, and the horizontal bar scrolls over all of it.
    void lineWiderThanAnInt_data()
    {
        QTest::addColumn<QString>("family");
        QTest::newRow("fixed pitch") << "DejaVu Sans Mono";
        QTest::newRow("varying widths") << "DejaVu Sans";
    }
    void lineWiderThanAnInt()
    {
        QFETCH(QString, family);
        QFont huge(family);
        huge.setPixelSize(300);
        const auto restore = qScopeGuard([&] { m->setFont(testFont()); });
        m->setFont(huge);
        QCOMPARE(m->fontData(0).width > 0, family.endsWith(QLatin1String("Mono")));
        const int cell = m->width(0, QChar(u'0'));
        QVERIFY(cell > 100);
        const int n = int((qint64(3) << 30) / cell / 10 * 10); // about 3.2e9 pixels
        const QString line =
            QStringLiteral("0123456789").repeated(n / 10) + QStringLiteral("\t01234");
        const int len = int(line.size());
        open(line, 1000, 700);
        // The columns' content x, worked out here: digits, then a tab stop.
        const int tabs = view()->tabsWidth();
        const qint64 atTab = qint64(n) * cell;
        const qint64 afterTab = atTab + tabs - atTab % tabs;
        auto xOf = [&](int col) {
            return col <= n ? qint64(col) * cell : afterTab + qint64(col - n - 1) * cell;
        };
        // The column under content x: a character's right edge is its own.
        auto columnAt = [&](qint64 x) {
            if (x <= atTab)
                return int((x - 1) / cell);
            if (x <= afterTab)
                return n;
            return int(qMin<qint64>(len, n + 1 + (x - afterTab - 1) / cell));
        };
        QVERIFY(xOf(len) > (qint64(1) << 31));
        QCOMPARE(qint64(doc()->textWidth(0, len)), xOf(len));

        QTest::keyClick(e->windowHandle(), Qt::Key_End);
        QCOMPARE(e->column(), len);
        const QRect caret = view()->caretRect();
        QVERIFY(view()->rect().contains(caret));
        QCOMPARE(caret.x(), int(xOf(len) - qint64(view()->contentsX())));
        QScrollBar* h = view()->horizontalScrollBar();
        QVERIFY(h->isEnabled());
        // The bar at its end; with varying widths it reaches further, as
        // far as the estimate of the longest line (every character as wide
        // as a bold italic W).
        if (m->fontData(0).width > 0)
            QVERIFY(h->value() + h->pageStep() > h->maximum());
        // The caret's row shows the text up to the caret: ink left of it.
        const QImage img = view()->grab().toImage();
        bool ink = false;
        for (int x = qMax(0, caret.x() - 3 * cell); x < caret.x() - 4 && !ink; ++x)
            for (int y = caret.y(); y < caret.bottom() && !ink; ++y)
                ink = qGray(img.pixel(x, y)) < 100;
        QVERIFY(ink);

        // Clicks across the row land on the columns under them, the tab's
        // included; at the end, and a page of the bar to the left.
        auto clicksAcross = [&] {
            const int y = caret.y() + lh() / 2;
            for (int x = 40; x < view()->width(); x += 160) {
                const qint64 content = qint64(view()->contentsX()) + x - 2;
                QTest::mouseClick(view(), Qt::LeftButton, {}, QPoint(x, y));
                QCOMPARE(e->column(), columnAt(content));
            }
        };
        clicksAcross();
        const qint64 end = qint64(view()->contentsX());
        h->triggerAction(QAbstractSlider::SliderPageStepSub);
        QVERIFY(view()->contentsX() < end && view()->contentsX() > end - 2 * view()->width());
        clicksAcross();

        // The bar's ends: the line's start, and its end again.
        h->setValue(h->minimum());
        QCOMPARE(qint64(view()->contentsX()), qint64(0));
        h->triggerAction(QAbstractSlider::SliderToMaximum);
        QVERIFY(qint64(view()->contentsX()) + view()->width() >= xOf(len));
        QTest::keyClick(e->windowHandle(), Qt::Key_Home);
        QCOMPARE(qint64(view()->contentsX()), qint64(0));
        QCOMPARE(h->value(), 0);

        // A box there takes the characters between its edges.
        m->fVerticalSelection = true;
        view()->setCursorPosition(0, len - 4, false);
        view()->setCursorPosition(0, len - 1, true);
        QCOMPARE(e->getSelectedText(), QStringLiteral("123"));
    }

    void hugeDocumentFirstScreen()
    {
        const QString text = QString("int value = 42; // a comment\n").repeated(1000000);
        open(QString(), 1000, 800, QStringLiteral("C++"));
        doc()->loadText(text);
        QTest::qWait(0);
        view()->repaint();
        QCOMPARE(doc()->lastLine(), 999999);
        // Only the screen was laid out and coloured.
        QVERIFY(view()->visibleRowCount() <= 800 / lh() + 1);
        QVERIFY(doc()->lineOf(0)->isHighlighted());
        QVERIFY(doc()->lineOf(view()->visibleRowCount() - 1)->isHighlighted());
        int coloured = 0;
        for (int i = 0; i <= doc()->lastLine(); i += 997)
            coloured += doc()->lineOf(i)->isHighlighted();
        QVERIFY(coloured <= 2);
        // The end of the document is one key away.
        QTest::keyClick(view(), Qt::Key_End, Qt::ControlModifier);
        view()->repaint();
        QCOMPARE(e->line(), 999999);
        QVERIFY(view()->contentsY() > 999000 * lh());
        QVERIFY(!doc()->lineOf(500000)->isHighlighted());
        delete e;
        e = nullptr;
    }

    // On a line far wider than the view, painting colours only as far as it
    // shows, after loading and after each keystroke; what it colours is what
    // a full pass gives, and the rest is coloured as it comes into view. A
    // paint whose pass runs out of time (a slow build, a busy core: staged
    // here with a pass cut after a number of steps) leaves the rest to idle
    // time, which finishes it.
    void longLineColouredAsFarAsPainted_data()
    {
        QTest::addColumn<int>("steps");
        QTest::newRow("one pass") << 0;
        QTest::newRow("passes cut") << 500;
    }
    void longLineColouredAsFarAsPainted()
    {
        QFETCH(int, steps);
        const QString chunk = QStringLiteral("int value = compute(42, \"text\") + other; /* c */ ");
        open(QString(), 400, 200, QStringLiteral("C++"));
        doc()->loadText(chunk.repeated(4000));
        view()->repaint();
        TextLine* line = doc()->lineOf(0);
        const int shown = 400 / adv() + 2;
        auto coloured = [&](int columns) {
            return columns > 0 && sameAsFullPass(view()->highlight(), line, 0, columns);
        };
        QVERIFY(!line->isHighlighted());
        QVERIFY(line->highlightedTo() >= shown - 2);
        QVERIFY(line->highlightedTo() <= shown + int(chunk.size()));
        QVERIFY(coloured(line->highlightedTo()));
        for (int k = 0; k < 3; ++k) {
            QTest::keyClicks(view(), QStringLiteral("x"));
            view()->repaint();
            QVERIFY(line->text().startsWith(QStringLiteral("xxx").left(k + 1) + chunk));
            QVERIFY(!line->isHighlighted());
            QVERIFY(line->highlightedTo() <= shown + int(chunk.size()));
            QVERIFY(coloured(line->highlightedTo()));
        }
        setHighlightStepBudget(steps);
        auto unlimited = qScopeGuard([] { setHighlightStepBudget(0); });
        QTest::keyClick(view(), Qt::Key_End, Qt::ControlModifier);
        view()->repaint();
        if (steps > 0) {
            QVERIFY(!line->isHighlighted());
            QVERIFY(doc()->highlightPending());
        }
        // Idle time goes on until the colouring is finished: the fact the
        // paint left for it, not a time.
        for (int n = 0; doc()->highlightPending() && n < 100000; ++n)
            doc()->resumeHighlighting();
        QVERIFY(!doc()->highlightPending());
        // Coloured to its end, and finished: the line's own context pass,
        // run by idle time after the paint coloured it, keeps its colours.
        QVERIFY(line->isHighlighted());
        QCOMPARE(line->highlightedTo(), int(line->size()));
        setHighlightStepBudget(0);
        QVERIFY(coloured(int(line->size())));
    }

    // In a face of varying widths the caret's place needs the colours of the
    // characters before it, and no more: a key typed near the start of a
    // line far wider than the view colours a step of it and leaves its
    // context pass (which decides nothing on screen) to idle time. Both ran
    // over the whole line before, in the first keys typed into it.
    void caretNearLongLineStartColoursAStep()
    {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(20);
        m->setFont(f);
        const auto restore = qScopeGuard([&] { m->setFont(testFont()); });
        QVERIFY(m->fontData(0).width < 0);
        const QString chunk = QStringLiteral("int value = compute(42, \"text\") + other; /* c */ ");
        open(QString(), 400, 200, QStringLiteral("C++"));
        doc()->loadText(chunk.repeated(4000));
        view()->repaint();
        const TextLine* line = doc()->lineOf(0);
        for (int k = 0; k < 3; ++k) {
            QTest::keyClicks(view(), QStringLiteral("x"));
            view()->repaint();
            QVERIFY(!line->isHighlighted());
            QVERIFY2(line->highlightedTo() < 4096,
                     qPrintable(QString::number(line->highlightedTo())));
            QVERIFY(sameAsFullPass(view()->highlight(), line, 0, line->highlightedTo()));
            const TextLine::HighlightTrail* pass = line->highlightTrail(TextLine::ContextPass);
            QVERIFY(!pass || pass->states.size() <= 1);
        }
    }

    // Idle time takes a long line's context pass a short slice at a time, so
    // that a key typed meanwhile waits for a slice, not for the pass: staged
    // with a clock that moves on a millisecond at every look, one slice stops
    // within a look or two of its start (the pass ran on to its run cap, a
    // hundred looks, before). The slices that follow finish it.
    void idleSliceEndsInsideLongLine()
    {
        const QString chunk = QStringLiteral("int value = compute(42, \"text\") + other; /* c */ ");
        open(QString(), 400, 200, QStringLiteral("C++"));
        doc()->loadText(chunk.repeated(4000) + QStringLiteral("\nint after;"));
        static qint64 now = 0;
        setHighlightClock([] { return now += 1'000'000; });
        auto realClock = qScopeGuard([] { setHighlightClock(nullptr); });
        doc()->resumeHighlighting();
        const TextLine* line = doc()->lineOf(0);
        const TextLine::HighlightTrail* trail = line->highlightTrail(TextLine::ContextPass);
        QVERIFY(trail && trail->cut);
        QVERIFY2(trail->states.back().pos < 4096,
                 qPrintable(QString::number(trail->states.back().pos)));
        for (int n = 0; doc()->highlightPending() && n < 100000; ++n)
            doc()->resumeHighlighting();
        QVERIFY(!doc()->highlightPending());
        QVERIFY(!line->highlightCut(TextLine::ContextPass));
        QCOMPARE(doc()->lineOf(1)->highlightContext(), line->context());
    }

    // Idle colouring takes a turn's budget of the GUI thread's scheduler a
    // slice, between lines as inside a long one: on a clock that moves a
    // quarter of the budget at each reading, a slice over short lines runs
    // the passes of a few lines at most, and the slices that follow finish
    // the text. (A slice that ran every owed pass at once, heedless of its
    // budget, passed every other test.)
    void idleSliceKeepsToItsBudget()
    {
        QString text = QStringLiteral("/*\n");
        for (int i = 0; i < 2000; ++i)
            text += QStringLiteral("int v%1 = 1;\n").arg(i);
        open(QString(), 400, 200, QStringLiteral("C++"));
        doc()->loadText(text);
        // Every line after the first lies in a comment, which its pass tells.
        const auto passed = [this] {
            qint64 n = 0;
            for (int i = 1; i <= doc()->lastLine(); ++i)
                n += doc()->lineOf(i)->context() != 0;
            return n;
        };
        QCOMPARE(passed(), 0);
        const qint64 tick = SliceScheduler::gui().turnBudgetNs() / 4;
        const std::vector<qint64> shares = sliceturns::headway(
            passed, [this] { return !doc()->highlightPending(); }, tick);
        QVERIFY(!doc()->highlightPending());
        QCOMPARE(passed(), doc()->lastLine());
        QVERIFY(!shares.empty());
        const qint64 most = *std::max_element(shares.cbegin(), shares.cend());
        QVERIFY2(
            most <= sliceturns::stepsInATurn(tick),
            qPrintable(
                QStringLiteral("%1 lines in one slice, %2 slices").arg(most).arg(shares.size())));
    }

    // A paint carries one reader's share of the GUI thread's bound for all
    // its rows together: the context passes owed above them and the colours
    // of each long line. Each row took up to 10 ms of its own before (a key's
    // repaint on a line still being coloured paid it, twice). Staged with a
    // clock that moves on 100 us at every look, on a fresh text of rows of
    // long lines, at its first paint and at a key's repaint: each takes the
    // share (half a millisecond) and the few steps each row runs before its
    // first look, under 3 ms (9.8 ms before). Idle time then colours them as
    // a full pass does.
    void paintCarriesOneReaderShare()
    {
        const QString chunk = QStringLiteral("int value = compute(42, \"text\") + other; /* c */ ");
        QStringList lines;
        for (int i = 0; i < 8; ++i)
            lines << chunk.repeated(200);
        open(QString(), 400, 200, QStringLiteral("C++"));
        doc()->loadText(lines.join(QLatin1Char('\n')));
        static qint64 now = 0;
        setHighlightClock([] { return now += 100'000; });
        auto realClock = qScopeGuard([] { setHighlightClock(nullptr); });
        for (const bool key : {false, true}) {
            if (key)
                QTest::keyClicks(view(), QStringLiteral("x"));
            const qint64 before = now;
            view()->repaint();
            QVERIFY2(now - before < 3'000'000, qPrintable(QString::number(now - before)));
        }
        QVERIFY(doc()->highlightPending());
        setHighlightClock(nullptr);
        VEXA_TRY_VERIFY(!doc()->highlightPending());
        // As far as the rows show them (a paint colours a line up to its
        // last shown column).
        view()->repaint();
        for (int i = 0; i < 8; ++i) {
            TextLine* line = doc()->lineOf(i);
            QVERIFY2(line->highlightedTo() >= 400 / adv(), qPrintable(QString::number(i)));
            QVERIFY(sameAsFullPass(view()->highlight(), line, 0, line->highlightedTo()));
        }
    }

    // A Replace All over every line of a text just opened, the caret brought
    // to its last line: the paint there needs the context passes of all the
    // lines above, which the load left to idle time. It runs them for a short
    // while only and draws the rest from the contexts the lines hold; idle
    // time runs the others and repaints each line whose pass it runs. Staged
    // with a clock that moves on a millisecond at every look (the paint ran
    // them all before). The replacement opens a comment on the first line
    // that runs to the end, so that what the lines held colours them wrong:
    // what is finally shown is the text coloured afresh, and a print (which
    // cannot wait for idle time) gets the final colours at once.
    void firstPaintAfterLargeChangeLeavesPassesToIdle_data()
    {
        QTest::addColumn<bool>("print");
        QTest::newRow("paint") << false;
        QTest::newRow("print before idle time") << true;
    }
    void firstPaintAfterLargeChangeLeavesPassesToIdle()
    {
        QFETCH(bool, print);
        QStringList lines;
        for (int i = 0; i < 3000; ++i)
            lines << QStringLiteral("int value%1 = %1; // note").arg(i);
        open(QString(), 400, 200, QStringLiteral("C++"));
        doc()->loadText(lines.join(QLatin1Char('\n')));
        const TextLine* middle = doc()->lineOf(1500);
        const int held = middle->context();
        static qint64 now = 0;
        setHighlightClock([] { return now += 1'000'000; });
        auto realClock = qScopeGuard([] { setHighlightClock(nullptr); });
        QCOMPARE(
            e->replaceAll(QStringLiteral("//"), QStringLiteral("/*"), true, false, false, false),
            3000);
        const int last = doc()->lastLine();
        QCOMPARE(e->line(), last);
        view()->repaint();
        QCOMPARE(middle->context(), held);
        const QString printed = print ? doc()->html(last) : QString();
        setHighlightClock(nullptr);
        for (int n = 0; doc()->highlightPending() && n < 100000; ++n)
            doc()->resumeHighlighting();
        QVERIFY(!doc()->highlightPending());
        QVERIFY(middle->context() != held);
        QCOMPARE(screencheck::mismatch(e), QString());
        const VisibleLine* top = view()->visibleLine(view()->firstVisibleKey());
        QVERIFY(top && top->line < last);
        QVERIFY(sameAsFreshColouring(view()->highlight(), doc(), top->line, last));
        if (print)
            QCOMPARE(printed, doc()->html(last));
    }

    // Each line is coloured once: the first paint after a load colours the
    // lines it shows, and the context passes that idle time runs over them
    // afterwards find them starting in the context they were coloured from
    // and keep their colours (they dropped them, and the next paint coloured
    // each line again). The colours kept are those of a fresh colouring.
    void paintedLinesColouredOnce()
    {
        QString text;
        for (int i = 0; i < 400; ++i)
            text += QStringLiteral("/* block %1\n   comment */ int f%1(int x) { return x; } // n\n"
                                   "#define M%1 \\\n  \"s%1\" + 'c'\n")
                        .arg(i);
        open(QString(), 400, 300, QStringLiteral("C++"));
        doc()->loadText(text);
        view()->repaint();
        const int rows = view()->visibleRowCount();
        QVERIFY(rows > 10);
        for (int i = 0; i < rows; ++i)
            QVERIFY(doc()->lineOf(i)->isHighlighted());
        // The load left the context passes to idle time.
        QVERIFY(doc()->highlightPending());
        const quint64 before = colouringRuns();
        for (int n = 0; doc()->highlightPending() && n < 100000; ++n)
            doc()->resumeHighlighting();
        QVERIFY(!doc()->highlightPending());
        for (int i = 0; i < rows; ++i)
            QVERIFY2(doc()->lineOf(i)->isHighlighted(), qPrintable(QString::number(i)));
        view()->repaint();
        QCOMPARE(colouringRuns() - before, quint64(0));
        QVERIFY(sameAsFreshColouring(view()->highlight(), doc(), 0, rows - 1));
    }

    // The document's one call that colours all of it (for a print, a
    // benchmark) gives every line the colours of a fresh colouring right
    // after a load, the context passes still owed, and colours each line
    // once: those the first paint coloured keep their colours. Passes that
    // run out of their time (staged: each run stops after a number of
    // steps) go on until their lines are done, a long line's too.
    void colourToEndColoursEachLineOnce_data()
    {
        QTest::addColumn<int>("steps");
        QTest::newRow("passes run through") << 0;
        QTest::newRow("passes cut") << 40;
    }
    void colourToEndColoursEachLineOnce()
    {
        QFETCH(int, steps);
        QString text;
        for (int i = 0; i < 300; ++i) {
            text += QStringLiteral("/* block %1\n   comment */ int f%1(int x) { return x; } // n\n")
                        .arg(i);
            if (i == 150)
                text += QStringLiteral("int v = g(1, \"s\") + h; /* c */ ").repeated(600) +
                        QLatin1Char('\n');
        }
        open(QString(), 400, 300, QStringLiteral("C++"));
        // Without a time budget the runs are the same on a busy machine.
        constexpr qint64 kNoBudget = qint64(1) << 50;
        setHighlightLineBudget(kNoBudget, 0, kNoBudget);
        auto budgeted = qScopeGuard([] {
            setHighlightLineBudget(10'000'000, 1'000);
            setHighlightStepBudget(0);
        });
        doc()->loadText(text);
        view()->repaint();
        const int rows = view()->visibleRowCount();
        QVERIFY(doc()->highlightPending());
        setHighlightStepBudget(steps);
        const quint64 before = colouringRuns();
        QVERIFY(doc()->colourToEnd());
        setHighlightStepBudget(0);
        if (steps == 0)
            QCOMPARE(colouringRuns() - before, quint64(doc()->lastLine() + 1 - rows));
        for (int i = 0; i <= doc()->lastLine(); ++i)
            QVERIFY2(doc()->lineOf(i)->isHighlighted(), qPrintable(QString::number(i)));
        QVERIFY(sameAsFreshColouring(view()->highlight(), doc(), 0, doc()->lastLine()));
    }

    // End on a line far wider than the view, in a face whose variants are
    // all as wide (placing the caret needs no colours): the paint there
    // colours the line for a short while and leaves the rest to idle time,
    // which repaints it once coloured. Staged with a clock that moves on a
    // millisecond at every look; the paint ran on to the run cap, a hundred
    // looks, before. What is finally shown is the line coloured in one pass.
    void endOfLongLinePaintsWithinBudget()
    {
        const QString chunk = QStringLiteral("int value = compute(42, \"text\") + other; /* c */ ");
        open(QString(), 400, 200, QStringLiteral("C++"));
        QVERIFY(m->fontData(0).width > 0);
        doc()->loadText(chunk.repeated(4000));
        view()->repaint();
        const TextLine* line = doc()->lineOf(0);
        static qint64 now = 0;
        setHighlightClock([] { return now += 1'000'000; });
        auto realClock = qScopeGuard([] { setHighlightClock(nullptr); });
        QTest::keyClick(view(), Qt::Key_End, Qt::ControlModifier);
        view()->repaint();
        QVERIFY(!line->isHighlighted());
        QVERIFY2(line->highlightedTo() < 4096, qPrintable(QString::number(line->highlightedTo())));
        setHighlightClock(nullptr);
        for (int n = 0; doc()->highlightPending() && n < 100000; ++n)
            doc()->resumeHighlighting();
        QVERIFY(!doc()->highlightPending());
        QCOMPARE(screencheck::mismatch(e), QString());
        QCOMPARE(line->highlightedTo(), int(line->size()));
        QVERIFY(sameAsFullPass(view()->highlight(), line, 0, int(line->size())));
    }

    // End, Ctrl+End and a click at the far end of a line far wider than the
    // view, in a face whose variants differ in width: the caret goes to the
    // line's end without the line being coloured up to it first (it was,
    // all of it), the columns not coloured yet measured and drawn in the
    // plain face. Staged with a clock that moves on a millisecond at every
    // look, so that the paints colour a step at most; idle time colours the
    // rest. Then the colours are those of one full pass, the screen equals
    // a fresh render, and the view stands where the same action puts it on
    // the line coloured beforehand, with the caret in it.
    void endOfLongLineInVaryingFace_data()
    {
        QTest::addColumn<int>("action");
        QTest::newRow("End") << 0;
        QTest::newRow("Ctrl+End") << 1;
        QTest::newRow("click at the end") << 2;
    }
    void endOfLongLineInVaryingFace()
    {
        QFETCH(int, action);
        useVaryingFace();
        const auto restore = qScopeGuard([&] { m->setFont(testFont()); });
        QVERIFY(m->fontData(0).width < 0);
        const QString chunk = QStringLiteral("int value = compute(42, \"text\") + other; /* c */ ");
        open(QString(), 400, 200, QStringLiteral("C++"));
        doc()->loadText(chunk.repeated(4000));
        view()->repaint();
        const TextLine* line = doc()->lineOf(0);
        const int len = int(line->size());
        auto act = [&] {
            if (action == 2) {
                QScrollBar* bar = view()->horizontalScrollBar();
                bar->setValue(bar->maximum());
                QTest::mouseClick(view(), Qt::LeftButton, Qt::NoModifier,
                                  QPoint(view()->width() - 3, lh() / 2));
            } else {
                QTest::keyClick(e->windowHandle(), Qt::Key_End,
                                action == 1 ? Qt::ControlModifier : Qt::NoModifier);
            }
            view()->repaint();
        };
        auto caretAtEndAndShown = [&] {
            int l = -1, c = -1;
            view()->cursorPosition(l, c);
            return l == 0 && c == len && view()->rect().contains(view()->caretRect());
        };
        static qint64 now = 0;
        setHighlightClock([] { return now += 1'000'000; });
        auto realClock = qScopeGuard([] { setHighlightClock(nullptr); });
        // The scroll bar takes the line's width once the load's turn is over.
        VEXA_TRY_VERIFY(view()->horizontalScrollBar()->maximum() > 0);
        act();
        QVERIFY2(line->highlightedTo() < len / 2,
                 qPrintable(QString::number(line->highlightedTo())));
        int l = -1, c = -1;
        view()->cursorPosition(l, c);
        QCOMPARE(c, len);
        const int early = doc()->textWidth(0, len);
        setHighlightClock(nullptr);
        VEXA_TRY_VERIFY(line->isHighlighted() && !doc()->highlightPending());
        QVERIFY(sameAsFullPass(view()->highlight(), line, 0, len));
        // The colours moved the line's end: the caret was placed on widths
        // that were not final.
        QVERIFY(doc()->textWidth(0, len) != early);
        QVERIFY(caretAtEndAndShown());
        QCOMPARE(screencheck::mismatch(e), QString());
        const qint64 x = view()->contentsX();
        const QImage shown = screencheck::shownImage(e);
        QTest::keyClick(e->windowHandle(), Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(view()->contentsX(), qint64(0));
        act();
        QVERIFY(caretAtEndAndShown());
        QCOMPARE(view()->contentsX(), x);
        QCOMPARE(screencheck::mismatch(e), QString());
        QVERIFY(screencheck::shownImage(e) == shown);
    }

    // The column a move up or down aims for, taken at End of a long line
    // and worked out only when the move needs it: Down and Up land where
    // the tab stops and wide characters before the caret put it.
    void wantedColumnOfLongLine()
    {
        const QString a = QStringLiteral("\t") + QString(70000, QLatin1Char('a'));
        const QString b = QStringLiteral("\t\t") + QString(80000, QLatin1Char('b'));
        const QString c = QStringLiteral("\x4e00") + QString(80000, QLatin1Char('c'));
        open(a + QLatin1Char('\n') + b + QLatin1Char('\n') + c);
        const int tab = doc()->spacesInTab();
        auto at = [&] {
            int l = -1, col = -1;
            view()->cursorPosition(l, col);
            return QPoint(col, l);
        };
        QTest::keyClick(e->windowHandle(), Qt::Key_End);
        QCOMPARE(at(), QPoint(70001, 0));
        // Line 0's end is tab + 70000 cells; line 1 has a tab more.
        QTest::keyClick(e->windowHandle(), Qt::Key_Down);
        QCOMPARE(at(), QPoint(70002 - tab, 1));
        QTest::keyClick(e->windowHandle(), Qt::Key_Down);
        QCOMPARE(at(), QPoint(70000 + tab - 1, 2));
        QTest::keyClick(e->windowHandle(), Qt::Key_Up);
        QTest::keyClick(e->windowHandle(), Qt::Key_Up);
        QCOMPARE(at(), QPoint(70001, 0));
    }

    // Keys typed at the start, the middle and the end of a line of minified
    // data, and their undo and redo, leave colours equal to one full pass:
    // the shown columns after each repaint, and the whole line at the end.
    void longLineEditsUndoRedoColours()
    {
        QString data;
        for (int i = 0; data.size() < 30000; ++i)
            data +=
                QStringLiteral("{\"id\":%1,\"url\":\"https://a.b/%1\",\"v\":[%1.5,true]},").arg(i);
        open(QString(), 400, 200, QStringLiteral("C++"));
        doc()->loadText(data);
        view()->repaint();
        TextLine* line = doc()->lineOf(0);
        auto coloured = [&](int from, int to) {
            return sameAsFullPass(view()->highlight(), line, from, to);
        };
        int edits = 0;
        for (int column : {5, 15000, 29990}) {
            view()->setCursorPosition(0, column, false);
            QTest::keyClicks(view(), QStringLiteral("\"x/*"));
            QTest::keyClick(view(), Qt::Key_Backspace);
            view()->repaint();
            edits += 4;
            QVERIFY(coloured(0, line->highlightedTo()));
            QVERIFY(line->highlightedTo() > column);
        }
        for (int k = 0; k < edits; ++k) {
            doc()->undoStack()->undo();
            view()->repaint();
            QVERIFY(coloured(0, line->highlightedTo()));
        }
        QCOMPARE(line->text(), data);
        for (int k = 0; k < edits; ++k) {
            doc()->undoStack()->redo();
            view()->repaint();
            QVERIFY(coloured(0, line->highlightedTo()));
        }
        view()->highlight()->highlight(line);
        QVERIFY(coloured(0, int(line->size())));
    }

    // With wrap on the vertical bar counts rows: scrolling row by row moves
    // its value by one, and each value shows the same row again, across
    // lines of one row and lines of many, after an edit that adds lines too.
    void scrollBarCountsRows()
    {
        m->setLineWrap(true);
        QStringList lines;
        for (int i = 0; i < 40; ++i)
            lines << (i % 7 == 3 ? QString(60 + 37 * i, QLatin1Char('a' + i % 26))
                                 : QStringLiteral("line %1").arg(i));
        open(lines.join('\n'), 300, 150);
        QScrollBar* bar = view()->verticalScrollBar();
        const int oldLines = QApplication::wheelScrollLines();
        QApplication::setWheelScrollLines(1);
        const QPointF c(view()->rect().center());
        QWheelEvent down(c, view()->mapToGlobal(c), QPoint(), QPoint(0, -120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        for (int pass = 0; pass < 2; ++pass) {
            QList<QPair<int, int>> tops;
            auto top = [this] {
                const VisibleLine* r = view()->visibleLine(view()->firstVisibleKey());
                return qMakePair(r->line, r->startPos);
            };
            bar->setValue(0);
            for (int k = 0; k < 60; ++k) {
                tops << top();
                QCOMPARE(bar->value(), k);
                QApplication::sendEvent(view(), &down);
            }
            QVERIFY(tops.last().first > 10);
            for (int k = 59; k >= 0; --k) {
                bar->setValue(k);
                QCOMPARE(top(), tops.at(k));
            }
            // Lines added above the wrapped ones shift their counts.
            view()->setCursorPosition(1, 0, false);
            Keys::send(view(), "Return Return x");
        }
        QApplication::setWheelScrollLines(oldLines);
        m->setLineWrap(false);
    }

    // A big document's rows are counted afresh a slice at a time after the
    // view's width changes: the lines on screen at once, the others while
    // events run, and they end where counting each half of the text on its
    // own at that width ends (a half is small enough to be counted at once).
    void bigDocumentCountsRowsInSlices()
    {
        m->setLineWrap(true);
        auto lines = [](int from, int n) {
            QStringList out;
            for (int i = from; i < from + n; ++i)
                out << (i % 3 == 0 ? QStringLiteral("word ").repeated(20 + i % 13)
                                   : QStringLiteral("line %1").arg(i));
            return out.join(QLatin1Char('\n'));
        };
        const int half = 15000;
        auto settled = [&](const QString& text, int* maximum) {
            open(text, 250, 200);
            VEXA_TRY_VERIFY(view()->rowsCounted());
            *maximum = view()->verticalScrollBar()->maximum();
        };
        int first = 0, second = 0;
        settled(lines(0, half), &first);
        settled(lines(half, half), &second);
        if (QTest::currentTestFailed())
            return;

        open(lines(0, 2 * half), 300, 200);
        VEXA_TRY_VERIFY(view()->rowsCounted());
        QScrollBar* bar = view()->verticalScrollBar();
        view()->setCursorPosition(2 * half - 9, 0, false); // the view near the end
        const int wide = bar->maximum();
        e->resize(e->width() - 50, e->height());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(view()->width(), 250);
        // Not counted in one go: the scroll bar holds what was counted so far.
        QVERIFY(!view()->rowsCounted());
        const int provisional = bar->maximum();
        QVERIFY(screencheck::mismatch(e).isEmpty());
        VEXA_TRY_VERIFY(view()->rowsCounted());
        // The bar's maximum is the rows less ceil(H / 2 / lh) less one: the
        // two halves' maxima add up to the whole's less that once more.
        const int k = (100 + lh() - 1) / lh();
        QCOMPARE(bar->maximum(), first + second + k - 1);
        QVERIFY(bar->maximum() > provisional && bar->maximum() > wide);
        QCOMPARE(view()->visibleLine(view()->firstVisibleKey())->line > 2 * half - 30, true);
        QVERIFY(screencheck::mismatch(e).isEmpty());

        // A restyle (the highlighting meets a new font) changes every line
        // without a new layout key: recounted in slices too, to the same.
        const int counted = bar->maximum();
        doc()->updateFontData();
        QVERIFY(!view()->rowsCounted());
        QVERIFY(screencheck::mismatch(e).isEmpty());
        VEXA_TRY_VERIFY(view()->rowsCounted());
        QCOMPARE(bar->maximum(), counted);
        m->setLineWrap(false);
    }

    // The rows of a big text are counted again a chunk of lines at a time,
    // within the budget of the scheduler's turn: on a clock that moves a
    // quarter of the budget at each reading, a turn counts a few chunks at
    // most (512 lines each), and the turns that follow count the rest. (The
    // recount made to count every line in one turn passed every other test;
    // at once it held the window for tens of milliseconds.)
    void recountKeepsToItsBudget()
    {
        m->setLineWrap(true);
        // Every line takes two rows or more at either width.
        const QString line = QStringLiteral("word ").repeated(400 / (5 * adv()) + 2);
        QStringList lines;
        for (int i = 0; i < 30000; ++i)
            lines << line;
        open(lines.join(QLatin1Char('\n')), 400, 200);
        VEXA_TRY_VERIFY(view()->rowsCounted());
        e->resize(e->width() - 100, e->height());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QVERIFY(!view()->rowsCounted());
        // The scroll bar takes each slice's counts: its range grows by a
        // row or more for each line counted.
        QScrollBar* bar = view()->verticalScrollBar();
        const qint64 tick = SliceScheduler::gui().turnBudgetNs() / 4;
        const std::vector<qint64> shares =
            sliceturns::headway([bar] { return qint64(bar->maximum()); },
                                [this] { return view()->rowsCounted(); }, tick);
        QVERIFY(view()->rowsCounted());
        const qint64 rowsPerLine = 1 + (line.size() * adv()) / 300;
        QVERIFY(!shares.empty());
        const qint64 most = *std::max_element(shares.cbegin(), shares.cend());
        QVERIFY2(most <= sliceturns::stepsInATurn(tick) * 512 * rowsPerLine,
                 qPrintable(QStringLiteral("%1 rows counted in one slice, %2 slices")
                                .arg(most)
                                .arg(shares.size())));
        m->setLineWrap(false);
    }

    // One line of 5 MB with wrap on can be browsed: the vertical bar counts
    // its rows, dragging the thumb shows the row under it, Page Down pages
    // through the line's rows, typing works there, and the screen equals a
    // fresh render after every step.
    // A line of hundreds of thousands of the units sequences are made of
    // (or of one long right-to-left stretch): opening, End, a click, a key
    // and their repaints look at a bounded number of neighbours of each
    // unit (quadratic, this would not end), and the screen holds.
    void hostileSequenceLineBrowsable_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("wrap");
        QTest::newRow("regional indicators") << QStringLiteral("\U0001F1E6") << false;
        QTest::newRow("regional indicators, wrapped") << QStringLiteral("\U0001F1E6") << true;
        QTest::newRow("joiners") << QStringLiteral("\u200D") << false;
        QTest::newRow("pictures joined") << QStringLiteral("\U0001F468\u200D") << false;
        QTest::newRow("Hebrew letters") << QStringLiteral("\u05D0") << false;
        QTest::newRow("Hebrew letters, wrapped") << QStringLiteral("\u05D0") << true;
    }

    void hostileSequenceLineBrowsable()
    {
        QFETCH(QString, unit);
        QFETCH(bool, wrap);
        m->setLineWrap(wrap);
        const auto unwrap = qScopeGuard([this] { m->setLineWrap(false); });
        const QString line = QStringLiteral("a") + unit.repeated(100000) + QStringLiteral("z");
        const int len = int(line.size());
        open(line + QStringLiteral("\n"), 600, 200);
        auto screenHolds = [&](const char* step) {
            const QString problem = screencheck::mismatch(e);
            QVERIFY2(problem.isEmpty(), qPrintable(QString("%1: %2").arg(step, problem)));
            const QString layout = layoutcheck::rows(view());
            QVERIFY2(layout.isEmpty(), qPrintable(QString("%1: %2").arg(step, layout)));
        };
        screenHolds("open");
        EditorCursor* c = view()->cursor();
        QTest::keyClick(view(), Qt::Key_End, wrap ? Qt::ControlModifier : Qt::NoModifier);
        QCOMPARE(c->pos(), QPoint(len, 0));
        screenHolds("End");
        // A click on the caret's row, half way to the caret, puts it on a
        // column drawn there.
        const QPoint at = view()->docPosToScreen(c->pos());
        const int y = at.y() - view()->contentsY() + lh() / 2;
        const int half = (at.x() - view()->contentsX() + 2) / 2;
        QTest::mouseClick(view(), Qt::LeftButton, Qt::NoModifier, QPoint(half, y));
        const int x = view()->docPosToScreen(c->pos()).x() - view()->contentsX();
        QVERIFY2(
            qAbs(x + 2 - half) <= 2 * adv(),
            qPrintable(QStringLiteral("a click at %1 puts the caret at %2").arg(half).arg(x + 2)));
        screenHolds("click");
        QTest::keyClick(view(), Qt::Key_End, wrap ? Qt::ControlModifier : Qt::NoModifier);
        QTest::keyClicks(view(), QStringLiteral("x"));
        QVERIFY(doc()->lineOf(0)->text().endsWith(QStringLiteral("zx")));
        screenHolds("a key at the end");
    }

    void fiveMegabyteLineBrowsable()
    {
        m->setLineWrap(true);
        QString line;
        line.reserve(5 * 1024 * 1024 + 64);
        for (int i = 0; line.size() < 5 * 1024 * 1024; ++i)
            line += QStringLiteral("w%1 x(y); ").arg(i);
        const int len = int(line.size());
        open(line, 600, 300);
        QScrollBar* bar = view()->verticalScrollBar();
        auto screenHolds = [&](const char* step) {
            const QString problem = screencheck::mismatch(e);
            QVERIFY2(problem.isEmpty(), qPrintable(QString("%1: %2").arg(step, problem)));
            const QString layout = layoutcheck::rows(view());
            QVERIFY2(layout.isEmpty(), qPrintable(QString("%1: %2").arg(step, layout)));
        };
        auto topStart = [this] { return view()->visibleLine(view()->firstVisibleKey())->startPos; };
        const int perRow = (600 - 8) / adv();
        // The range counts the line's rows; the thumb is at the top.
        QVERIFY(bar->isEnabled());
        QVERIFY2(bar->maximum() > len / perRow / 2, qPrintable(QString::number(bar->maximum())));
        QVERIFY(bar->maximum() < len / perRow * 2);
        QCOMPARE(bar->value(), 0);
        screenHolds("open");

        // Dragging the thumb to the middle shows the middle of the line.
        bar->setSliderDown(true);
        bar->setSliderPosition(bar->maximum() / 2);
        bar->setSliderDown(false);
        QVERIFY2(qAbs(topStart() - len / 2) < len / 20,
                 qPrintable(QString("top row starts at %1 of %2").arg(topStart()).arg(len)));
        QCOMPARE(view()->visibleLine(view()->firstVisibleKey())->line, 0);
        screenHolds("drag to the middle");
        const int middleValue = bar->value();
        QVERIFY(middleValue > 0);

        // Page Down from the start moves the caret through the line's rows,
        // and the bar follows.
        QTest::keyClick(view(), Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(bar->value(), 0);
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(view(), Qt::Key_PageDown);
            screenHolds("PageDown");
            QVERIFY(layoutcheck::caretInView(view(), 0, e->column()).isEmpty());
        }
        const int paged = e->column();
        QCOMPARE(e->line(), 0);
        QVERIFY2(paged >= 3 * (300 / lh() - 1) * perRow / 2,
                 qPrintable(QString("three pages reach column %1").arg(paged)));
        QVERIFY(bar->value() > 0);
        QTest::keyClick(view(), Qt::Key_PageUp);
        QVERIFY(e->column() < paged);
        QTest::keyClick(view(), Qt::Key_PageDown);
        QCOMPARE(e->column(), paged);

        // Typing there works and stays in view.
        QTest::keyClicks(view(), QStringLiteral("TYPED"));
        QCOMPARE(doc()->lineOf(0)->mid(paged, 5), QStringLiteral("TYPED"));
        QVERIFY(layoutcheck::caretInView(view(), 0, e->column()).isEmpty());
        screenHolds("typing");
        // The end of the line is one key away, and the bar stands at its end.
        QTest::keyClick(view(), Qt::Key_End, Qt::ControlModifier);
        QVERIFY(layoutcheck::caretInView(view(), 0, len + 5).isEmpty());
        QVERIFY(bar->value() > bar->maximum() - 300 / lh());
        screenHolds("Ctrl+End");
        delete e;
        e = nullptr;
        m->setLineWrap(false);
    }

    // A wrapped line of many thousand rows, with and without tabs and in
    // both wrap modes: End, typing at the end, Undo, Ctrl+Home and a jump to
    // the middle each leave the caret on a row on screen, the rows well
    // formed, and every row as long as the rule makes it: with line wrap as
    // many characters as fit, with word wrap up to its last blank.
    void longWrappedLineKeepsItsRows_data()
    {
        QTest::addColumn<bool>("tabs");
        QTest::addColumn<int>("mode");
        QTest::newRow("words, line wrap") << false << int(TextDocument::wrapLine);
        QTest::newRow("words and tabs, line wrap") << true << int(TextDocument::wrapLine);
        QTest::newRow("words and tabs, word wrap") << true << int(TextDocument::wrapWord);
    }

    void longWrappedLineKeepsItsRows()
    {
        QFETCH(bool, tabs);
        QFETCH(int, mode);
        m->setLineWrap(true);
        QString line;
        for (int i = 0; line.size() < 600000; ++i)
            line += (tabs && i % 7 == 3) ? QStringLiteral("w%1\tx(y); ").arg(i)
                                         : QStringLiteral("w%1 x(y); ").arg(i);
        const int len = int(line.size());
        open(QString(), 600, 300);
        doc()->setWrapMode(TextDocument::wrapMode(mode));
        doc()->loadText(line);
        QScrollBar* bar = view()->verticalScrollBar();
        const int room = view()->width() - 8;
        auto holds = [&](const QString& step) {
            const QString layout = layoutcheck::rows(view());
            QVERIFY2(layout.isEmpty(), qPrintable(step + QStringLiteral(": ") + layout));
            const QString caret = layoutcheck::caretInView(view(), 0, e->column());
            QVERIFY2(caret.isEmpty(), qPrintable(step + QStringLiteral(": ") + caret));
            const QString text = doc()->lineOf(0)->text();
            for (int i = 0; i < view()->visibleRowCount(); ++i) {
                const VisibleLine r = *view()->visibleLine(view()->firstVisibleKey() + i);
                if (r.endPos >= text.size())
                    continue;
                const bool full = layoutcheck::paintedX(view(), r, r.endPos) <= room &&
                                  layoutcheck::paintedX(view(), r, r.endPos + 1) > room;
                const bool atBlank = mode == TextDocument::wrapWord && text.at(r.endPos).isSpace();
                QVERIFY2(full || atBlank, qPrintable(QStringLiteral("%1: row %2 %3 could hold more")
                                                         .arg(step)
                                                         .arg(i)
                                                         .arg(layoutcheck::rowText(r))));
            }
        };

        QTest::keyClick(view(), Qt::Key_End);
        QCOMPARE(e->column(), len);
        holds(QStringLiteral("End"));
        QVERIFY(bar->value() > bar->maximum() - 300 / lh());

        QTest::keyClicks(view(), QStringLiteral("z"));
        QCOMPARE(doc()->textLength(0), len + 1);
        QCOMPARE(e->column(), len + 1);
        holds(QStringLiteral("typing at the end"));

        doc()->undoStack()->undo();
        QCOMPARE(doc()->lineOf(0)->text(), line);
        QCOMPARE(e->column(), len);
        holds(QStringLiteral("Undo"));

        QTest::keyClick(view(), Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(e->column(), 0);
        QCOMPARE(bar->value(), 0);
        holds(QStringLiteral("Ctrl+Home"));

        view()->setCursorPosition(0, len / 2, false);
        holds(QStringLiteral("the middle"));
        const int middle = bar->value();
        QVERIFY2(middle > bar->maximum() / 4 && middle < bar->maximum() * 3 / 4,
                 qPrintable(QStringLiteral("bar at %1 of %2").arg(middle).arg(bar->maximum())));

        QTest::keyClick(view(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(e->column(), len);
        holds(QStringLiteral("Ctrl+End"));
        delete e;
        e = nullptr;
        m->setLineWrap(false);
    }

    // A wrapped line taller than the view: the caret is always brought into
    // view, the wheel scrolls by rows; without wrap, End shows the caret
    // inside the right edge.
    void tallWrappedLineScrollsByRows()
    {
        m->setLineWrap(true);
        QString line;
        for (int i = 0; line.size() < 300000; ++i)
            line += QStringLiteral("w%1 ").arg(i);
        open(line + QStringLiteral("\nlast"), 400, 200);
        QVERIFY(doc()->getWrap());
        const QRect inside = view()->rect();
        auto topColumn = [this] {
            return view()->visibleLine(view()->firstVisibleKey())->startPos;
        };

        QTest::keyClick(view(), Qt::Key_End);
        QCOMPARE(view()->cursor()->pos(), QPoint(int(line.size()), 0));
        QVERIFY2(inside.contains(view()->caretRect()),
                 "the caret at the line's end is out of view");
        QVERIFY(topColumn() > 0);
        QTest::keyClicks(view(), QStringLiteral("Z"));
        QVERIFY(doc()->lineOf(0)->text().endsWith(QLatin1Char('Z')));
        QVERIFY(inside.contains(view()->caretRect()));

        QTest::keyClick(view(), Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(topColumn(), 0);
        const QPointF centre(inside.center());
        QWheelEvent down(centre, view()->mapToGlobal(centre), QPoint(), QPoint(0, -120),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view(), &down);
        // Still the first line on top, some rows of it above the view.
        QCOMPARE(view()->visibleLine(view()->firstVisibleKey())->line, 0);
        QVERIFY(topColumn() > 0);
        QWheelEvent up(centre, view()->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view(), &up);
        QCOMPARE(topColumn(), 0);

        // A caret moved into the rows above the view brings them back.
        for (int i = 0; i < 3; ++i)
            QApplication::sendEvent(view(), &down);
        QVERIFY(topColumn() > 0);
        view()->setCursorPosition(0, 1, false);
        QVERIFY(inside.contains(view()->caretRect()));
        QCOMPARE(topColumn(), 0);

        m->setLineWrap(false);
        open(QStringLiteral("short\n") + QString(500, QLatin1Char('x')), 400, 200);
        QTest::keyClick(view(), Qt::Key_Down);
        QTest::keyClick(view(), Qt::Key_End);
        QVERIFY2(inside.contains(view()->caretRect()), "End leaves the caret clipped");
        m->setLineWrap(true);
    }
};

QTEST_MAIN(TestTextView)
#include "tst_textview.moc"
