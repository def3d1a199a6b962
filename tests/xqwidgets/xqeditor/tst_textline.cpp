// The line of text: its edits in place, the tab and attribute notes that
// follow them, and its marks.

#include "xqwidgets/slotpool.h"
#include "xqwidgets/xqeditor/charcells.h"
#include "xqwidgets/xqeditor/textblocks.h"
#include "xqwidgets/xqeditor/textline.h"
#include "xqwidgets/xqeditor/textline_p.h"
#include "xqwidgets/xqeditor/textlinewrite.h"

#include "largepagecheck.h"

#include <QColor>
#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_ASAN 1
#endif
#endif

using namespace xqwidgets;

namespace
{

const char* const kReadDeletedLine = "XQWIDGETS_TEST_READ_DELETED_LINE";

// Run in a child process: reads the first byte of a deleted line while
// another line keeps the pool's block alive, so only the pool itself can
// tell that the slot is free.
int readDeletedLine()
{
    auto* keep = new TextLine(QStringLiteral("keep"));
    auto* gone = new TextLine(QStringLiteral("gone"));
    delete gone;
    // The fault staged on purpose, which the compiler rightly warns about.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
    const int first = reinterpret_cast<const volatile char*>(gone)[0];
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    delete keep;
    return first == 0x7f ? 3 : 0;
}

// A line's writes under QString's names, so that one edit runs on a line
// and on a plain string.
struct LineWriter {
    TextLine& line;
    void insert(qsizetype i, const QString& s) { TextLineWrite::unowned(line).insert(i, s); }
    void replace(qsizetype i, qsizetype n, const QString& s)
    {
        TextLineWrite::unowned(line).replace(uint(i), uint(n), s);
    }
    void append(const QString& s) { TextLineWrite::unowned(line).append(s); }
    void remove(qsizetype i, qsizetype n) { TextLineWrite::unowned(line).remove(i, n); }
    void truncate(qsizetype n) { TextLineWrite::unowned(line).truncate(n); }
};

// A line's text is written only through the document (TextLineWrite): none
// of QString's writers may be reached on a line, since a write that skips
// the document leaves its revision and context pass behind. Each check is
// true when the expression compiles.
#define LINE_ACCEPTS(name, expression)                                                             \
    template <typename T, typename = void> struct name : std::false_type {                         \
    };                                                                                             \
    template <typename T> struct name<T, std::void_t<decltype(expression)>> : std::true_type {     \
    }
LINE_ACCEPTS(AddAssign, std::declval<T&>() += QString());
LINE_ACCEPTS(Assign, std::declval<T&>() = QLatin1String("x"));
LINE_ACCEPTS(Append, std::declval<T&>().append(QString()));
LINE_ACCEPTS(Insert, std::declval<T&>().insert(0, QString()));
LINE_ACCEPTS(Remove, std::declval<T&>().remove(0, 1));
LINE_ACCEPTS(Replace, std::declval<T&>().replace(0, 1, QString()));
LINE_ACCEPTS(Truncate, std::declval<T&>().truncate(0));
LINE_ACCEPTS(Set, std::declval<T&>().set(QString()));
LINE_ACCEPTS(RemoveSpaces, std::declval<T&>().removeSpaces());
LINE_ACCEPTS(Resize, std::declval<T&>().resize(0));
LINE_ACCEPTS(Clear, std::declval<T&>().clear());
LINE_ACCEPTS(Fill, std::declval<T&>().fill(QChar()));
LINE_ACCEPTS(Chop, std::declval<T&>().chop(1));
LINE_ACCEPTS(Prepend, std::declval<T&>().prepend(QString()));
LINE_ACCEPTS(WriteAt, std::declval<T&>()[0] = QChar());
LINE_ACCEPTS(WriteData, *std::declval<T&>().data() = QChar());
LINE_ACCEPTS(WriteBegin, *std::declval<T&>().begin() = QChar());
LINE_ACCEPTS(Size, std::declval<T&>().size());
LINE_ACCEPTS(Mid, std::declval<T&>().mid(0, 1));
#undef LINE_ACCEPTS
// Each check accepts the expression on a plain QString, so a check that
// could never pass shows here.
static_assert(AddAssign<QString>::value && Assign<QString>::value && Append<QString>::value &&
              Insert<QString>::value && Remove<QString>::value && Replace<QString>::value &&
              Truncate<QString>::value && Resize<QString>::value && Clear<QString>::value &&
              Fill<QString>::value && Chop<QString>::value && Prepend<QString>::value &&
              WriteAt<QString>::value && WriteData<QString>::value && WriteBegin<QString>::value);
static_assert(!std::is_convertible_v<TextLine&, QString&> && !AddAssign<TextLine>::value &&
                  !Assign<TextLine>::value && !Append<TextLine>::value &&
                  !Insert<TextLine>::value && !Remove<TextLine>::value &&
                  !Replace<TextLine>::value && !Truncate<TextLine>::value &&
                  !Set<TextLine>::value && !RemoveSpaces<TextLine>::value &&
                  !Resize<TextLine>::value && !Clear<TextLine>::value && !Fill<TextLine>::value &&
                  !Chop<TextLine>::value && !Prepend<TextLine>::value &&
                  !WriteAt<TextLine>::value && !WriteData<TextLine>::value &&
                  !WriteBegin<TextLine>::value,
              "a line's text is written through the document only");
// Reading stays as it was.
static_assert(Size<TextLine>::value && Mid<TextLine>::value);

} // namespace

class TestTextLine : public QObject
{
    Q_OBJECT

private slots:
    void oddCellsFoundAnywhere();
    void sequenceCells_data();
    void sequenceCells();
    void hostileSequencesMeasuredInLinearTime_data();
    void hostileSequencesMeasuredInLinearTime();
    void simpleFollowsEdits_data();
    void simpleFollowsEdits();
    void textLineBasics();
    void textLineEditsInPlace();
    void textLineTabsFollowEdits();
    void longLineKnowsItsTabsWhenMade_data();
    void longLineKnowsItsTabsWhenMade();
    void longLineTabStopsFollowSequencesAcrossPieces_data();
    void longLineTabStopsFollowSequencesAcrossPieces();
    void textLineEditedFrom();
    void textLineAttributesAreUnsigned();
    void textLineCompactAttributes_data();
    void textLineCompactAttributes();
    void attributesNeverOutliveText_data();
    void attributesNeverOutliveText();
    void textLineMarks();
    void deletedLineIsPoisoned();
    void linePoolHoldsWhatItsLinesNeed_data();
    void linePoolHoldsWhatItsLinesNeed();
    void textTakesAByteWhereItCan_data();
    void textTakesAByteWhereItCan();
    void blocksGoWithTheirLastLine();
    void snapshotsTellChangedLines();
    void deepFoldLevels();
    void heldTextsKeepWhatTheyHeld();
    void heldTextsJoinStops_data();
    void heldTextsJoinStops();
    void heldTextsRoomOnSmallPages();
};

