#ifndef VEXA_TESTS_WIDECHARCASES_H
#define VEXA_TESTS_WIDECHARCASES_H

// Expressions in the editor's dialect with characters beyond U+FFFF, which
// UTF-16 text holds as two units and every part of an expression takes as
// one character: literals, classes, ranges, repeats, negated classes, the
// dot, the word class, case folding, beside characters of the first plane.
// The find, the replace-all and the search in files each match them over
// one line and must find the same matches.

#include <QList>
#include <QString>
#include <QTest>

namespace widechar
{

struct Case {
    const char* name;
    QString pattern;
    bool caseSensitive;
    QString line;
    QList<int> hits; // each match: its position and length, in UTF-16 units
};

inline QList<Case> cases()
{
    // U+1F600..U+1F601 and U+1F642 are faces, U+1F680 a rocket (past the
    // range U+1F600..U+1F64F), U+1D400..U+1D401 mathematical bold capitals
    // (letters without case), U+10400 and U+10428 a capital and small
    // letter of the Deseret alphabet.
    // clang-format off
    return {
        {"literal", QStringLiteral("\U0001F600"), true, QStringLiteral("a\U0001F600b\U0001F600"), {1, 2, 4, 2}},
        {"literal among letters", QStringLiteral("b\U0001F600c"), true, QStringLiteral("ab\U0001F600c b\U0001F600"), {1, 4}},
        {"escaped", QStringLiteral("\\\U0001F600"), true, QStringLiteral("x\U0001F600"), {1, 2}},
        {"class", QStringLiteral("[\U0001F600x]"), true, QStringLiteral("x\U0001F600y\U0001F600"), {0, 1, 1, 2, 4, 2}},
        {"class repeated", QStringLiteral("[\U0001F600\U0001F601]+"), true, QStringLiteral("a\U0001F600\U0001F601b"), {1, 4}},
        {"range", QStringLiteral("[\U0001F600-\U0001F64F]+"), true, QStringLiteral("\U0001F600\U0001F642\U0001F680"), {0, 4}},
        {"repeat", QStringLiteral("\U0001F600+"), true, QStringLiteral("\U0001F600\U0001F600\U0001F600x\U0001F600"), {0, 6, 7, 2}},
        {"counted repeat", QStringLiteral("\U0001F600{2}"), true, QStringLiteral("\U0001F600\U0001F600\U0001F600"), {0, 4}},
        {"optional", QStringLiteral("a\U0001F600?b"), true, QStringLiteral("ab a\U0001F600b"), {0, 2, 3, 4}},
        {"negated class", QStringLiteral("[^\U0001F600]+"), true, QStringLiteral("\U0001F600ab\U0001F600\U0001F642"), {2, 2, 6, 2}},
        {"dot", QStringLiteral("a.b"), true, QStringLiteral("a\U0001F600b"), {0, 4}},
        {"in a group", QStringLiteral("(\U0001F600|x)y"), true, QStringLiteral("\U0001F600y xy"), {0, 3, 4, 2}},
        {"mathematical letters are word characters", QStringLiteral("\\w+"), true, QStringLiteral("\U0001D400\U0001D401 c"), {0, 4, 5, 1}},
        {"mathematical letter", QStringLiteral("\U0001D400"), false, QStringLiteral("A\U0001D400a"), {1, 2}},
        {"case folded", QStringLiteral("\U00010400+"), false, QStringLiteral("\U00010428\U00010400"), {0, 4}},
        {"case kept", QStringLiteral("\U00010400"), true, QStringLiteral("\U00010428\U00010400"), {2, 2}},
        // The faces share their first unit: a class of units would take it.
        {"other character of the plane", QStringLiteral("[\U0001F600x]"), true, QStringLiteral("\U0001F601"), {}},
    };
    // clang-format on
}

// The rows of a data-driven test, one per case: its index in cases() in
// the column "row".
inline void addRows()
{
    QTest::addColumn<int>("row");
    const QList<Case> all = cases();
    for (int i = 0; i < all.size(); ++i)
        QTest::newRow(all.at(i).name) << i;
}

// `line` with each of `hits` replaced by `with`.
inline QString replaced(const QString& line, const QList<int>& hits, const QString& with)
{
    QString out;
    qsizetype copied = 0;
    for (int i = 0; i + 1 < hits.size(); i += 2) {
        out += line.mid(copied, hits.at(i) - copied) + with;
        copied = hits.at(i) + hits.at(i + 1);
    }
    return out + line.mid(copied);
}

} // namespace widechar

#endif
