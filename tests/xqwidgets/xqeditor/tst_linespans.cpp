// The spans of a long line's pieces against a trivial model: a vector of
// characters, each with its width or a tab, measured from the start at
// every look, under random edits, changes of widths and lookups.

#include "xqwidgets/xqeditor/linespans.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

using namespace xqwidgets;

namespace
{

// A character: its width, or -1 for a tab; `units` what it adds to the
// owner's count.
struct Char {
    int width = 1;
    int units = 0;
};

constexpr qint64 kStop = 8;

struct Model {
    std::vector<Char> chars;

    // Where column `col` falls, the tabs and units before it.
    LineSpans::Place at(qsizetype col) const
    {
        LineSpans::Place p;
        p.column = col;
        for (qsizetype i = 0; i < col; ++i) {
            const Char& c = chars[size_t(i)];
            if (c.width < 0) {
                p.x += kStop - p.x % kStop;
                ++p.tabs;
            } else {
                p.x += c.width;
            }
            p.units += c.units;
        }
        return p;
    }

    LineSpans::Span measure(qsizetype from, qsizetype to) const
    {
        LineSpans::Span s;
        s.cols = quint32(to - from);
        qint64 x = 0;
        for (qsizetype i = from; i < to; ++i) {
            const Char& c = chars[size_t(i)];
            s.units += c.units;
            if (c.width >= 0) {
                x += c.width;
                continue;
            }
            if (s.tabs++ == 0) {
                s.a = x;
                x = 0;
            } else {
                x += kStop - x % kStop;
            }
        }
        (s.tabs ? s.b : s.a) = x;
        return s;
    }
};

Char randomChar(QRandomGenerator& random)
{
    Char c;
    c.width = random.bounded(12) == 0 ? -1 : int(random.bounded(4));
    c.units = int(random.bounded(3)) - 1;
    return c;
}

bool samePlace(const LineSpans::Place& a, const LineSpans::Place& b)
{
    return a.column == b.column && a.x == b.x && a.tabs == b.tabs && a.units == b.units;
}

QByteArray describe(const LineSpans::Place& p)
{
    return QByteArray("column ") + QByteArray::number(p.column) + " x " + QByteArray::number(p.x) +
           " tabs " + QByteArray::number(p.tabs) + " units " + QByteArray::number(p.units);
}

} // namespace

class TestLineSpans : public QObject
{
    Q_OBJECT

private slots:
    void joinIsTheSpanOfBoth();
    void walkAgainstModel();
    void editCostsThePieceItTouched();
};

// Every way of cutting a run in two joins to the span of the whole run, and
// a span moves what follows it as the run does, from any start.
void TestLineSpans::joinIsTheSpanOfBoth()
{
    QRandomGenerator random(3);
    for (int round = 0; round < 300; ++round) {
        Model m;
        const int n = int(random.bounded(1, 40));
        for (int i = 0; i < n; ++i)
            m.chars.push_back(randomChar(random));
        const LineSpans::Span whole = m.measure(0, n);
        for (int cut = 0; cut <= n; ++cut) {
            const LineSpans::Span joined =
                LineSpans::join(m.measure(0, cut), m.measure(cut, n), kStop);
            QCOMPARE(joined.cols, whole.cols);
            QCOMPARE(joined.tabs, whole.tabs);
            QCOMPARE(joined.units, whole.units);
            for (qint64 x = 0; x < 3 * kStop; ++x)
                QCOMPARE(LineSpans::apply(joined, x, kStop), LineSpans::apply(whole, x, kStop));
        }
        QCOMPARE(LineSpans::apply(whole, 0, kStop), m.at(n).x);
    }
}