void TestTextLine::textLineBasics()
{
    TextLine empty;
    QCOMPARE(empty.firstChar(), -1);
    QVERIFY(!TextLineWrite::unowned(empty).removeSpaces());
    QCOMPARE(empty.attribute(0), 0);

    struct Case {
        QString text;
        QString trimmed;
        bool removed;
        int firstChar;
    };
    const Case cases[] = {
        {"abc \t ", "abc", true, 0},
        {"   ", "", true, -1},
        {"  x", "  x", false, 2},
        {"\tif x:", "\tif x:", false, 1},
    };
    for (const Case& c : cases) {
        TextLine l(c.text);
        QCOMPARE(l.firstChar(), c.firstChar);
        QCOMPARE(TextLineWrite::unowned(l).removeSpaces(), c.removed);
        QCOMPARE(l.text(), c.trimmed);
    }

    TextLine l("hello");
    TextLineWrite::unowned(l).replace(1, 3, "ipp");
    QCOMPARE(l.text(), QString("hippo"));
    TextLineWrite::unowned(l).set("ab");
    QCOMPARE(l.text(), QString("ab"));
}

// Edits work on the line's storage in place where it has room. The text a
// line was made from (which it shares until its first edit) never changes,
// a line given itself as the text to insert gets its old text, and typing
// on a long line after its first edit takes no new storage.
void TestTextLine::textLineEditsInPlace()
{
    enum Op { Insert, Replace, Append, Remove, Truncate };
    struct Case {
        const char* name;
        Op op;
        int index;
        int len;
        QString with; // "@" stands for the line itself
    };
    const Case cases[] = {
        {"insert at start", Insert, 0, 0, "xy"},
        {"insert inside", Insert, 30, 0, "xy"},
        {"insert at end", Insert, 1000, 0, "xy"},
        {"insert past end pads", Insert, 1005, 0, "xy"},
        {"insert itself", Insert, 2, 0, "@"},
        {"replace shorter", Replace, 1, 30, "z"},
        {"replace longer", Replace, 1, 2, "wxyz"},
        {"replace to end with more", Replace, 995, 10, "0123456789"},
        {"replace with itself", Replace, 3, 1, "@"},
        {"append", Append, 0, 0, "tail"},
        {"append itself", Append, 0, 0, "@"},
        {"remove", Remove, 20, 20, ""},
        {"truncate", Truncate, 40, 0, ""},
    };
    const QString original = QStringLiteral("abcdefghij").repeated(100);
    for (const Case& c : cases) {
        // A line sharing its text, and one with storage of its own and no
        // room to spare.
        for (bool sharing : {true, false}) {
            QString shared = original;
            TextLine line(sharing ? shared : QString(original.constData(), original.size()));
            // The same edit on the line and on a plain string.
            auto edit = [&c](auto& target, const QString& with) {
                switch (c.op) {
                case Insert:
                    target.insert(c.index, with);
                    break;
                case Replace:
                    target.replace(c.index, c.len, with);
                    break;
                case Append:
                    target.append(with);
                    break;
                case Remove:
                    target.remove(c.index, c.len);
                    break;
                case Truncate:
                    target.truncate(c.index);
                    break;
                }
            };
            const bool self = c.with == QLatin1String("@");
            QString model = original;
            edit(model, self ? original : c.with);
            LineWriter writer{line};
            edit(writer, self ? line.text() : c.with);
            QVERIFY2(line.text() == model, c.name);
            QVERIFY2(shared == original, c.name);
        }
    }

    // A long line: after the first key, keys at the start and further on
    // are made in the storage the first one left.
    const QString text(100000, QLatin1Char('a'));
    TextLine line(text);
    TextLineWrite::unowned(line).insert(0, QStringLiteral("x"));
    const QChar* storage = line.wideData();
    for (int i = 1; i < 50; ++i)
        TextLineWrite::unowned(line).insert(i % 3 == 0 ? 0 : i, QStringLiteral("y"));
    QCOMPARE(line.wideData(), storage);
    QCOMPARE(line.size(), text.size() + 50);
    QCOMPARE(line.text().count(QLatin1Char('a')), text.size());
    QCOMPARE(text, QString(100000, QLatin1Char('a')));

    // A line of megabytes moves the shorter side of each edit: keys near
    // its start leave the rest where it is, and every kind of edit on
    // either side gives the text a plain string gets.
    QString model(1200000, QLatin1Char('m'));
    for (int i = 0; i < model.size(); i += 1000)
        model[i] = QLatin1Char('0' + (i / 1000) % 10);
    TextLine big(QString(model.constData(), model.size()));
    LineWriter bigWriter{big};
    bigWriter.insert(0, QStringLiteral("x")); // gets room before the text
    model.insert(0, QStringLiteral("x"));
    const QChar* bigEnd = big.wideData() + big.size();
    struct Edit {
        int index;
        int removed;
        const char* with;
    };
    const Edit edits[] = {
        {0, 0, "a"},   {1, 0, "bc"},   {5, 3, ""},      {2, 1, "wxyz"}, {0, 4, "q"},
        {999, 0, "k"}, {7, 2000, "r"}, {400000, 1, ""}, {3, 0, "end"},
    };
    for (const Edit& e : edits) {
        const QString with = QString::fromLatin1(e.with);
        bigWriter.replace(e.index, e.removed, with);
        model.replace(e.index, e.removed, with);
        QCOMPARE(big.size(), model.size());
        QVERIFY2(big.text() == model, e.with);
        QCOMPARE(big.wideData() + big.size(), bigEnd);
    }
    // Past the middle the start stays and the rest moves.
    const QChar* bigStart = big.wideData();
    bigWriter.insert(big.size() - 10, QStringLiteral("tail"));
    model.insert(model.size() - 10, QStringLiteral("tail"));
    QCOMPARE(big.wideData(), bigStart);
    QVERIFY(big.text() == model);
}

// What a line knows of its tabs follows every kind of edit: each answer of
// tabIn equals a search of the text, after random edits that add and take
// away tabs (the last one too).
// A reader's stamp learns the first column the edits since touched, and
// nothing is taken as unchanged that may not be.
void TestTextLine::textLineEditedFrom()
{
    TextLine line(QStringLiteral("abcdefghij"));
    TextLine other(QStringLiteral("abcdefghij"));
    const quint64 stamp = line.editStamp();
    QCOMPARE(line.editedFrom(stamp), qsizetype(-1));
    QCOMPARE(line.editStamp(), stamp);
    TextLineWrite::unowned(line).insert(8, QStringLiteral("x"));
    TextLineWrite::unowned(line).remove(5, 2);
    TextLineWrite::unowned(line).append(QStringLiteral("yz"));
    QCOMPARE(line.editedFrom(stamp), qsizetype(5));
    const quint64 later = line.editStamp();
    QVERIFY(later != stamp);
    QCOMPARE(line.editedFrom(later), qsizetype(-1));
    TextLineWrite::unowned(line).truncate(9);
    QCOMPARE(line.editedFrom(later), qsizetype(9));
    QCOMPARE(line.editedFrom(stamp), qsizetype(5));
    TextLineWrite::unowned(line).insert(20, QStringLiteral("p")); // pads from the old end
    QCOMPARE(line.editedFrom(later), qsizetype(9));
    const quint64 padded = line.editStamp();
    TextLineWrite::unowned(line).set(QStringLiteral("new"));
    QCOMPARE(line.editedFrom(padded), qsizetype(0));
    // A stamp of another line, or one from before many edits, is not known.
    const quint64 others = other.editStamp();
    QCOMPARE(line.editedFrom(others), qsizetype(0));
    const quint64 old = line.editStamp();
    for (int i = 0; i < 100; ++i)
        TextLineWrite::unowned(line).append(QStringLiteral("w"));
    QCOMPARE(line.editedFrom(old), qsizetype(0));
    // A line never asked for a stamp knows none.
    TextLine fresh(QStringLiteral("abc"));
    QCOMPARE(fresh.editedFrom(stamp), qsizetype(0));
}

