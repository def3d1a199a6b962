#include "xqwidgets/debuglog.h"
#include "xqwidgets/qtundo/qtundo.h"

#include "factwait.h"
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

// A command that appends its letter to a shared log string on redo and
// removes it on undo, so the log shows exactly what is done.
class LogCommand : public QtCommand
{
    Q_OBJECT
public:
    LogCommand(QString* log, const QString& text, bool merge = true)
        : QtCommand(QStringLiteral("log ") + text, merge), log(log), text(text)
    {
    }
    void redo() override { log->append(text); }
    void undo() override { log->chop(text.size()); }
    // Merges texts of letters only, like word-wise typing.
    bool mergeMeWith(QtCommand* other) override
    {
        auto* o = qobject_cast<LogCommand*>(other);
        if (!o || !o->text.at(0).isLetter())
            return false;
        text += o->text;
        setDescription(QStringLiteral("log ") + text);
        return true;
    }
    QString* log;
    QString text;
};

class OtherCommand : public QtCommand
{
    Q_OBJECT
public:
    explicit OtherCommand(QString* log) : QtCommand(QStringLiteral("other"), true), log(log) {}
    void redo() override { log->append(QLatin1Char('#')); }
    void undo() override { log->chop(1); }
    QString* log;
};

// A command that cannot get its memory when `fails` says so: it throws
// std::bad_alloc before changing anything, as the text commands do.
class GreedyCommand : public QtCommand
{
    Q_OBJECT
public:
    GreedyCommand(QString* log, const bool* fails)
        : QtCommand(QStringLiteral("greedy"), false), log(log), fails(fails)
    {
    }
    void redo() override
    {
        if (*fails)
            throw std::bad_alloc();
        log->append(QLatin1Char('G'));
    }
    void undo() override
    {
        if (*fails)
            throw std::bad_alloc();
        log->chop(1);
    }
    QString* log;
    const bool* fails;
};

// Runs of commands that fail on cue: the first `pass` redos and undos of
// FaultyCommands run, the `fail` after them throw std::bad_alloc without a
// change, the rest run.
struct Faults {
    int pass = 0;
    int fail = 0;
    void run()
    {
        if (pass > 0) {
            --pass;
        } else if (fail > 0) {
            --fail;
            throw std::bad_alloc();
        }
    }
};

class FaultyCommand : public LogCommand
{
    Q_OBJECT
public:
    FaultyCommand(QString* log, const QString& text, Faults* faults)
        : LogCommand(log, text, false), faults(faults)
    {
    }
    void redo() override
    {
        faults->run();
        LogCommand::redo();
    }
    void undo() override
    {
        faults->run();
        LogCommand::undo();
    }
    Faults* faults;
};

// Records every change signal of a stack, in order, as one string per signal.
class SignalLog : public QObject
{
public:
    explicit SignalLog(QtUndoStack* s)
    {
        connect(s, &QtUndoStack::commandExecuted, this, [this] { events << "executed"; });
        connect(s, &QtUndoStack::canUndoChanged, this,
                [this](bool b) { events << QStringLiteral("canUndo %1").arg(b); });
        connect(s, &QtUndoStack::canRedoChanged, this,
                [this](bool b) { events << QStringLiteral("canRedo %1").arg(b); });
        connect(s, &QtUndoStack::undoDescriptionChanged, this,
                [this](const QString& t) { events << "undoText " + t; });
        connect(s, &QtUndoStack::redoDescriptionChanged, this,
                [this](const QString& t) { events << "redoText " + t; });
        connect(s, &QtUndoStack::cleanChanged, this,
                [this](bool b) { events << QStringLiteral("clean %1").arg(b); });
    }
    QStringList events;
};

