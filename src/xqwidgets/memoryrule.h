#ifndef XQWIDGETS_MEMORYRULE_H
#define XQWIDGETS_MEMORYRULE_H

// The memory rule
//
// When memory runs out no work is lost and the program does not end: the
// command that cannot get its memory is refused, what it works on stays as
// it was, and the user is told. The headers of the editing component and of
// the application say how each part keeps to it; this is the rule itself.
//
// 1. A command gets its room before its first change. What it must
//    allocate (the lines and texts it makes, its undo record, the room in
//    the vectors that will record it: makeRoom in growth.h) it gets first,
//    where a failure throws std::bad_alloc and leaves everything as it was;
//    the change itself then allocates nothing. So each undoable command's
//    redo, undo and merge is all or nothing: it throws before its first
//    change or not at all (qtundo.h, xqeditor/textcommands.h,
//    xqeditor/textdoc.h).
//
// 2. What follows a change gives up work rather than throw. Colouring,
//    measuring, repainting, the signals that tell of the change and the
//    messages about it catch std::bad_alloc themselves and leave their work
//    for later (the next paint draws whole, the idle pass colours again): an
//    exception past a change that stays made would report as refused a
//    command that was made.
//
// 3. The boundaries, where std::bad_alloc is caught and the user told:
//    - menu commands and their keys: Actions::runCommand (vexa/actions.h),
//      through which every action's slot runs; once the command has
//      returned it says "Not enough memory: the command could not be
//      completed.";
//    - the document's edit: TextDocument::edit (xqeditor/textdoc.h) undoes
//      and forgets what the change did and emits outOfMemory() (or
//      historyLost() where that cannot be undone either);
//    - events and paints: the editing view's and the margins' event()
//      (xqeditor/textview.cpp, xqeditor/editormargins.h) drop the event
//      and draw whole at the next update. Qt's event loop must never see
//      an exception: it ends the program;
//    - workers: a job of Workers (workers.h) that cannot get memory ends,
//      and its starter hears of it on its own thread (`failed` is called,
//      or wait() throws std::bad_alloc).
//    A timer's slot, and a slot that a dialog's button calls directly, is
//    not a boundary of its own: it runs its work through one of these (a
//    modal dialog opened by a menu command runs inside that command) or
//    catches and tells as they do (the tags panel's refresh and the tags
//    view's merge slices, the document's idle colouring).
//
// 4. Hazards of Qt 6.4's containers, which end the program where a
//    standard container throws:
//    - QHash, QMultiHash, QSet: the insert under insert(), emplace(), a
//      non-const operator[], unite(), |=, << and a set or hash made from a
//      list or a range is noexcept, so an allocation that fails in it calls
//      std::terminate. reserve() beforehand does not help: each span of the
//      table gets its storage at its first insert. Use std::unordered_map,
//      std::unordered_set, std::map or a sorted std::vector, which throw.
//      QCache::insert() inserts into such a table too.
//    - QList (QStringList, QVector, QByteArrayList): a list made from
//      braces ({a, b}, and `= {a, b}`, and a `return {a, b}` of a function
//      that returns a list), of a size or from a range, and reserve(),
//      squeeze(), fill(), mid(), sliced(), first(n), last(n), and a QHash's
//      keys() and values(), do not check their allocation: one that fails
//      writes through a null pointer, or (reserve() of an empty list)
//      silently reserves nothing. append(), <<, insert() and resize()
//      check, and throw: make a list with them (listOf, midOf below), or
//      use a std::vector. QPolygon, QPolygonF and QItemSelection take
//      QList's constructors as theirs: one made from braces or of a size
//      (`QPolygon tip(3)`) is unchecked in the same way.
//    scripts/qt-container-check, which `make test` runs, fails on each of
//    these in src/ unless its line or the line before says why it cannot
//    fail there: `// qt-alloc-ok: <why>` (built once at start-up, before
//    any command; ...).
//    One more it cannot see, since it depends on what a list shares: a
//    list that shares its data with a copy takes a copy of its own, unchecked
//    too, at its first change in place (a non-const operator[] or begin(),
//    removeAt(), removeLast(), a sort). A list that a command changes in
//    place is best its own from the start, or a std::vector; the sweep
//    below finds the rest where a command reaches them.
//
//    And two of Qt 6.4's XML classes:
//    - QXmlStreamReader: its constructor fills a QHash of the predefined
//      entities, the first hazard above, so a failure there ends the
//      program. A reader cannot be made once and reused instead: clear()
//      keeps the entities a document declared and some names of its tokens.
//      What a command must survive does without one (the project writer
//      checks its tree, not the bytes it writes). Reading a project file
//      cannot: the sweep's allocator leaves the allocations under the
//      reader's constructor to Qt, so that it reaches the rest of every
//      command that reads XML; a failure there still ends the program.
//    - QDomDocument: reading a tree from bytes (setContent) writes through
//      a null pointer at about one failure point in ten. The project is
//      held in one, and nothing here can guard that; the sweep's allocator
//      does not count Qt Xml's own allocations, so it does not see them.
//
//    And Qt 6.4's item models: a persistent index (a view's current entry)
//    that cannot get its data keeps a pointer to the data it let go, and
//    one that can goes into its model's table of them by a noexcept insert,
//    so a failure there ends the program whoever asks; nothing here can
//    guard that either, and the sweep's allocator leaves those allocations
//    to Qt. The
//    selection model's own lists can be kept clear of: a selection replaced
//    by another is compared in copies of them that a failure leaves null,
//    and written through; one that starts empty is not compared, so a list
//    clears its selection before it selects anew (FilesList::setCurrent).
//
// 5. Add your command to the allocation-failure sweep
//    (tests/vexa/tst_allocsweep.cpp): it runs the command again and again,
//    each of its allocations failing in turn, and checks that it is made
//    whole, or refused whole and said. A command that changes anything the
//    program keeps has a row there; the table of commands names the row,
//    or a reason that the sweep checks in its place.
//
// 6. Giving up is written one way, with the helpers below, never with a
//    try and an empty catch of its own:
//    - tryOrGiveUp(work): what follows a change (rule 2), or anything else
//      that may be left undone: `work` runs, and where it cannot get its
//      memory it is given up;
//    - laterOrGiveUp(context, work): `work` runs from the event loop, and
//      is given up where the call cannot be queued or, when it runs, cannot
//      get its memory (nothing may leave it into Qt's event loop);
//    - nowOrLater(context, work): now, and where that cannot get its
//      memory, once more from the event loop, or given up; `work` looks
//      again at what it needs, since the program may have moved on;
//    - tellLater(tell): a boundary's message to the user, said from the
//      event loop once the command has returned; left unsaid where it cannot
//      get its memory, now or then.
//    A catch of std::bad_alloc that does something (puts back what a
//    command changed, says so, ends a loop, passes the failure on) stays
//    written by hand. One that does nothing says why between its braces,
//    in a comment: scripts/qt-container-check fails on an empty
//    `catch (const std::bad_alloc&) {}` without one ("empty-catch").

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <QObject>