void TestTextLine::textLineTabsFollowEdits()
{
    QRandomGenerator rng(20261210);
    const QString alphabet = QStringLiteral("ab \t");
    auto piece = [&] {
        QString s;
        for (int n = int(rng.bounded(4)); n > 0; --n)
            s += alphabet.at(int(rng.bounded(alphabet.size())));
        return s;
    };
    TextLine line(QStringLiteral("abc"));
    QString model = line.text();
    for (int step = 0; step < 2000; ++step) {
        const int at = int(rng.bounded(int(model.size()) + 1));
        const int len = int(rng.bounded(3));
        switch (rng.bounded(6)) {
        case 0: {
            const QString s = piece();
            TextLineWrite::unowned(line).insert(at, s);
            model.insert(at, s);
            break;
        }
        case 1: {
            const QString s = piece();
            TextLineWrite::unowned(line).replace(uint(at), uint(len), s);
            model.replace(at, len, s);
            break;
        }
        case 2:
            TextLineWrite::unowned(line).remove(at, len);
            model.remove(at, len);
            break;
        case 3:
            TextLineWrite::unowned(line).truncate(at);
            model.truncate(at);
            break;
        case 4: {
            const QString s = piece();
            TextLineWrite::unowned(line).append(s);
            model.append(s);
            break;
        }
        default:
            if (rng.bounded(20) == 0) {
                model = piece();
                TextLineWrite::unowned(line).set(model);
            }
            break;
        }
        QCOMPARE(line.text(), model);
        const int from = int(rng.bounded(int(model.size()) + 1));
        const int to = int(rng.bounded(int(model.size()) + 2));
        const qsizetype want =
            from < to
                ? QStringView(model).first(qMin<qsizetype>(to, model.size())).indexOf(u'\t', from)
                : -1;
        QCOMPARE(line.tabIn(from, to), want);
        QCOMPARE(line.tabIn(0, line.size()), model.indexOf(QLatin1Char('\t')));
    }
}

void TestTextLine::textLineAttributesAreUnsigned()
{
    TextLine l("abcde");
    l.setAttributes(3, 2, 100);
    QCOMPARE(l.attribute(1), 0);
    QCOMPARE(l.attribute(2), 3);
    QCOMPARE(l.attribute(4), 3);
    QCOMPARE(l.attribute(5), 0);
    // Ids up to 255 read back as stored, never negative.
    l.setAttributes(200, 0, 1);
    l.setAttributes(255, 1, 2);
    QCOMPARE(l.attribute(0), 200);
    QCOMPARE(l.attribute(1), 255);
    // A new text takes none of the old attributes.
    TextLineWrite::unowned(l).set("a");
    QCOMPARE(l.attribute(0), 0);
    QCOMPARE(l.attribute(2), 0);
    l.resetHighlight(7);
    QCOMPARE(l.attribute(0), 0);
    QCOMPARE(l.attribute(2), 0);
    QCOMPARE(l.highlightContext(), 7);
    QVERIFY(!l.isHighlighted());
    l.doneHighlight();
    QVERIFY(l.isHighlighted());
}

// Read run by run (as measuring does), a line gives the same attributes as
// read one by one, each run ending where the attribute changes.
static void compareRuns(const TextLine& l, int n)
{
    for (int i = 0; i < n + 2; ++i) {
        int j = i + 1;
        while (j < n && l.attribute(uint(j)) == l.attribute(uint(i)))
            ++j;
        uint end = 0;
        QCOMPARE(l.attributeRun(uint(i), &end), l.attribute(uint(i)));
        QCOMPARE(int(end), qMax(j, i + 1));
        // Looked for up to a limit: it may stop there, never past the run.
        QCOMPARE(l.attributeRun(uint(i), &end, uint(i + 2)), l.attribute(uint(i)));
        QVERIFY(int(end) >= qMin(qMax(j, i + 1), i + 2) && int(end) <= qMax(j, i + 1));
    }
}

// A finished line keeps its attributes in a compact form chosen by their
// shape; whatever the form, every character reads back what was written,
// one by one and run by run, characters past the written ones read 0, a
// line with marks keeps both, and writing again after the line was finished
// starts from what it held.
void TestTextLine::textLineCompactAttributes_data()
{
    QTest::addColumn<QList<int>>("ids");
    auto repeat = [](int id, int n) { return QList<int>(n, id); };
    QTest::newRow("one attribute") << repeat(5, 40);
    QTest::newRow("all plain") << repeat(0, 40);
    QTest::newRow("runs") << repeat(3, 4) + repeat(0, 1) + repeat(200, 7) + repeat(3, 30);
    QTest::newRow("run longer than 255") << repeat(9, 600) + repeat(1, 3) + repeat(9, 300);
    QList<int> every;
    for (int i = 0; i < 50; ++i)
        every << (i * 7) % 256;
    QTest::newRow("a new attribute at every character") << every;
    QTest::newRow("plain tail") << repeat(4, 10) + repeat(0, 30);
}

void TestTextLine::textLineCompactAttributes()
{
    QFETCH(QList<int>, ids);
    const int n = int(ids.size());
    for (bool marked : {false, true}) {
        TextLine l(QString(n, u'x'));
        if (marked)
            l.setMargin("bookmark", "1");
        l.resetHighlight(0);
        for (int i = 0; i < n; ++i)
            l.setAttributes(ids.at(i), uint(i), uint(i + 1));
        l.doneHighlight();
        for (int i = 0; i < n; ++i)
            QCOMPARE(l.attribute(uint(i)), ids.at(i));
        compareRuns(l, n);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(l.attribute(uint(n)), 0);
        QCOMPARE(l.attribute(uint(n + 1000)), 0);
        // Written over in part after it was finished.
        l.setAttributes(77, 1, 3);
        QCOMPARE(l.attribute(0), ids.at(0));
        QCOMPARE(l.attribute(1), 77);
        QCOMPARE(l.attribute(2), 77);
        QCOMPARE(l.attribute(uint(n - 1)), ids.at(n - 1));
        compareRuns(l, n);
        l.doneHighlight();
        QCOMPARE(l.attribute(2), 77);
        QCOMPARE(l.attribute(uint(n - 1)), ids.at(n - 1));
        compareRuns(l, n);
        if (marked) {
            l.delMargin("bookmark", "1");
            QCOMPARE(l.attribute(1), 77);
            QCOMPARE(l.attribute(uint(n - 1)), ids.at(n - 1));
        }
        l.resetHighlight(0);
        QCOMPARE(l.attribute(1), 0);
        QCOMPARE(l.attribute(uint(n - 1)), 0);
    }
}

