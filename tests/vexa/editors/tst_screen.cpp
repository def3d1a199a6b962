// What the user sees of the real main window with real editors: after every
// step of a seeded random walk (caret keys, selections, mouse, wheel, typing,
// Return and Backspace, folding, wrap, font changes, the editor and
// highlighting options dialogs, resizes over long wrapped lines) the window
// on screen must equal a fresh render of it. The view repaints only the rows
// a change touched, so this is what keeps it honest. A failure names the seed and the steps, and
// leaves the two pictures in the working folder.
//
// The same executable runs offscreen and on a virtual X server.

#include "../shellfixture.h"
#include "editorstest.h"
#include "screencheck.h"

#include "factwait.h"
#include "vexa/editors/hloptions.h"
#include "vexa/editors/xqeditor/xqeditor.h"
#include "vexa/editors/xqeditor/xqeditorsettingsdialog.h"
#include "vexa/widgets/colorcombo.h"

#include "xqwidgets/xqeditor/highlight.h"
#include "xqwidgets/xqeditor/textdoc.h"
#include "xqwidgets/xqeditor/texteditor.h"
#include "xqwidgets/xqeditor/textfolding.h"
#include "xqwidgets/xqeditor/textline.h"
#include "xqwidgets/xqeditor/textmanager.h"
#include "xqwidgets/xqeditor/textview.h"

#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QWheelEvent>

using namespace vexa;
using namespace editorstest;

namespace
{

// Writes five sample files into a temporary folder, opens each one as an editor in the shell, and
// then runs one random walk of 120 steps for each seed row through step(). The shell is compared
// with a fresh render by screencheck::mismatch before the first step and after each step. step()
// draws every choice from one QRandomGenerator seeded per row, so a seed replays the same walk.
// Cases that open a modal dialog go through onModal, which reaches the dialog while its own event
// loop runs. The C++ sample repeats one block forty times, giving nested braces, block and tail
// comments, strings, hex numbers and tabs.
QByteArray cppText()
{
    QByteArray s = "// A C++ file with folds, strings and comments\n#include <vector>\n\n";
    for (int i = 0; i < 40; ++i) {
        s += "namespace n" + QByteArray::number(i) + "\n{\n";
        s += "/* block comment " + QByteArray::number(i) + "\n   over two lines */\n";
        s += "int f" + QByteArray::number(i) + "(int a, const char* s)\n{\n";
        s += "\tif (a > " + QByteArray::number(i) + ") {\n";
        s += "\t\treturn a * 0x" + QByteArray::number(i, 16) + " + s[0]; // tail comment\n";
        s += "\t}\n    std::vector<int> v{1, 2, 3};\n    return \"text\"[0];\n}\n}\n\n";
    }
    return s;
}

// Forty classes, each holding comments, a raw-string regex and a try/except, so the Python
// definition has indented blocks and several token kinds to colour.
QByteArray pythonText()
{
    QByteArray s = "\"\"\"A Python module.\"\"\"\nimport re\n\n";
    for (int i = 0; i < 40; ++i) {
        s += "class C" + QByteArray::number(i) + "(object):\n";
        s += "    def method(self, end=None):\n";
        s += "        # a comment with words\n";
        s += "        pattern = re.compile(r'\\d+', re.VERBOSE)\n";
        s += "        try:\n            return self.end + " + QByteArray::number(i) +
             "\n        except ImportError:\n            return 'string'\n\n";
    }
    return s;
}

// A declaration, a comment and sixty items that use both quote styles and an entity, all inside
// one root element.
QByteArray xmlText()
{
    QByteArray s = "<?xml version=\"1.0\"?>\n<!-- a comment -->\n<root>\n";
    for (int i = 0; i < 60; ++i)
        s += "  <item id=\"" + QByteArray::number(i) + "\" name='n'>text &amp; more</item>\n";
    s += "</root>\n";
    return s;
}

// The middle line is 3000 chunks of "wordN (x) ", which comes to 37,890 characters, so wrap splits
// it into many rows.
QByteArray longLineText()
{
    QByteArray s = "before\n";
    for (int i = 0; i < 3000; ++i)
        s += "word" + QByteArray::number(i) + " (x) ";
    s += "\nafter\n";
    return s;
}

// Lines of 5,000 to 10,000 characters between short ones.
QByteArray longLinesText()
{
    QByteArray s;
    for (int i = 0; i < 6; ++i) {
        s += "short line " + QByteArray::number(i) + "\n";
        QByteArray line = "\t";
        // The loop stops once the line reaches 5000 + 1000*i characters, so a line can run past
        // that by up to one chunk. Every ninth word, word 0 included, is followed by a tab, which
        // puts tab stops inside the wrapped rows.
        for (int w = 0; line.size() < 5000 + 1000 * i; ++w)
            line += "item" + QByteArray::number(w) + (w % 9 ? " " : "\t");
        s += line + "\n";
    }
    return s;
}

// Runs `act` on the modal dialog of type D that `open` shows, once it is up.
template <typename D>
void onModal(const std::function<void()>& open, const std::function<void(D*)>& act)
{
    // done and poll are locals captured by reference. The first poll is queued before open()
    // because open() blocks inside the dialog's own event loop, and the zero timer fires inside
    // that loop.
    bool done = false;
    std::function<void()> poll;
    poll = [&] {
        if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
            act(d);
            done = true;
            return;
        }
        // Queued again until a D is the active modal widget, because the dialog may not be up on
        // the first pass.
        QTimer::singleShot(0, poll);
    };
    QTimer::singleShot(0, poll);
    // open() returns only once the dialog closes, so act has to close it. Both callers do this by
    // clicking OK.
    open();
    // Fails the test if act never ran.
    QVERIFY(done);
}

} // namespace