#include <new>
#include <utility>

namespace xqwidgets
{

// A list of the values given, appended one by one: where an allocation
// fails it throws std::bad_alloc, as a list made from braces does not.
template <typename T, typename... More> QList<T> listOf(const T& first, const More&... more)
{
    QList<T> list;
    list.append(first);
    (list.append(T(more)), ...);
    return list;
}

// As list.mid(pos, n) (pos >= 0; n < 0: to the end), made by append(): it
// throws std::bad_alloc where mid() would write through a null pointer.
template <typename T> QList<T> midOf(const QList<T>& list, qsizetype pos, qsizetype n = -1)
{
    Q_ASSERT(pos >= 0);
    const qsizetype from = qMin(pos, list.size());
    const qsizetype to = n < 0 || n > list.size() - from ? list.size() : from + n;
    if (from == 0 && to == list.size())
        return list;
    QList<T> part;
    for (qsizetype i = from; i < to; ++i)
        part.append(list.at(i));
    return part;
}

// Runs `work`; where it cannot get its memory (std::bad_alloc) the work is
// given up. Returns whether it ran to its end.
template <typename Work> bool tryOrGiveUp(Work&& work)
{
    try {
        std::forward<Work>(work)();
        return true;
    } catch (const std::bad_alloc&) {
        // Given up: the caller says what stays as it was.
        return false;
    }
}

// Runs `work` from the event loop, on `context`'s thread, unless `context`
// is gone by then. Returns false, the work given up, where the call cannot
// be queued; a call that cannot get its memory when it runs is given up
// there, since an exception that reaches Qt's event loop ends the program.
template <typename Work> bool laterOrGiveUp(QObject* context, Work work)
{
    return tryOrGiveUp([&] {
        QMetaObject::invokeMethod(
            context, [work]() mutable { tryOrGiveUp(work); }, Qt::QueuedConnection);
    });
}

// Runs `work` now; where that cannot get its memory, once more from the
// event loop (laterOrGiveUp()).
template <typename Work> void nowOrLater(QObject* context, Work work)
{
    if (!tryOrGiveUp(work))
        laterOrGiveUp(context, std::move(work));
}

// Tells the user from the event loop, once the command that `tell` is
// about has returned (a boundary's message box: one shown now would run
// inside the command, and its own failure would count as the command's).
// Left unsaid where it cannot get its memory, now or then.
template <typename Tell> void tellLater(Tell tell)
{
    laterOrGiveUp(QCoreApplication::instance(), std::move(tell));
}

} // namespace xqwidgets

#endif