// Attributes never outlive the characters they belong to: after an edit
// that shortens a line (an undo that takes back typed or replaced text, or
// puts back a line's earlier text), nothing is stored past its new end,
// whether a colouring pass stopped part way on it, or it was coloured whole
// and kept its attributes flat (long) or compact (short).
void TestTextLine::attributesNeverOutliveText_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("cut"); // a colouring pass stopped half way
    QTest::addColumn<QString>("edit");

    QTest::newRow("cut pass, earlier text put back") << 20000 << true << "set";
    QTest::newRow("cut pass, typed text taken back") << 20000 << true << "remove";
    QTest::newRow("cut pass, truncated") << 20000 << true << "truncate";
    QTest::newRow("long line, earlier text put back") << 6000 << false << "set";
    QTest::newRow("long line, typed text taken back") << 6000 << false << "remove";
    QTest::newRow("short line, replaced by less") << 100 << false << "replace";
    QTest::newRow("short line, truncated") << 100 << false << "truncate";
}

void TestTextLine::attributesNeverOutliveText()
{
    QFETCH(int, length);
    QFETCH(bool, cut);
    QFETCH(QString, edit);

    TextLine l(QString(length, u'x'));
    l.resetHighlight(0);
    if (cut) {
        // As a pass that ran out of time leaves the line: its states kept,
        // the attributes made so far written in place.
        TextLine::HighlightTrail* trail = l.highlightTrail(TextLine::ColouringPass, 1, true);
        trail->states.push_back(TextLine::HighlightState());
        l.setAttributes(5, 0, uint(length / 2));
        trail->cut = true;
    } else {
        l.setAttributes(5, 0, uint(length));
        l.doneHighlight();
    }
    const int keep = length / 4;
    if (edit == "set")
        TextLineWrite::unowned(l).set(QString(keep, u'y'));
    else if (edit == "remove")
        TextLineWrite::unowned(l).remove(keep, length - keep);
    else if (edit == "truncate")
        TextLineWrite::unowned(l).truncate(keep);
    else
        TextLineWrite::unowned(l).replace(uint(keep), uint(length - keep), QString());
    QCOMPARE(int(l.size()), keep);
    for (int i = keep; i < length + 2; ++i) {
        if (l.attribute(uint(i)) != 0)
            QFAIL(qPrintable(QStringLiteral("column %1 past the end has attribute %2")
                                 .arg(i)
                                 .arg(l.attribute(uint(i)))));
    }
    uint end = 0;
    l.attributeRun(uint(keep - 1), &end);
    QVERIFY(end <= uint(keep));
}

void TestTextLine::textLineMarks()
{
    TextLine l("x");
    QString cls, item;
    QVERIFY(!l.firstMargin(cls, item));
    l.setMargin("bookmark", "1");
    l.setMargin("bookmark", "1");
    l.setMargin("error", "e");
    l.delMargin("bookmark", "1");
    QCOMPARE(l.marginsForClass("bookmark"), QStringList({"1"}));
    QVERIFY(l.firstMargin(cls, item));
    QCOMPARE(cls, QString("bookmark"));
    l.delMargin("bookmark", "1");
    l.delMargin("error", "e");
    QVERIFY(!l.firstMargin(cls, item));
    l.delMargin("none", "x"); // nothing happens

    l.setLineColor(Qt::red);
    QCOMPARE(l.lineColor(), QColor(Qt::red));
    l.clearLineColor();
    QVERIFY(!l.lineColor().isValid());
    l.setMarked(5);
    QCOMPARE(l.marked(), 5);
}

// A line used after its deletion is reported by AddressSanitizer although
// its slot stays in the pool.
void TestTextLine::deletedLineIsPoisoned()
{
#ifndef TEST_ASAN
    QSKIP("only an AddressSanitizer build sees a read of a deleted line");
#endif
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kReadDeletedLine), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray report = child.readAllStandardError();
    QVERIFY2(child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0,
             "the deleted line was read without a report");
    QVERIFY2(report.contains("AddressSanitizer: use-after-poison"), report.constData());
}

void TestTextLine::linePoolHoldsWhatItsLinesNeed_data()
{
    QTest::addColumn<int>("lines");
    QTest::newRow("one") << 1;
    QTest::newRow("a small file") << 5000;
    QTest::newRow("1 MB of C++") << 30000;
    QTest::newRow("10 MB of C++") << 300000;
}

// The blocks the lines' pool takes grow with the number of lines: a 1 MB
// file's lines once took a block of 4 MiB on large pages, resident as soon
// as touched, which more than doubled what they needed.
void TestTextLine::linePoolHoldsWhatItsLinesNeed()
{
    QFETCH(int, lines);
    constexpr size_t slot = sizeof(TextLine);
    SlotPool<slot, alignof(TextLine)> pool;
    std::vector<void*> taken;
    for (int i = 0; i < lines; ++i) {
        taken.push_back(pool.allocate());
        std::memset(taken.back(), 0x5a, slot);
    }
    const size_t needed = size_t(lines) * slot;
    QVERIFY(pool.reservedBytes() >= needed);
    // Twice what they fill, or the first block, plus the rest of a large page.
    const size_t bound = qMax(2 * needed, size_t(4096) * slot) + kLargePageSize;
    QVERIFY2(
        pool.reservedBytes() <= bound,
        qPrintable(
            QStringLiteral("%1 bytes held for %2 needed").arg(pool.reservedBytes()).arg(needed)));
    for (void* p : taken)
        pool.release(p);
    QCOMPARE(pool.reservedBytes(), size_t(0));
}

void TestTextLine::textTakesAByteWhereItCan_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("narrow");
    const QString longest(TextLine::kNarrowMax, QLatin1Char('x'));
    QTest::newRow("ASCII") << QStringLiteral("int x = 1; // \t") << true;
    QTest::newRow("Latin-1") << QStringLiteral("caf\u00e9 \u00ff") << true;
    QTest::newRow("beyond Latin-1") << QStringLiteral("\u03a9 = 1") << false;
    QTest::newRow("surrogate pair") << QStringLiteral("a\U0001F600b") << false;
    QTest::newRow("lone half") << (QStringLiteral("a") + QChar(0xd800)) << false;
    QTest::newRow("NUL and controls") << QString::fromLatin1("a\0b\x1f", 4) << true;
    QTest::newRow("longest narrow") << longest << true;
    QTest::newRow("one more") << (longest + QLatin1Char('x')) << false;
}