class TestScreen : public QObject
{
    Q_OBJECT
private:
    // A QPointer becomes null if the shell is destroyed elsewhere, so the delete in
    // cleanupTestCase is harmless then.
    QPointer<Shell> shell;
    // Owned here and holds the sample files. It is deleted in cleanupTestCase.
    QTemporaryDir* dir = nullptr;

    // Returns null when the current editor is not an XQEditor.
    xqwidgets::TextView* view()
    {
        auto* e = qobject_cast<XQEditor*>(Editors::self()->current());
        return e ? e->textEditor()->view() : nullptr;
    }

    // One random step; returns what it did, for the report.
    QString step(QRandomGenerator& rng)
    {
        xqwidgets::TextView* v = view();
        // Drawn on every step, even by cases that ignore it, so the number of draws each step
        // takes depends only on the case chosen.
        const bool shift = rng.bounded(2) == 1;
        const Qt::KeyboardModifiers mods = shift ? Qt::ShiftModifier : Qt::NoModifier;
        const QString sh = shift ? QStringLiteral("Shift+") : QString();
        auto randomPoint = [&] {
            // qMax(1, ...) keeps the bound positive for a view of zero width or height.
            return QPoint(rng.bounded(qMax(1, v->width())), rng.bounded(qMax(1, v->height())));
        };
        // Twenty values. 15 has no case of its own and goes to default.
        switch (rng.bounded(20)) {
        case 0:
        case 1: {
            static const Qt::Key keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
            static const char* names[] = {"Left", "Right", "Up", "Down"};
            const int k = rng.bounded(4);
            // One to four presses of the same arrow key.
            const int n = 1 + rng.bounded(4);
            for (int i = 0; i < n; ++i)
                QTest::keyClick(v, keys[k], mods);
            return QStringLiteral("%1%2 x%3").arg(sh, QLatin1String(names[k])).arg(n);
        }
        case 2: {
            const bool up = rng.bounded(2) == 1;
            QTest::keyClick(v, up ? Qt::Key_PageUp : Qt::Key_PageDown, mods);
            return sh + (up ? QStringLiteral("PageUp") : QStringLiteral("PageDown"));
        }
        case 3: {
            static const Qt::Key keys[] = {Qt::Key_Home, Qt::Key_End};
            const int k = rng.bounded(2);
            const bool ctrl = rng.bounded(2) == 1;
            QTest::keyClick(v, keys[k], mods | (ctrl ? Qt::ControlModifier : Qt::NoModifier));
            return sh + (ctrl ? QStringLiteral("Ctrl+") : QString()) +
                   (k ? QStringLiteral("End") : QStringLiteral("Home"));
        }
        case 4: {
            const QPoint p = randomPoint();
            QTest::mouseClick(v, Qt::LeftButton, Qt::NoModifier, p);
            return QStringLiteral("click %1,%2").arg(p.x()).arg(p.y());
        }
        case 5: {
            const QPoint a = randomPoint();
            const QPoint b = randomPoint();
            QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, a);
            for (int i = 1; i <= 4; ++i) {
                // Four moves at the quarter points. For a=(0,0) and b=(100,40) they land at
                // (25,10), (50,20), (75,30) and (100,40).
                const QPoint p = a + (b - a) * i / 4;
                // A move carries NoButton as the changing button and LeftButton as the held one,
                // as in a real drag. sendEvent delivers it before returning.
                QMouseEvent move(QEvent::MouseMove, p, v->mapToGlobal(p), Qt::NoButton,
                                 Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(v, &move);
            }
            QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, b);
            return QStringLiteral("drag %1,%2 to %3,%4")
                .arg(a.x())
                .arg(a.y())
                .arg(b.x())
                .arg(b.y());
        }
        case 6: {
            // One to three wheel notches either way: ±120, ±240 or ±360.
            const int delta = (rng.bounded(2) ? 120 : -120) * (1 + rng.bounded(3));
            const QPointF p(v->width() / 2, v->height() / 2);
            QWheelEvent wheel(p, v->mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(v, &wheel);
            return QStringLiteral("wheel %1").arg(delta);
        }
        case 7:
        case 8: {
            // The strings, the comment opener and the open brace change the highlighting state of
            // the rest of the line.
            static const char* words[] = {"x", "abc ", "// note", "\"s\"", "if (a) {"};
            const char* w = words[rng.bounded(5)];
            QTest::keyClicks(v, QLatin1String(w));
            return QStringLiteral("type '%1'").arg(QLatin1String(w));
        }
        case 9:
            QTest::keyClick(v, Qt::Key_Return);
            return QStringLiteral("Return");
        case 10:
            QTest::keyClick(v, Qt::Key_Backspace);
            return QStringLiteral("Backspace");
        case 11: {
            // Fold or unfold the fold that starts nearest below a random line.
            xqwidgets::TextDocument* doc = v->document();
            // from lies in 0..lastLine. The search runs downward from there and toggles the first
            // visible fold start it finds.
            const int from = rng.bounded(doc->lastLine() + 1);
            for (int l = from; l <= doc->lastLine(); ++l) {
                if (doc->lineOf(l)->isFoldingStart && doc->lineOf(l)->isFoldVisible) {
                    v->editor()->folding()->toggleFold(l);
                    return QStringLiteral("toggle fold at %1").arg(l);
                }
            }
            // None: fold a few lines there, as the folding margin does.
            if (from + 3 <= doc->lastLine() && doc->lineOf(from)->isFoldVisible &&
                v->editor()->folding()->createFold(from, from + 3))
                return QStringLiteral("fold %1..%2").arg(from).arg(from + 3);
            return QStringLiteral("no fold below %1").arg(from);
        }
        case 12: {
            // Flips the current wrap setting, so two such steps in a row restore it.
            const bool wrap = !Editors::self()->getWrap();
            Editors::self()->setWrap(wrap);
            return QStringLiteral("wrap %1").arg(wrap ? "on" : "off");
        }
        case 13: {
            static const int sizes[] = {9, 10, 12, 14};
            QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            f.setPointSize(sizes[rng.bounded(4)]);
            XQEditor::manager()->setFont(f);
            return QStringLiteral("font %1 pt").arg(f.pointSize());
        }
        case 14:
            // Later steps act on whichever view is now current.
            Editors::self()->nextEditor();
            return QStringLiteral("next tab");
        case 16: {
            // A Backspace at a line's start joins it to the line above.
            QTest::keyClick(v, Qt::Key_Home);
            QTest::keyClick(v, Qt::Key_Home);
            QTest::keyClick(v, Qt::Key_Backspace);
            return QStringLiteral("Home Home Backspace");
        }
        case 17: {
            // The editor options dialog, OK with another font size.
            static const int sizes[] = {9, 10, 12, 14};
            const int size = sizes[rng.bounded(4)];
            auto* editor = qobject_cast<XQEditor*>(Editors::self()->current());
            // The size goes in through the dialog's font preview label, and OK then closes the
            // dialog so that configure() returns.
            onModal<XQEditorSettingsDialog>([editor] { editor->configure(); },
                                            [size](XQEditorSettingsDialog* d) {
                                                QFont f = d->fontViewLabel->font();
                                                f.setPointSize(size);
                                                d->fontViewLabel->setFont(f);
                                                d->buttonOk->click();
                                            });
            return QStringLiteral("options: font %1 pt, OK").arg(size);
        }
        case 18: {
            // The highlighting options dialog, OK with another colour for an
            // item of the current file's definition.
            static const char* colours[] = {"#c00000", "#0000c0", "#008000", "#800080"};
            const QString colour = QLatin1String(colours[rng.bounded(4)]);
            // Drawn before the dialog opens, so the number of draws does not depend on what the
            // dialog lists. A pick of 7 in a list of 5 items selects row 2.
            const int pick = int(rng.bounded(8u));
            // Empty when the view has no highlighting. findItems then finds nothing, and the list
            // keeps its current entry.
            const QString name = v->highlight() ? v->highlight()->name() : QString();
            auto* editor = qobject_cast<XQEditor*>(Editors::self()->current());
            QString item;
            onModal<HLOptions>([editor] { editor->configureHighlighting(); },
                               [&](HLOptions* d) {
                                   const auto found = d->listHl->findItems(name, Qt::MatchExactly);
                                   if (!found.isEmpty())
                                       d->listHl->setCurrentItem(found.first());
                                   if (d->listItems->count() > 0) {
                                       d->listItems->setCurrentRow(pick % d->listItems->count());
                                       item = d->listItems->currentItem()->text();
                                       d->color->setColor(QColor(colour));
                                       d->itemChanged();
                                   }
                                   d->buttonOk->click();
                               });
            return QStringLiteral("highlighting: %1 %2 in %3, OK").arg(item, colour, name);
        }
        case 19: {
            // A resize while the view stands inside a long wrapped line.
            Editors::self()->open(QDir(dir->path()).filePath(QStringLiteral("longlines.txt")));
            // The view of longlines.txt, now current, which the walk's edits may have changed.
            xqwidgets::TextView* lv = view();
            // The walk edits this file too: the longest of some lines.
            xqwidgets::TextDocument* doc = lv->document();
            // A random line, then the longest of it and the eleven lines after it. Starting on a
            // short line therefore usually lands on the long line below it.
            int line = int(rng.bounded(quint32(doc->lastLine() + 1)));
            for (int l = line, k = 0; k < 12 && l <= doc->lastLine(); ++l, ++k) {
                if (doc->textLength(l) > doc->textLength(line))
                    line = l;
            }
            // A column from 0 to the line's length, end of line included.
            lv->setCursorPosition(line, int(rng.bounded(quint32(doc->textLength(line) + 1))),
                                  false);
            // Two of the sizes are smaller than the starting 900x700, so wrapped rows flow again
            // in both directions. The new size stays for the steps that follow.
            static const QSize sizes[] = {{900, 700}, {654, 415}, {779, 349}, {1100, 600}};
            const QSize size = sizes[rng.bounded(4)];
            shell->resize(size);
            return QStringLiteral("long line %1, resize to %2x%3")
                .arg(line)
                .arg(size.width())
                .arg(size.height());
        }
        default: {
            const bool up = rng.bounded(2) == 1;
            // Two Shift presses grow or shrink the selection by two lines. Value 15 ends up here
            // as well.
            QTest::keyClick(v, up ? Qt::Key_Up : Qt::Key_Down, Qt::ShiftModifier);
            QTest::keyClick(v, up ? Qt::Key_Up : Qt::Key_Down, Qt::ShiftModifier);
            return up ? QStringLiteral("Shift+Up x2") : QStringLiteral("Shift+Down x2");
        }
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A caret that does not blink is drawn the same in both pictures.
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        // The shell starts from cleared application settings, so the font, wrap and colours begin
        // the same on every run.
        shellfixture::useAppSettings();
        shellfixture::clearSettings();
        dir = new QTemporaryDir;
        QVERIFY(dir->isValid());
        shell = startShell();
        shell->resize(900, 700);
        const QList<QPair<QString, QByteArray>> files = {{"walk.cpp", cppText()},
                                                         {"walk.py", pythonText()},
                                                         {"walk.xml", xmlText()},
                                                         {"long.txt", longLineText()},
                                                         {"longlines.txt", longLinesText()}};
        // Every file must open. The walk switches between these editors with next tab.
        for (const auto& [name, bytes] : files) {
            const QString path = QDir(dir->path()).filePath(name);
            writeFile(path, bytes);
            QVERIFY(Editors::self()->open(path));
        }
        // The window is made active so key clicks reach the view and it can take focus.
        QApplication::setActiveWindow(shell);
        shell->activateWindow();
        QVERIFY(view());
        view()->setFocus();
        VEXA_TRY_VERIFY(view()->hasFocus());
    }

    void cleanupTestCase()
    {
        delete shell.data();
        delete dir;
    }

    void randomWalk_data()
    {
        QTest::addColumn<quint32>("seed");
        // VEXA_SCREEN_SEED replaces the four rows with a single one. toUInt gives 0 for text that
        // is not a number, so a bad value runs seed 0.
        const QByteArray fixed = qgetenv("VEXA_SCREEN_SEED");
        if (!fixed.isEmpty()) {
            QTest::newRow(fixed.constData()) << fixed.toUInt();
            return;
        }
        for (quint32 seed : {1u, 17u, 2024u, 777u})
            QTest::newRow(qPrintable(QString::number(seed))) << seed;
    }

    void randomWalk()
    {
        QFETCH(quint32, seed);
        QRandomGenerator rng(seed);
        QStringList steps;
        // i runs from 0 to 120. Pass 0 only checks the starting screen, giving 120 steps and 121
        // checks.
        for (int i = 0; i <= 120; ++i) {
            if (i > 0)
                steps.append(step(rng));
            // Empty when the shell matches a fresh render, otherwise a description of the
            // difference.
            const QString m = screencheck::mismatch(shell);
            if (!m.isEmpty()) {
                // The pictures are saved before QFAIL, because QFAIL returns from the test.
                screencheck::savePictures(shell, QStringLiteral("screen-seed%1").arg(seed));
                // i is the step after which the screens differed, and steps lists every step up to
                // and including it.
                QFAIL(qPrintable(QStringLiteral("seed %1 (replay with VEXA_SCREEN_SEED=%1), "
                                                "after step %2: %3\nsteps: %4")
                                     .arg(seed)
                                     .arg(i)
                                     .arg(m, steps.join(QStringLiteral("; ")))));
            }
        }
    }
};

QTEST_MAIN(TestScreen)
#include "tst_screen.moc"