class TestQtUndo : public QObject
{
    Q_OBJECT

private slots:
    void newStack();
    void pushSignalOrder();
    void mergeRules();
    void macrosAreOneStep();
    void nestedMacros();
    void undoRedoBeyondAvailable();
    void pushAfterUndoDropsTail();
    void groupKeepsRedoUntilItRecords_data();
    void groupKeepsRedoUntilItRecords();
    void cleanMark();
    void refusedChangesLeaveNoTrace();
    void stepThatCannotBePutBack_data();
    void stepThatCannotBePutBack();
    void misuseWarnings();
    void actionsFollowStack();
    void managerFollowsFocus();
    void managerForgetsDestroyedStack();
    void listBoxUndoesAndRedoes();
};

void TestQtUndo::newStack()
{
    QObject owner;
    QtUndoStack s(&owner);
    QVERIFY(!s.canUndo());
    QVERIFY(!s.canRedo());
    QVERIFY(s.isClean());
    QVERIFY(s.undoDescription().isNull());
    QVERIFY(s.redoDescription().isNull());
    QVERIFY(s.undoList().isEmpty());
    QVERIFY(s.redoList().isEmpty());
}

void TestQtUndo::pushSignalOrder()
{
    QObject owner;
    QtUndoStack s(&owner);
    SignalLog log(&s);
    QString text;
    s.push(new LogCommand(&text, "a"));
    QCOMPARE(text, QString("a"));
    QCOMPARE(log.events, QStringList({"executed", "canUndo 1", "undoText log a", "clean 0"}));

    log.events.clear();
    s.undo();
    QCOMPARE(text, QString());
    QCOMPARE(log.events, QStringList({"canUndo 0", "canRedo 1", "undoText ", "redoText log a",
                                      "clean 1", "executed"}));

    log.events.clear();
    s.undo(0);
    s.redo(0);
    QVERIFY(log.events.isEmpty());
}

void TestQtUndo::mergeRules()
{
    QObject owner;
    QtUndoStack s(&owner);
    QString text;
    s.push(new LogCommand(&text, "a"));
    QPointer<QtCommand> second = new LogCommand(&text, "b");
    s.push(second);
    QVERIFY(second.isNull()); // merged commands are deleted
    QCOMPARE(s.undoList(), QStringList({"log ab"}));
    // A command that refuses the merge is appended.
    s.push(new LogCommand(&text, "1"));
    // Another class never merges, whatever its flag.
    s.push(new OtherCommand(&text));
    // The new command's own flag decides, not the previous one's.
    s.push(new LogCommand(&text, "c", false));
    QCOMPARE(s.undoList(), QStringList({"log ab", "log 1", "other", "log c"}));
    QCOMPARE(text, QString("ab1#c"));
    s.undo(4);
    QCOMPARE(text, QString());
    s.redo(4);
    QCOMPARE(text, QString("ab1#c"));
}

void TestQtUndo::macrosAreOneStep()
{
    QObject owner;
    QtUndoStack s(&owner);
    SignalLog log(&s);
    QString text;
    s.push(new QtCommand(QtCommand::MacroBegin, "typing", true));
    s.push(new LogCommand(&text, "x"));
    s.push(new OtherCommand(&text));
    QVERIFY(!s.canUndo());
    QVERIFY(s.undoList().isEmpty());
    QVERIFY(s.redoList().isEmpty());
    QVERIFY(!log.events.contains("executed"));
    s.push(new LogCommand(&text, "y"));
    s.push(new QtCommand(QtCommand::MacroEnd, QString(), false));
    QCOMPARE(log.events.count("executed"), 1);
    QCOMPARE(text, QString("x#y"));
    QCOMPARE(s.undoDescription(), QString("typing"));
    QCOMPARE(s.undoList(), QStringList({"typing"}));
    QCOMPARE(s.numCommands(), 1u);

    s.undo();
    QCOMPARE(text, QString());
    QCOMPARE(s.redoList(), QStringList({"typing"}));
    QCOMPARE(s.redoDescription(), QString("typing"));
    s.redo();
    QCOMPARE(text, QString("x#y"));
    QVERIFY(!s.canRedo());
}