// Every way a line gets its text (made alone, made with others in a block,
// set, edited) keeps exactly that text, a byte a character when it has none
// beyond U+00FF and is not long; every reader sees the same characters.
void TestTextLine::textTakesAByteWhereItCan()
{
    QFETCH(QString, text);
    QFETCH(bool, narrow);
    auto check = [&](const TextLine& l, const QString& want, bool form, const char* how) {
        QVERIFY2(l.text() == want, how);
        QVERIFY2(l.size() == want.size(), how);
        QVERIFY2(l.isNarrow() == form, how);
        const TextLine::Chars chars(l);
        QVERIFY2(chars.view() == want, how);
        QString appended = QStringLiteral(">");
        l.appendTo(appended);
        QVERIFY2(appended == QLatin1Char('>') + want, how);
        for (qsizetype i = 0; i < want.size(); i += qMax<qsizetype>(1, want.size() / 7))
            QVERIFY2(l.at(i) == want.at(i), how);
        QVERIFY2(l.mid(1, 2) == want.mid(1, 2), how);
    };
    const TextLine alone(text);
    check(alone, text, narrow, "alone");

    // Three lines made together, around an empty one.
    const QString all = text + QStringLiteral("\n\n") + text;
    std::vector<TextLine*> lines;
    TextLine::makeLines(all, TextLine::Split(), lines);
    QCOMPARE(lines.size(), size_t(3));
    check(*lines[0], text, narrow, "made together");
    check(*lines[1], QString(), false, "empty");
    check(*lines[2], text, narrow, "made together, after an empty one");

    // Edits: a character beyond Latin-1 widens a line, and taking it away
    // narrows it again, unless the line went long meanwhile: a long line
    // keeps its string (and its room to grow) until it is set anew.
    TextLineWrite::unowned(*lines[0]).insert(1, QStringLiteral("\u20ac"));
    QString model = text;
    model.insert(1, QStringLiteral("\u20ac"));
    check(*lines[0], model, false, "widened");
    TextLineWrite::unowned(*lines[0]).remove(1, 1);
    const bool wentLong = model.size() > TextLine::kNarrowMax;
    check(*lines[0], text, narrow && !wentLong, "narrowed");
    TextLineWrite::unowned(*lines[2]).set(QStringLiteral("ab"));
    check(*lines[2], QStringLiteral("ab"), true, "set");
    check(*lines[0], text, narrow && !wentLong, "untouched by its neighbour's edit");
    qDeleteAll(lines);
}

// Lines made together share one block, which goes with the last line that
// keeps its text there (edited lines move out of it), never before.
void TestTextLine::blocksGoWithTheirLastLine()
{
    const size_t before = TextBlocks::count();
    QString all;
    for (int i = 0; i < 100; ++i)
        all += QStringLiteral("line %1\n").arg(i);
    all.chop(1);
    std::vector<TextLine*> lines;
    TextLine::makeLines(all, TextLine::Split(), lines);
    QCOMPARE(lines.size(), size_t(100));
    QCOMPARE(TextBlocks::count(), before + 1);
    for (size_t i = 0; i < 50; ++i)
        TextLineWrite::unowned(*lines[i]).append(QStringLiteral("!"));
    for (size_t i = 50; i < 99; ++i)
        delete lines[i];
    QCOMPARE(TextBlocks::count(), before + 1);
    QCOMPARE(lines[99]->text(), QStringLiteral("line 99"));
    QCOMPARE(lines[0]->text(), QStringLiteral("line 0!"));
    delete lines[99];
    QCOMPARE(TextBlocks::count(), before);
    for (size_t i = 0; i < 50; ++i)
        delete lines[i];

    // Nothing to keep: no block.
    std::vector<TextLine*> empty;
    TextLine::makeLines(QStringLiteral("\n"), TextLine::Split(), empty);
    QCOMPARE(empty.size(), size_t(2));
    QCOMPARE(TextBlocks::count(), before);
    qDeleteAll(empty);
}

// A snapshot tells whether a line still holds the very text it was taken of:
// an edit, even one that brings back an equal text, is a change; the text
// it was taken of stays readable after the line changed or went.
void TestTextLine::snapshotsTellChangedLines()
{
    const QString longText(TextLine::kNarrowMax + 10, QLatin1Char('L'));
    for (const QString& text :
         {QStringLiteral("alpha"), QStringLiteral("\u03b1\u03b2"), longText}) {
        std::vector<TextLine*> lines;
        TextLine::makeLines(text, TextLine::Split(), lines);
        TextLine* line = lines.front();
        TextLine::Snapshot loaded(*line);
        QVERIFY(loaded.sameText(*line));
        QVERIFY(TextLine::Snapshot(*line).sameText(*line));

        TextLineWrite::unowned(*line).append(QStringLiteral("x"));
        QVERIFY(!loaded.sameText(*line));
        TextLine::Snapshot edited(*line);
        TextLineWrite::unowned(*line).truncate(text.size()); // equal to the loaded text again
        QVERIFY(!loaded.sameText(*line));
        QVERIFY(!edited.sameText(*line));
        TextLineWrite::unowned(*line).append(QStringLiteral("x")); // equal to `edited` again
        QVERIFY(!edited.sameText(*line));

        delete line;
        QCOMPARE(TextLine::Chars(loaded).view(), QStringView(text));
        QCOMPARE(loaded.toString(), text);
        QCOMPARE(edited.toString(), text + QLatin1Char('x'));
        TextLine::Snapshot moved = std::move(loaded);
        QCOMPARE(moved.toString(), text);
    }
}

// Fold levels past what a line keeps inline live in its record, which goes
// when the level comes back down.
void TestTextLine::deepFoldLevels()
{
    TextLine line(QStringLiteral("x"));
    for (int level : {0, 1, 254, 255, 256, 100000, 3, 0}) {
        line.setFoldingLevel(level);
        QCOMPARE(line.foldingLevel(), level);
        QCOMPARE(line.text(), QStringLiteral("x"));
    }
}

// Held texts give back the lines as they were when added, joined, after
// the lines changed or went: runs of lines that follow each other in a
// block, lines of their own, long ones, empty ones, wide ones.
void TestTextLine::heldTextsKeepWhatTheyHeld()
{
    const size_t blocks = TextBlocks::count();
    const QString longText(TextLine::kNarrowMax + 3, QLatin1Char('L'));
    const QString all =
        QStringLiteral("alpha\nbeta\n\n\u03b3\u03b4\ndelta\n") + longText + QStringLiteral("\nend");
    std::vector<TextLine*> lines;
    TextLine::makeLines(all, TextLine::Split(), lines);
    TextLineWrite::unowned(*lines[1]).append(QStringLiteral("!")); // beta! of its own
    const QString want = all.left(10) + QLatin1Char('!') + all.mid(10);
    auto held = std::make_unique<TextLine::HeldTexts>();
    held->reserve(lines.size());
    for (const TextLine* l : lines)
        held->add(*l);
    QCOMPARE(held->count(), lines.size());
    auto joined = [&] {
        QString out(held->joinedSize(), Qt::Uninitialized);
        held->join(out.data(), QLatin1Char('\n'));
        return out;
    };
    QCOMPARE(joined(), want);
    // Changed lines, and then none: the held texts stay.
    TextLineWrite::unowned(*lines[0]).set(QStringLiteral("changed"));
    TextLineWrite::unowned(*lines[1]).insert(0, QStringLiteral("x"));
    TextLineWrite::unowned(*lines[5]).append(QStringLiteral("more"));
    qDeleteAll(lines);
    QCOMPARE(joined(), want);
    QCOMPARE(TextBlocks::count(), blocks + 1); // the lines' block, held
    held.reset();
    QCOMPARE(TextBlocks::count(), blocks);
}

