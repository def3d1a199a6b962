// Uses of Qt's containers for the test of scripts/qt-container-check: each
// line the check must name ends in "// expect: <kind>"; it must name no
// other line, neither the uses that check their allocation nor the marked
// ones. And catches of std::bad_alloc: empty ones without a word, which it
// names, and those it lets pass.

#include <QCache>
#include <QHash>
#include <QItemSelection>
#include <QList>
#include <QPolygon>
#include <QPolygonF>
#include <QSet>
#include <QStringList>

#include <new>

namespace qtcontainersfixture
{

QStringList returned(const QString& s)
{
    return {s, s}; // expect: list-unchecked
}

int uses(QHash<int, int>& hash, QMultiHash<int, int>& multi, QSet<QString>& set, QStringList& list,
         const QString& s)
{
    // Inserts into a hash or a set, and lists made unchecked.
    hash.insert(1, 2);                                        // expect: hash-insert
    hash[3] = 4;                                              // expect: hash-insert
    hash.emplace(5, 6);                                       // expect: hash-insert
    multi.insert(1, 2);                                       // expect: hash-insert
    set << s;                                                 // expect: hash-insert
    set |= QSet<QString>();                                   // expect: hash-insert
    set.unite(set);                                           // expect: hash-insert
    const QSet<QString> fromList(list.cbegin(), list.cend()); // expect: hash-from-list
    const QList<int> keys = hash.keys();                      // expect: hash-keys
    QList<int> braced{1, 2};                                  // expect: list-unchecked
    list = {s, s};                                            // expect: list-unchecked
    QList<int> sized(3, 0);                                   // expect: list-unchecked
    braced.reserve(10);                                       // expect: list-unchecked
    const QStringList part = list.mid(1);                     // expect: list-unchecked

    // Uses that check their allocation, or make none.
    const QHash<int, int>& constHash = hash;
    const int found = constHash[1] + hash.value(2);
    QStringList one(s);
    list.append(s);
    list << s;
    list = {};
    QList<int> empty{};
    // qt-alloc-ok: a use marked on the line before is not named
    hash.insert(7, 8);
    set.insert(s); // qt-alloc-ok: nor one marked on its own line
    return found + int(keys.size() + braced.size() + sized.size() + part.size() + one.size() +
                       empty.size() + fromList.size());
}

// A class of ours that takes QList's constructors over, and one that has
// its own.
struct Lines : QList<int> {
    using QList<int>::QList;
};
struct Pair : QList<int> {
    Pair(int a, int b)
    {
        append(a);
        append(b);
    }
};

// Classes that take QList's constructors, and a cache's insert.
int taken(QCache<int, QString>& cache, const QString& s, const QModelIndex& index, int n)
{
    Lines lines(n);        // expect: list-unchecked
    Lines filled(n, 1);    // expect: list-unchecked
    Lines braces{1, 2, 3}; // expect: list-unchecked
    const Pair pair(1, 2);
    cache.insert(1, new QString(s));     // expect: hash-insert
    QPolygon tip(3);                     // expect: list-unchecked
    QPolygonF line(2, QPointF());        // expect: list-unchecked
    QPolygon braced{QPoint(), QPoint()}; // expect: list-unchecked
    QItemSelection sized(2);             // expect: list-unchecked
    tip.reserve(4);                      // expect: list-unchecked

    // Their own constructors, and a cache's look-ups.
    const QPolygon rect(QRect(0, 0, 2, 2), true);
    const QPolygonF fromRect{QRectF(0, 0, 2, 2)};
    const QItemSelection range(index, index);
    QPolygon grown;
    grown << QPoint(1, 1);
    return int(lines.size() + filled.size() + braces.size() + pair.size() + tip.size() +
               line.size() + braced.size() + sized.size() + rect.size() + fromRect.size() +
               range.size() + grown.size()) +
           (cache.contains(1) ? 1 : 0) + (cache.object(2) ? 1 : 0);
}

// Catches of a failure to get memory.
int caught(QStringList& list, const QString& s)
{
    int given = 0;
    // The mark of a line to be named is a comment too: kept outside the
    // braces of the catches it marks.
    // clang-format off
    try {
        list.append(s);
    } catch (const std::bad_alloc&) {} // expect: empty-catch
    try {
        list.append(s);
    } catch (std::bad_alloc&) {} // expect: empty-catch
    // clang-format on
    try {
        list.append(s);
    } catch (const std::bad_alloc&) {
        // The list stays as it was: a comment that says why passes.
    }
    try {
        list.append(s);
    } catch (const std::bad_alloc&) { /* so does this one */
    }
    try {
        list.append(s);
    } catch (const std::bad_alloc&) {
        ++given;
    }
    try {
        list.append(s);
    } catch (...) {
    }
    return given;
}

} // namespace qtcontainersfixture