void TestQtUndo::nestedMacros()
{
    QObject owner;
    QtUndoStack s(&owner);
    QString text;
    s.push(new LogCommand(&text, "a"));
    s.push(new QtCommand(QtCommand::MacroBegin, "outer", true));
    s.push(new LogCommand(&text, "1"));
    s.push(new QtCommand(QtCommand::MacroBegin, "inner", true));
    s.push(new LogCommand(&text, "2"));
    s.push(new QtCommand(QtCommand::MacroEnd, QString(), false));
    QVERIFY(!s.canUndo()); // still inside the outer macro
    s.push(new LogCommand(&text, "3"));
    s.push(new QtCommand(QtCommand::MacroEnd, QString(), false));
    QCOMPARE(s.undoList(), QStringList({"log a", "outer"}));
    s.undo();
    QCOMPARE(text, QString("a"));
    s.redo();
    QCOMPARE(text, QString("a123"));
    s.undo(2);
    QCOMPARE(text, QString());
    QCOMPARE(s.redoList(), QStringList({"log a", "outer"}));
}

void TestQtUndo::undoRedoBeyondAvailable()
{
    QObject owner;
    QtUndoStack s(&owner);
    QString text;
    s.push(new LogCommand(&text, "a"));
    s.push(new LogCommand(&text, "1"));
    QSignalSpy executed(&s, &QtUndoStack::commandExecuted);
    // The warnings are for developers: silent unless their category is on.
    QVERIFY(!xqwidgets::lcUndo().isWarningEnabled());
    QLoggingCategory::setFilterRules(QStringLiteral("xqwidgets.undo.warning=true"));
    QTest::ignoreMessage(QtWarningMsg, "QtUndoStack::undo(): can't undo");
    s.undo(5);
    QCOMPARE(text, QString());
    QCOMPARE(executed.count(), 1);
    QTest::ignoreMessage(QtWarningMsg, "QtUndoStack::redo(): can't redo");
    s.redo(7);
    QCOMPARE(text, QString("a1"));
    QCOMPARE(executed.count(), 2);
    // Nothing to do at all: a warning, no signals.
    QTest::ignoreMessage(QtWarningMsg, "QtUndoStack::redo(): can't redo");
    s.redo();
    QCOMPARE(executed.count(), 2);
    QLoggingCategory::setFilterRules(QString());
}

void TestQtUndo::pushAfterUndoDropsTail()
{
    QObject owner;
    QtUndoStack s(&owner);
    QString text;
    QPointer<QtCommand> a = new LogCommand(&text, "a");
    QPointer<QtCommand> b = new LogCommand(&text, "1");
    s.push(a);
    s.push(b);
    s.undo(2);
    s.push(new OtherCommand(&text));
    QVERIFY(a.isNull());
    QVERIFY(b.isNull());
    QCOMPARE(s.count(), 1);
    QVERIFY(!s.canRedo());
    QCOMPARE(text, QString("#"));
}

void TestQtUndo::groupKeepsRedoUntilItRecords_data()
{
    // How the group goes, after "a", "#", "b" were done, the clean mark set
    // and two undone; the text after it, and whether what was undone can
    // still be redone.
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("kept");
    QTest::newRow("empty") << "begin end"
                           << "a" << true;
    QTest::newRow("nested, empty") << "begin begin end end"
                                   << "a" << true;
    QTest::newRow("only change refused") << "begin refused end"
                                         << "a" << true;
    QTest::newRow("rolled back") << "mark begin refused rollBack"
                                 << "a" << true;
    QTest::newRow("stray end") << "end"
                               << "a" << true;
    QTest::newRow("records a command") << "begin other end"
                                       << "a#" << false;
    QTest::newRow("inner group records") << "begin begin other end end"
                                         << "a#" << false;
    QTest::newRow("rolled back after a command") << "mark begin other refused rollBack"
                                                 << "a" << true;
    // A change refused before it recorded anything: the undone steps are
    // still after the position, and stay undone.
    QTest::newRow("change refused whole") << "mark refused rollBack"
                                          << "a" << true;
    QTest::newRow("change of commands rolled back") << "mark other other refused rollBack"
                                                    << "a" << true;
    QTest::newRow("change released") << "mark other release"
                                     << "a#" << false;
    QTest::newRow("change of a group released") << "mark begin other end release"
                                                << "a#" << false;
    QTest::newRow("change of an empty group released") << "mark begin end release"
                                                       << "a" << true;
}