// A join on a worker that is asked to stop gives up, within a line as
// between lines; one not asked to copies everything, a long line a piece at
// a time. Each text is long enough to be looked at for a stop several times.
void TestTextLine::heldTextsJoinStops_data()
{
    QTest::addColumn<QString>("text");
    const qsizetype n = qsizetype(1) << 20;
    QTest::newRow("a long line") << QString(n, QLatin1Char('a'));
    QTest::newRow("a long wide line") << QString(n, QChar(0x3b3));
    QTest::newRow("short lines") << QStringLiteral("abc\n").repeated(n / 4);
    QTest::newRow("empty lines") << QString(n, QLatin1Char('\n'));
}

void TestTextLine::heldTextsJoinStops()
{
    QFETCH(QString, text);
    std::vector<TextLine*> lines;
    TextLine::makeLines(text, TextLine::Split(), lines);
    TextLine::HeldTexts held;
    for (const TextLine* l : lines)
        held.add(*l);
    qDeleteAll(lines);
    QString out(held.joinedSize(), Qt::Uninitialized);
    std::atomic<bool> stop{false};
    QVERIFY(held.join(out.data(), QLatin1Char('\n'), &stop));
    QCOMPARE(out, text);
    stop = true;
    QVERIFY(!held.join(out.data(), QLatin1Char('\n'), &stop));
}

// The room of a big text's hold is on small pages: the steps that fill it
// run in the GUI thread's slices, and a large page would be one fault of
// milliseconds in the step that met it (a step of 15.9 ms, 11.4 of them in
// the kernel, was seen holding a text of 24 MB).
void TestTextLine::heldTextsRoomOnSmallPages()
{
    if (!largepagecheck::available())
        QSKIP("no /proc/self/smaps to read the mappings from");
    const qint64 asked = largepagecheck::bytesAsked();
    const qint64 refused = largepagecheck::bytesRefused();
    TextLine::HeldTexts held;
    held.reserve(size_t(2) << 20); // 8 MiB of sizes
    QCOMPARE(largepagecheck::bytesAsked(), asked);
    // Kept off them, whole pages of it (the ends may share a page).
    QVERIFY2(largepagecheck::bytesRefused() - refused >= (qint64(8) << 20) - 2 * 4096,
             qPrintable(QString::number(largepagecheck::bytesRefused() - refused)));
}

// The scan for a unit of other than one cell takes eight units a compare:
// one such unit at every place of texts of lengths about a vector's and a
// chunk's, each side of the boundary (U+02FF takes one cell, U+0300 none),
// and units with the top bit set (a signed compare would miss them), is
// found, and the cells counted match the units' own.
// A long line made from a text (as a file is read) knows from the start
// whether it has a tab and characters of other than one cell: the first
// measure of a line without a tab looks at none of its characters, and
// what it knows stays right through the first edit, whatever the edit
// added or took away.
void TestTextLine::longLineKnowsItsTabsWhenMade_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("inserted");
    const QString plain(3 * TextLine::kNarrowMax, u'a');
    QString tabbed = plain;
    tabbed[tabbed.size() - 2] = u'\t';
    QString wide = plain;
    wide[7] = QChar(u'\u4E00');
    QTest::newRow("no tab, a letter typed") << plain << 0 << 0 << QStringLiteral("x");
    QTest::newRow("no tab, a tab typed") << plain << 5 << 0 << QStringLiteral("\t");
    QTest::newRow("a wide letter typed") << plain << 0 << 0 << QStringLiteral("\u4E00");
    QTest::newRow("a wide letter in it, a letter typed") << wide << 0 << 0 << QStringLiteral("x");
    QTest::newRow("a tab far on, a letter typed") << tabbed << 0 << 0 << QStringLiteral("x");
    QTest::newRow("its only tab taken away") << tabbed << int(tabbed.size() - 2) << 1 << QString();
}

void TestTextLine::longLineKnowsItsTabsWhenMade()
{
    QFETCH(QString, text);
    QFETCH(int, at);
    QFETCH(int, removed);
    QFETCH(QString, inserted);
    std::vector<TextLine*> lines;
    TextLine::makeLines(text + QStringLiteral("\nend"), TextLine::Split(), lines);
    const auto free = qScopeGuard([&] { qDeleteAll(lines); });
    TextLine& line = *lines[0];
    const quint64 before = tabSearchCharacters();
    QCOMPARE(line.tabIn(0, line.size()), text.indexOf(u'\t'));
    if (!text.contains(u'\t'))
        QCOMPARE(tabSearchCharacters() - before, quint64(0));
    QCOMPARE(line.cellsIn(0, line.size()), cellsIn(text, 0, text.size()));

    TextLineWrite::unowned(line).replace(uint(at), uint(removed), inserted);
    QString model = text;
    model.replace(at, removed, inserted);
    QCOMPARE(line.text(), model);
    QCOMPARE(line.tabIn(0, line.size()), model.indexOf(u'\t'));
    QCOMPARE(line.tabIn(at + 1, line.size()), model.indexOf(u'\t', at + 1));
    QCOMPARE(line.cellsIn(0, line.size()), cellsIn(model, 0, model.size()));
}

namespace
{

// A row's line (its data's `text`), made as a file's lines are, and the
// edit the row names (`inserted` for `removed` units at `at`): the line
// after edit(), and model(), the text it must then hold.
struct EditedRow {
    EditedRow()
    {
        QFETCH(QString, text);
        QFETCH(int, at);
        QFETCH(int, removed);
        QFETCH(QString, inserted);
        m_text = text;
        m_at = at;
        m_removed = removed;
        m_inserted = inserted;
        TextLine::makeLines(m_text, TextLine::Split(), m_made);
    }
    ~EditedRow() { qDeleteAll(m_made); }
    EditedRow(const EditedRow&) = delete;
    EditedRow& operator=(const EditedRow&) = delete;