void TestLineSpans::walkAgainstModel()
{
    QRandomGenerator random(11);
    constexpr qsizetype kPiece = 16;
    Model m;
    LineSpans spans;
    const auto measure = [&](qsizetype from, qsizetype to) { return m.measure(from, to); };
    for (int step = 0; step < 4000; ++step) {
        const QByteArray at = "step " + QByteArray::number(step);
        const qsizetype n = qsizetype(m.chars.size());
        switch (step % 400 == 0 ? 0 : random.bounded(1, 7)) {
        case 0: { // a new text
            m.chars.clear();
            const int len = int(random.bounded(400));
            for (int i = 0; i < len; ++i)
                m.chars.push_back(randomChar(random));
            spans.reset(len, kPiece, kStop);
            break;
        }
        case 1:
        case 2: { // typing, sometimes a paste
            const qsizetype col = random.bounded(int(n + 1));
            const int count = random.bounded(8) == 0 ? int(random.bounded(1, 80)) : 1;
            std::vector<Char> added;
            for (int i = 0; i < count; ++i)
                added.push_back(randomChar(random));
            m.chars.insert(m.chars.begin() + col, added.begin(), added.end());
            spans.edit(col, 0, count);
            break;
        }
        case 3: { // a removal, sometimes a long one, with text in its place
            if (n == 0)
                break;
            const qsizetype col = random.bounded(int(n));
            const qsizetype removed = qMin<qsizetype>(
                n - col, random.bounded(6) == 0 ? random.bounded(1, 120) : random.bounded(1, 3));
            const int inserted = int(random.bounded(3));
            m.chars.erase(m.chars.begin() + col, m.chars.begin() + col + removed);
            for (int i = 0; i < inserted; ++i)
                m.chars.insert(m.chars.begin() + col, randomChar(random));
            spans.edit(col, removed, inserted);
            break;
        }
        case 4: { // widths changed (colours), without an edit
            if (n == 0)
                break;
            const qsizetype from = random.bounded(int(n));
            const qsizetype to = qMin<qsizetype>(n, from + random.bounded(1, 50));
            for (qsizetype i = from; i < to; ++i) {
                if (m.chars[size_t(i)].width >= 0)
                    m.chars[size_t(i)].width = int(random.bounded(4));
            }
            spans.touch(from, to);
            break;
        }
        default:
            break;
        }
        const qsizetype len = qsizetype(m.chars.size());
        QVERIFY2(spans.length() == len, at);
        // Lookups by column, with and without a limit.
        for (int k = 0; k < 3; ++k) {
            const qsizetype col = random.bounded(int(len + 1));
            const qsizetype limit = k == 0 ? -1 : random.bounded(int(len + 1));
            const qsizetype target = limit < 0 ? col : qMin(col, limit);
            const LineSpans::Place p = spans.atColumn(col, limit, measure);
            QVERIFY2(p.column <= target, at + " column " + QByteArray::number(col));
            QVERIFY2(target - p.column <= 2 * kPiece, at + " far from " + QByteArray::number(col));
            QVERIFY2(samePlace(p, m.at(p.column)), at + " got " + describe(p));
        }
        // Lookups by position.
        const qint64 end = m.at(len).x;
        for (int k = 0; k < 3; ++k) {
            const qint64 x = random.bounded(int(end + 10));
            const qsizetype limit = k == 0 ? -1 : random.bounded(int(len + 1));
            const LineSpans::Place p = spans.atX(x, limit, measure);
            QVERIFY2(samePlace(p, m.at(p.column)), at + " got " + describe(p));
            QVERIFY2(p.x <= x || p.column == 0, at + " past x " + QByteArray::number(x));
            QVERIFY2(limit < 0 || p.column <= limit, at + " past the limit");
            // No piece start lies between the answer and x (or the limit):
            // the column where x is reached is within two pieces of it.
            qsizetype reach = p.column;
            while (reach < len && m.at(reach + 1).x <= x && (limit < 0 || reach < limit))
                ++reach;
            QVERIFY2(reach - p.column <= 2 * kPiece, at + " far from x " + QByteArray::number(x));
        }
    }
}

// A key anywhere in a long line measures the pieces around it, not the rest
// of the line, however long it is; the line's end stays one walk away.
void TestLineSpans::editCostsThePieceItTouched()
{
    constexpr qsizetype kPiece = 1024;
    // Every character one wide: the end of the line is its length.
    const auto measure = [](qsizetype from, qsizetype to) {
        LineSpans::Span s;
        s.cols = quint32(to - from);
        s.a = to - from;
        return s;
    };
    for (const qsizetype length : {qsizetype(1) << 20, qsizetype(8) << 20}) {
        LineSpans spans;
        spans.reset(length, kPiece, kStop);
        spans.atColumn(length, -1, measure);
        qsizetype now = length;
        for (const qsizetype col : {qsizetype(0), length / 2, length - 1}) {
            for (int key = 0; key < 3 * int(kPiece); ++key) {
                spans.edit(col, 0, 1);
                ++now;
                const quint64 before = LineSpans::measuredColumns();
                const LineSpans::Place end = spans.atColumn(now, -1, measure);
                const quint64 measured = LineSpans::measuredColumns() - before;
                // The piece typed into (cut in two once it grew too long)
                // and its neighbours within the context of an edit.
                QVERIFY2(measured <= 5 * kPiece, qPrintable(QStringLiteral("%1 columns at %2 of %3")
                                                                .arg(measured)
                                                                .arg(col)
                                                                .arg(length)));
                QCOMPARE(end.x, qint64(end.column));
                QVERIFY(now - end.column <= 2 * kPiece);
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestLineSpans)
#include "tst_linespans.moc"