// A group or a marked change drops what could be redone only once it ends
// having recorded a command: one that changed nothing (a replace that found
// nothing, a change refused for memory, rolled back) leaves the position,
// the redo steps and the clean mark among them as they were.
void TestQtUndo::groupKeepsRedoUntilItRecords()
{
    QFETCH(QString, group);
    QFETCH(QString, text);
    QFETCH(bool, kept);
    QObject owner;
    QtUndoStack s(&owner);
    QString log;
    const bool fails = true;
    s.push(new LogCommand(&log, "a"));
    s.push(new OtherCommand(&log));
    QPointer<QtCommand> b = new LogCommand(&log, "b");
    s.push(b);
    s.setClean();
    s.undo(2);
    // Redo as the actions that follow the stack show it.
    bool redoShown = s.canRedo();
    connect(&s, &QtUndoStack::canRedoChanged, [&](bool on) { redoShown = on; });
    QtUndoStack::Mark mark{};
    if (group == "end")
        QTest::ignoreMessage(QtWarningMsg, "QtUndoStack::push(): MacroEnd without MacroBegin");
    for (const QString& step : group.split(QLatin1Char(' '))) {
        if (step == "mark")
            mark = s.mark();
        else if (step == "begin")
            s.push(new QtCommand(QtCommand::MacroBegin, "group", true));
        else if (step == "end")
            s.push(new QtCommand(QtCommand::MacroEnd, QString(), false));
        else if (step == "other")
            s.push(new OtherCommand(&log));
        else if (step == "refused")
            QVERIFY_THROWS_EXCEPTION(std::bad_alloc, s.push(new GreedyCommand(&log, &fails)));
        else if (step == "rollBack")
            QVERIFY(s.rollBack(mark));
        else if (step == "release")
            s.release(mark);
    }
    QVERIFY(!s.inMacro());
    QCOMPARE(log, text);
    QCOMPARE(b.isNull(), !kept);
    QCOMPARE(s.canRedo(), kept);
    QCOMPARE(redoShown, kept);
    if (kept) {
        QCOMPARE(s.undoList(), QStringList({"log a"}));
        QCOMPARE(s.redoList(), QStringList({"other", "log b"}));
        s.redo(2);
        QCOMPARE(log, QString("a#b"));
        QVERIFY(s.isClean());
    } else {
        QVERIFY(s.redoList().isEmpty());
        QVERIFY(!s.isClean());
        s.undo(s.undoList().size());
        QCOMPARE(log, QString());
        QVERIFY(!s.isClean());
    }
}

void TestQtUndo::cleanMark()
{
    QObject owner;
    QtUndoStack s(&owner);
    QString text;
    s.push(new LogCommand(&text, "a"));
    QSignalSpy clean(&s, &QtUndoStack::cleanChanged);
    s.setClean();
    QCOMPARE(clean.count(), 1);
    QVERIFY(s.isClean());
    // The next mergeable command is appended, not merged into the clean one.
    s.push(new LogCommand(&text, "b"));
    QCOMPARE(s.count(), 2);
    QVERIFY(!s.isClean());
    s.undo();
    QVERIFY(s.isClean());

    // Undo to the clean state, then push: the mark still designates a
    // reachable state, so undoing the new command is clean again.
    s.push(new OtherCommand(&text));
    QVERIFY(!s.isClean());
    s.undo();
    QVERIFY(s.isClean());

    // A mark on a dropped command never matches again, even when a new
    // command lands at the freed address.
    s.redo();
    s.setClean(); // on "other"
    s.undo();
    for (int i = 0; i < 50; ++i) {
        s.push(new OtherCommand(&text));
        QVERIFY(!s.isClean());
        s.undo();
    }
    // Clearing makes the empty stack clean.
    s.clear();
    QVERIFY(s.isClean());
}