    const QString& text() const { return m_text; }
    TextLine& line() { return *m_made[0]; }
    void edit() { TextLineWrite::unowned(line()).replace(uint(m_at), uint(m_removed), m_inserted); }
    QString model() const
    {
        QString m = m_text;
        m.replace(m_at, m_removed, m_inserted);
        return m;
    }

private:
    QString m_text;
    int m_at = 0;
    int m_removed = 0;
    QString m_inserted;
    std::vector<TextLine*> m_made;
};

// The display cell of column `col` of a long line (tab stops every 8), and
// the cells its characters take with a tab counting one, as its kept tab
// stops and a walk from the last one answer.
struct CellsAt {
    qint64 cells = 0;
    qsizetype units = 0;
    bool operator==(const CellsAt& o) const { return cells == o.cells && units == o.units; }
};

CellsAt cellsAt(TextLine& line, qsizetype col)
{
    constexpr int kTab = 8;
    CellsAt at;
    int tabs = 0;
    qsizetype pos = line.tabStopBlock(col, 0, kTab, &at.cells, &tabs, 1, &at.units);
    for (qsizetype t = line.tabIn(pos, col); t >= 0; t = line.tabIn(pos, col)) {
        at.cells += line.cellsIn(pos, t);
        at.cells += kTab - at.cells % kTab;
        at.units += line.cellsIn(pos, t + 1);
        pos = t + 1;
    }
    at.cells += line.cellsIn(pos, col);
    at.units += line.cellsIn(pos, col);
    return at;
}

char* toString(const CellsAt& at)
{
    return QTest::toString(QStringLiteral("cell %1, units %2").arg(at.cells).arg(at.units));
}

} // namespace

void TestTextLine::longLineTabStopsFollowSequencesAcrossPieces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("inserted");
    // Pieces of the kept tab stops start every kTabBlock columns at first.
    const int piece = int(kTabBlock);
    const QString a(u'a');
    const auto indicator = [](int k) {
        const char32_t c = char32_t(0x1F1E6 + k);
        return QString::fromUcs4(&c, 1);
    };
    const auto indicators = [&](int count) {
        QString run;
        for (int k = 0; k < count; ++k)
            run += indicator(k % 26);
        return run;
    };
    const QString tail = a.repeated(2 * piece) + QStringLiteral("\tx");
    QTest::newRow("second indicator of a flag typed at a piece's start")
        << a.repeated(piece - 2) + indicator(5) + tail << piece << 0 << indicator(17);
    // A run of 41 indicators, 20 before a piece's start and 21 after: one
    // typed or taken at its head pairs each of them the other way, the
    // second piece's start 40 units past the edit.
    const QString run = a.repeated(piece - 40) + indicators(41) + tail;
    QTest::newRow("indicator typed at the head of a run across pieces")
        << run << piece - 40 << 0 << indicator(3);
    QTest::newRow("indicator taken from the head of a run across pieces")
        << run << piece - 40 << 2 << QString();
    // A joiner and a picture typed after a picture and its marks, in the
    // piece after the one the picture ends.
    QTest::newRow("joiner typed after a picture's marks across pieces")
        << a.repeated(piece - 2) + QString::fromUcs4(U"\U0001F468") + QString(30, QChar(0x301)) +
               tail
        << piece + 30 << 0 << QString::fromUcs4(U"\u200D\U0001F469");
}

void TestTextLine::longLineTabStopsFollowSequencesAcrossPieces()
{
    // An edit can change the cells of units in the pieces around it (a
    // flag made, indicators paired the other way along a run): the kept
    // tab stops must answer as those of a line made from the edited text.
    EditedRow row;
    TextLine& line = row.line();
    // The tab stops kept before the edit, every piece measured.
    cellsAt(line, line.size());
    row.edit();
    const QString model = row.model();
    QCOMPARE(line.text(), model);
    TextLine fresh(model);
    for (const qsizetype col : {qsizetype(kTabBlock), qsizetype(kTabBlock) + 64,
                                2 * qsizetype(kTabBlock) + 1, model.size() - 1, model.size()}) {
        QCOMPARE(cellsAt(line, col), cellsAt(fresh, col));
    }
}

void TestTextLine::oddCellsFoundAnywhere()
{
    // Simple: Latin-1 and Cyrillic (one cell each, whatever their
    // neighbours); not: a mark, an ideograph, a full-width form, a BOM.
    const char16_t units[] = {u'\u02FF', u'\u0416', u'\u0300', u'\u4E00', u'\uFF01', u'\uFEFF'};
    for (const qsizetype length : {1, 7, 8, 9, 16, 255, 256, 257, 300}) {
        for (qsizetype at = 0; at < length; ++at) {
            for (const char16_t u : units) {
                QString text(length, QLatin1Char('a'));
                text[at] = QChar(u);
                const QString row = QStringLiteral("length %1, U+%2 at %3")
                                        .arg(length)
                                        .arg(int(u), 4, 16, QLatin1Char('0'))
                                        .arg(at);
                QVERIFY2(allSimple(text) == (u < kFirstOddCell || u == u'\u0416'), qPrintable(row));
                qsizetype cells = 0;
                for (qsizetype i = 0; i < length; ++i)
                    cells += unitCells(text, i);
                QVERIFY2(cellsIn(text, 0, length) == cells, qPrintable(row));
            }
        }
    }
}

// Each row: a text and the cells of each of its UTF-16 units, a digit a
// unit. A sequence the emoji font draws as one picture takes two cells, on
// its first unit; so does a character only that font has.
void TestTextLine::sequenceCells_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cells");
    // clang-format off
    QTest::newRow("a flag") << QStringLiteral("\U0001F1E9\U0001F1EA") << QStringLiteral("2000");
    QTest::newRow("three regional indicators: a flag and one alone")
        << QStringLiteral("\U0001F1E9\U0001F1EA\U0001F1EB") << QStringLiteral("200020");
    QTest::newRow("a skin tone on its picture") << QStringLiteral("\U0001F44D\U0001F3FD")
                                                << QStringLiteral("2000");
    QTest::newRow("a skin tone on a text picture (U+261D)")
        << QStringLiteral("\u261D\U0001F3FD") << QStringLiteral("200");
    QTest::newRow("a skin tone after a letter stands alone")
        << QStringLiteral("a\U0001F3FD") << QStringLiteral("120");
    QTest::newRow("a family joined") << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467")
                                     << QStringLiteral("20000000");
    QTest::newRow("a fifth joined picture stands alone")
        << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466\u200D\U0001F468")
        << QStringLiteral("20000000000020");
    QTest::newRow("a joined sequence of text pictures and forms (U+2764 U+FE0F U+200D U+1F525)")
        << QStringLiteral("\u2764\uFE0F\u200D\U0001F525") << QStringLiteral("20000");
    QTest::newRow("a joiner between letters joins nothing") << QStringLiteral("a\u200Db")
                                                            << QStringLiteral("101");
    QTest::newRow("emoji forms: U+2764, U+263A, U+00A9") << QStringLiteral("\u2764\uFE0F\u263A\uFE0F\u00A9\uFE0F")
                                                         << QStringLiteral("202020");
    QTest::newRow("the same without their forms") << QStringLiteral("\u2764\u263A\u00A9")
                                                  << QStringLiteral("111");
    QTest::newRow("a form after a letter") << QStringLiteral("x\uFE0F") << QStringLiteral("10");
    QTest::newRow("keycaps: emoji and text") << QStringLiteral("1\uFE0F\u20E3#\u20E3")
                                             << QStringLiteral("20010");
    QTest::newRow("pictures only the emoji font has (U+23F1, U+1F5A5, U+1F170)")
        << QStringLiteral("\u23F1\U0001F5A5\U0001F170") << QStringLiteral("22020");
    QTest::newRow("U+00A9 joined after a picture") << QStringLiteral("\U0001F600\u200D\u00A9")
                                                   << QStringLiteral("2000");
    // clang-format on
}