// What a command that cannot get its memory refuses: a change under a mark
// goes whole (its macros closed, its commands forgotten, the history before
// it intact, a typed word still one step); an undo or redo step goes back
// to where it was and says so.
void TestQtUndo::refusedChangesLeaveNoTrace()
{
    QObject owner;
    QtUndoStack s(&owner);
    QSignalSpy refused(&s, &QtUndoStack::outOfMemory);
    QString text;
    bool fails = false;
    s.push(new LogCommand(&text, "a"));
    s.push(new LogCommand(&text, "b"));
    s.setClean();

    // A change of a macro with a merge inside it fails at its third command.
    const QtUndoStack::Mark mark = s.mark();
    fails = true;
    QVERIFY_THROWS_EXCEPTION(std::bad_alloc, [&] {
        s.push(new QtCommand(QtCommand::MacroBegin, "change", true));
        s.push(new LogCommand(&text, "x"));
        s.push(new LogCommand(&text, "y"));
        s.push(new GreedyCommand(&text, &fails));
    }());
    QCOMPARE(text, QString("abxy"));
    s.rollBack(mark);
    QCOMPARE(text, QString("ab"));
    QVERIFY(!s.inMacro());
    QVERIFY(s.isClean());
    QCOMPARE(s.count(), 1);
    QCOMPARE(s.undoList(), QStringList({"log ab"}));

    // A change of one command merges once it is made.
    fails = false;
    s.setClean();
    const QtUndoStack::Mark typed = s.mark();
    s.push(new LogCommand(&text, "c"));
    QCOMPARE(s.count(), 2);
    s.release(typed);
    QCOMPARE(s.count(), 2); // not into the clean state
    const QtUndoStack::Mark more = s.mark();
    s.push(new LogCommand(&text, "d"));
    s.release(more);
    QCOMPARE(s.undoList(), QStringList({"log ab", "log cd"}));

    // An undo step whose command cannot run is not taken; the steps before
    // it are.
    s.push(new QtCommand(QtCommand::MacroBegin, "greedy step", true));
    s.push(new OtherCommand(&text));
    s.push(new GreedyCommand(&text, &fails));
    s.push(new OtherCommand(&text));
    s.push(new QtCommand(QtCommand::MacroEnd, QString(), false));
    s.push(new OtherCommand(&text));
    QCOMPARE(text, QString("abcd#G##"));
    fails = true;
    s.undo(2);
    QCOMPARE(text, QString("abcd#G#"));
    QCOMPARE(refused.count(), 1);
    QCOMPARE(s.undoDescription(), QString("greedy step"));
    fails = false;
    s.undo();
    QCOMPARE(text, QString("abcd"));
    fails = true;
    s.redo();
    QCOMPARE(text, QString("abcd"));
    QCOMPARE(refused.count(), 2);
    QCOMPARE(s.redoDescription(), QString("greedy step"));
    fails = false;
    s.redo(2);
    QCOMPARE(text, QString("abcd#G##"));
}

void TestQtUndo::stepThatCannotBePutBack_data()
{
    // A macro of x, y, z is undone, redone (after an undo) or rolled back
    // (pushed after a mark) with its second command failing, and putting
    // back the first fails too, or does not.
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("fail");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("lost");
    QTest::newRow("undo, put back") << "undo" << 1 << "xyz" << false;
    QTest::newRow("undo, put back fails") << "undo" << 2 << "xy" << true;
    QTest::newRow("redo, put back") << "redo" << 1 << "" << false;
    QTest::newRow("redo, put back fails") << "redo" << 2 << "x" << true;
    QTest::newRow("roll back, undo fails") << "rollBack" << 1 << "xy" << true;
}

// A step that fails part way and cannot be put back either leaves the text
// where it stopped, forgets every command (none fits that text) and says so;
// the stack is never clean then, and takes new commands.
void TestQtUndo::stepThatCannotBePutBack()
{
    QFETCH(QString, action);
    QFETCH(int, fail);
    QFETCH(QString, text);
    QFETCH(bool, lost);
    QObject owner;
    QtUndoStack s(&owner);
    QSignalSpy refused(&s, &QtUndoStack::outOfMemory);
    QSignalSpy historyLost(&s, &QtUndoStack::historyLost);
    QString log;
    Faults faults;
    s.push(new LogCommand(&log, "0"));
    log.clear();
    s.setClean();
    const QtUndoStack::Mark mark = s.mark();
    s.push(new QtCommand(QtCommand::MacroBegin, "step", true));
    for (const char* c : {"x", "y", "z"})
        s.push(new FaultyCommand(&log, c, &faults));
    if (action == "rollBack") {
        faults = {1, fail};
        QVERIFY(!s.rollBack(mark));
    } else {
        s.push(new QtCommand(QtCommand::MacroEnd, QString(), false));
        s.release(mark);
        if (action == "redo")
            s.undo();
        faults = {1, fail};
        if (action == "undo")
            s.undo();
        else
            s.redo();
    }
    QCOMPARE(log, text);
    QCOMPARE(historyLost.count(), lost ? 1 : 0);
    QCOMPARE(refused.count(), lost ? 0 : 1);
    if (lost) {
        QCOMPARE(s.count(), 0);
        QVERIFY(!s.canUndo());
        QVERIFY(!s.canRedo());
        QVERIFY(!s.isClean());
        QVERIFY(!s.inMacro());
    } else {
        QCOMPARE(s.count(), 6);
        QVERIFY(action == "undo" ? s.canUndo() : s.canRedo());
    }
    s.push(new LogCommand(&log, "w"));
    QVERIFY(s.canUndo());
    QVERIFY(!s.isClean());
}

void TestQtUndo::misuseWarnings()
{
    QObject owner;
    QtUndoStack s(&owner);
    QString text;
    s.push(new LogCommand(&text, "a"));
    s.undo();
    QTest::ignoreMessage(QtWarningMsg, "QtUndoStack::push(): MacroEnd without MacroBegin");
    s.push(new QtCommand(QtCommand::MacroEnd, QString(), false));
    // Nothing recorded, nothing dropped.
    QCOMPARE(s.count(), 1);
    QVERIFY(s.canRedo());

    QtUndoManager* m = QtUndoManager::manager();
    QTest::ignoreMessage(QtWarningMsg,
                         "QtUndoManager::associateView(): cannot associate a null object");
    m->associateView(nullptr, &s);
    QTest::ignoreMessage(QtWarningMsg,
                         "QtUndoManager::associateView(): cannot associate a null stack");
    m->associateView(&owner, nullptr);
    QObject other;
    QtUndoStack second(&other);
    QTest::ignoreMessage(QtWarningMsg,
                         "QtUndoManager::associateView(): view already associated with a stack");
    m->associateView(&owner, &second);
    QTest::ignoreMessage(QtWarningMsg,
                         "QtUndoManager::disassociateView(): canot disassociate null object");
    m->disassociateView(nullptr);
    QObject stranger;
    QTest::ignoreMessage(QtWarningMsg,
                         "QtUndoManager::disassociateView(): object has no associated stack");
    m->disassociateView(&stranger);
    QTest::ignoreMessage(QtWarningMsg,
                         "QtUndoManager::associateView(): cannot associate a null object");
    QtUndoStack orphan(nullptr);
    QTest::failOnWarning(QRegularExpression("."));
    QVERIFY(!orphan.canUndo());
}

void TestQtUndo::actionsFollowStack()
{
    QObject owner;
    QtUndoStack s(&owner);
    QWidget w;
    QAction* undo = s.createUndoAction(&w);
    QAction* redo = s.createRedoAction(&w);
    QCOMPARE(undo->objectName(), QString("Undo"));
    QVERIFY(!undo->isEnabled());
    QString text;
    s.push(new LogCommand(&text, "a"));
    QVERIFY(undo->isEnabled());
    QCOMPARE(undo->text(), QString("log a"));
    undo->trigger();
    QCOMPARE(text, QString());
    QVERIFY(!undo->isEnabled());
    QVERIFY(redo->isEnabled());
    QCOMPARE(redo->text(), QString("log a"));
}