void TestTextLine::sequenceCells()
{
    QFETCH(QString, text);
    QFETCH(QString, cells);
    QCOMPARE(cells.size(), text.size());
    // Alone, and after text that puts the sequence across the chunks a
    // line is counted in, and within a long line.
    for (const qsizetype lead : {qsizetype(0), qsizetype(1), qsizetype(254), qsizetype(255),
                                 qsizetype(256), qsizetype(257), 3 * TextLine::kNarrowMax}) {
        const QString line = QString(lead, u'a') + text + QStringLiteral("z");
        qsizetype total = lead + 1;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const int want = cells.at(i).unicode() - u'0';
            QVERIFY2(unitCells(line, lead + i) == want,
                     qPrintable(QStringLiteral("lead %1, unit %2: %3 cells, not %4")
                                    .arg(lead)
                                    .arg(i)
                                    .arg(unitCells(line, lead + i))
                                    .arg(want)));
            total += want;
        }
        QCOMPARE(cellsIn(line, 0, line.size()), total);
        // Every split of the line measures the same, as a line kept in
        // blocks is measured.
        for (qsizetype at = lead; at <= line.size(); ++at)
            QCOMPARE(cellsIn(line, 0, at) + cellsIn(line, at, line.size()), total);
        std::vector<TextLine*> made;
        TextLine::makeLines(line, TextLine::Split(), made);
        const auto free = qScopeGuard([&] { qDeleteAll(made); });
        QCOMPARE(made[0]->cellsIn(0, made[0]->size()), total);
        if (total != line.size())
            QVERIFY(!made[0]->isSimple());
    }
}

// A line of a million of the units sequences are made of: measuring it,
// and finding the unit that reaches a cell, look at a bounded number of
// neighbours of each unit. Quadratic, this would not end.
void TestTextLine::hostileSequencesMeasuredInLinearTime_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("cellsEach");
    QTest::newRow("regional indicators") << QStringLiteral("\U0001F1E6") << 2;
    QTest::newRow("joiners") << QStringLiteral("\u200D") << 0;
    QTest::newRow("pictures joined") << QStringLiteral("\U0001F468\u200D") << 2;
    QTest::newRow("skin tones") << QStringLiteral("\U0001F3FD") << 2;
    QTest::newRow("emoji forms") << QStringLiteral("\uFE0F") << 0;
}

void TestTextLine::hostileSequencesMeasuredInLinearTime()
{
    QFETCH(QString, unit);
    QFETCH(int, cellsEach);
    const qsizetype n = 1000000;
    const QString text = QStringLiteral("x") + unit.repeated(n);
    std::vector<TextLine*> made;
    TextLine::makeLines(text, TextLine::Split(), made);
    const auto free = qScopeGuard([&] { qDeleteAll(made); });
    const TextLine& line = *made[0];
    // Pairs and joins stop after a bounded run: past the first few dozen
    // flags or four joined pictures, each stands alone.
    const qsizetype cells = line.cellsIn(0, line.size());
    const qsizetype far = 1 + qsizetype(cellsEach) * (n - 1000);
    QVERIFY2(cells >= far && cells <= 1 + qsizetype(cellsEach) * n,
             qPrintable(QStringLiteral("%1 cells").arg(cells)));
    qsizetype before = 0;
    const qsizetype end = line.cellReach(0, line.size(), cells + 1, &before);
    QCOMPARE(end, line.size());
    QCOMPARE(before, cells);
    // Unit by unit from the far end, as the caret's wanted column counts.
    qsizetype tail = 0;
    for (qsizetype i = line.size() - 1000; i < line.size(); ++i)
        tail += line.cellsIn(i, i + 1);
    QCOMPARE(tail, line.cellsIn(line.size() - 1000, line.size()));
}

// Whether a line is simple (every character one cell, none right to left)
// is learnt when it is made and kept through its edits.
void TestTextLine::simpleFollowsEdits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("inserted");
    const QString russian =
        QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440");
    QTest::newRow("Russian, Russian typed") << russian << 3 << 0 << QStringLiteral("\u0416");
    QTest::newRow("Russian, an ideograph typed") << russian << 3 << 0 << QStringLiteral("\u4E00");
    QTest::newRow("Russian, a mark typed") << russian << 3 << 0 << QStringLiteral("\u0301");
    QTest::newRow("Russian, an emoji form typed") << russian << 3 << 0 << QStringLiteral("\uFE0F");
    QTest::newRow("Russian, Hebrew typed") << russian << 3 << 0 << QStringLiteral("\u05E9");
    QTest::newRow("an ideograph taken away") << QStringLiteral("ab\u4E00cd") << 2 << 1 << QString();
    QTest::newRow("one of two ideographs taken away")
        << QStringLiteral("a\u4E00b\u4E01") << 1 << 1 << QString();
    QTest::newRow("Latin-1, Greek typed")
        << QStringLiteral("caf\u00E9") << 4 << 0 << QStringLiteral(" \u03B1\u03B2");
    QTest::newRow("Greek, replaced by an emoji")
        << QStringLiteral("\u03B1\u03B2\u03B3") << 1 << 1 << QStringLiteral("\U0001F600");
    const QString pictures = QStringLiteral("flag \U0001F1EF\U0001F1F5 thumb \U0001F44D\U0001F3FD "
                                            "heart \u2764\uFE0F");
    QTest::newRow("emoji sequences, Latin typed at the end")
        << pictures << int(pictures.size()) << 0 << QStringLiteral(" ok");
    QTest::newRow("emoji sequences, Latin typed at the start")
        << pictures << 0 << 0 << QStringLiteral("x");
    QTest::newRow("long Russian, an ideograph typed")
        << russian.repeated(1000) << 5 << 0 << QStringLiteral("\u4E00");
    QTest::newRow("long, its only ideograph taken away")
        << russian.repeated(1000) + QStringLiteral("\u4E00") << int(russian.size() * 1000) << 1
        << QString();
}

void TestTextLine::simpleFollowsEdits()
{
    EditedRow row;
    const QString& text = row.text();
    TextLine& line = row.line();
    QCOMPARE(line.isSimple(), allSimple(text));
    QCOMPARE(line.cellsIn(0, line.size()), cellsIn(text, 0, text.size()));
    row.edit();
    const QString model = row.model();
    QCOMPARE(line.text(), model);
    QCOMPARE(line.isSimple(), allSimple(model));
    QCOMPARE(line.cellsIn(0, line.size()), cellsIn(model, 0, model.size()));
    // A line set anew, and one made on its own, learn it too.
    TextLine alone(model);
    QCOMPARE(alone.isSimple(), allSimple(model));
    TextLineWrite::unowned(alone).replace(0, uint(model.size()), text);
    QCOMPARE(alone.isSimple(), allSimple(text));
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kReadDeletedLine))
        return readDeletedLine();
    QCoreApplication app(argc, argv);
    TestTextLine test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_textline.moc"