void TestQtUndo::managerFollowsFocus()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* viewA = new QWidget;
    auto* editA = new QLineEdit(viewA);
    auto* viewB = new QWidget;
    auto* editB = new QLineEdit(viewB);
    auto* unrelated = new QLineEdit;
    layout->addWidget(viewA);
    layout->addWidget(viewB);
    layout->addWidget(unrelated);
    QObject docA, docB;
    QtUndoStack stackA(&docA), stackB(&docB);
    QtUndoManager* m = QtUndoManager::manager();
    m->associateView(viewA, &stackA);
    m->associateView(viewB, &stackB);
    QAction* undo = m->createUndoAction(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QString textA, textB;
    stackA.push(new LogCommand(&textA, "a"));
    editB->setFocus();
    VEXA_TRY_COMPARE(m->currentStack(), &stackB);
    QVERIFY(!m->canUndo());
    QCOMPARE(undo->text(), QString("Undo"));
    QVERIFY(!undo->isEnabled());

    editA->setFocus();
    VEXA_TRY_COMPARE(m->currentStack(), &stackA);
    QVERIFY(m->canUndo());
    QCOMPARE(undo->text(), QString("Undo log a"));
    QVERIFY(undo->isEnabled());

    // Focus on a widget with no associated ancestor keeps the last stack.
    unrelated->setFocus();
    VEXA_TRY_VERIFY(unrelated->hasFocus());
    QCOMPARE(m->currentStack(), &stackA);
    undo->trigger();
    QCOMPARE(textA, QString());
    QVERIFY(!undo->isEnabled());
    m->disassociateView(viewA);
    m->disassociateView(viewB);
}

void TestQtUndo::managerForgetsDestroyedStack()
{
    QWidget view;
    auto* edit = new QLineEdit(&view);
    QtUndoManager* m = QtUndoManager::manager();
    QString text;
    {
        QObject doc;
        QtUndoStack stack(&doc);
        m->associateView(&view, &stack);
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        edit->setFocus();
        VEXA_TRY_COMPARE(m->currentStack(), &stack);
        stack.push(new LogCommand(&text, "a"));
        QVERIFY(m->canUndo());
    }
    QCOMPARE(m->currentStack(), nullptr);
    QVERIFY(!m->canUndo());
    QCOMPARE(m->undoDescription(), QString("Undo"));
    // The view is free again: associating it warns about nothing.
    QObject doc2;
    QtUndoStack stack2(&doc2);
    QTest::failOnWarning(QRegularExpression("."));
    m->associateView(&view, &stack2);
    m->disassociateView(&view);
}

void TestQtUndo::listBoxUndoesAndRedoes()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new QLineEdit;
    layout->addWidget(view);
    QObject doc;
    QtUndoStack stack(&doc);
    QtUndoManager* m = QtUndoManager::manager();
    m->associateView(view, &stack);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    view->setFocus();
    VEXA_TRY_COMPARE(m->currentStack(), &stack);

    QString text;
    stack.push(new LogCommand(&text, "a"));
    stack.push(new LogCommand(&text, "1"));
    stack.push(new LogCommand(&text, "2"));
    stack.undo();
    QtUndoListBox list;
    QCOMPARE(list.count(), 4);
    QCOMPARE(list.item(0)->text(), QString("<empty>"));
    QCOMPARE(list.currentRow(), 2);

    list.setCurrentRow(0);
    QCOMPARE(text, QString());
    QCOMPARE(list.currentRow(), 0);
    list.setCurrentRow(3);
    QCOMPARE(text, QString("a12"));
    QCOMPARE(list.currentRow(), 3);
    m->disassociateView(view);
}

QTEST_MAIN(TestQtUndo)
#include "tst_qtundo.moc"
