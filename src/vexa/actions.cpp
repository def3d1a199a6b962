/*
 * Implements commands that remember the tool buttons and menus they were put into, ordered trees
 * of those commands that unfold into menus and tool bars, and a process-wide registry of named
 * commands. Action::addTo records each button or menu and connects its destroyed signal to
 * objectDestroyed, which removes it from the lists again. ActionGroup holds its members as
 * QPointer entries, so a deleted action or child group is skipped rather than touched.
 * Actions::createAction parents each new command to the main window, or keeps it in an orphan list
 * until setMainWindow adopts it. Its slot is called by name inside runCommand, which stops
 * std::bad_alloc.
 */
#include "vexa/actions.h"

#include "vexa/message.h"
#include "vexa/utils.h"

#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QToolBar>
#include <QToolButton>

#include <new>
#include <unordered_map>

namespace vexa
{

// ---------------------------------------------------------------- Action

class Action::Private
{
public:
    // Read only in addedTo(QToolButton*, QToolBar*), so changing either option affects only
    // buttons set up afterwards.
    bool usesTextLabel = false;
    TextPosition textPosition = BesideIcon;
};

// A null name leaves the object name unset; toggle makes the action checkable.
static void initAction(Action* a, const char* name, bool toggle)
{
    if (name)
        a->setObjectName(QLatin1String(name));
    a->setCheckable(toggle);
}

Action::Action(QObject* parent, const char* name, bool toggle) : QAction(parent), d(new Private)
{
    initAction(this, name, toggle);
}

Action::Action(const QString& text, const QIcon& icon, const QString& menuText,
               const QKeySequence& accel, QObject* parent, const char* name, bool toggle)
    : QAction(icon, menuText, parent), d(new Private)
{
    initAction(this, name, toggle);
    setIconText(text);
    setToolTip(text);
    setShortcut(accel);
}

Action::Action(const QString& text, const QString& menuText, const QKeySequence& accel,
               QObject* parent, const char* name, bool toggle)
    : QAction(menuText, parent), d(new Private)
{
    initAction(this, name, toggle);
    setIconText(text);
    setToolTip(text);
    setShortcut(accel);
}

Action::~Action()
{
    delete d;
}

void Action::setUsesTextLabel(bool enable)
{
    d->usesTextLabel = enable;
}

bool Action::usesTextLabel() const
{
    return d->usesTextLabel;
}

void Action::setTextPosition(TextPosition pos)
{
    d->textPosition = pos;
}

Action::TextPosition Action::textPosition() const
{
    return d->textPosition;
}

// Only the first recorded button changes style, and switching off gives icon-only whatever the
// text-label options say; with no buttons only the check state changes.
void Action::setPanelRaised(bool on)
{
    setChecked(on);
    if (!toolbuttons.isEmpty())
        toolbuttons.first()->setToolButtonStyle(on ? Qt::ToolButtonTextBesideIcon
                                                   : Qt::ToolButtonIconOnly);
}

void Action::addTo(QWidget* w)
{
    if (!w)
        return;
    // For a tool bar, widgetForAction gives the widget the bar made for this action, and only a
    // QToolButton is recorded. A widget that is neither a bar nor a menu gets the action with
    // nothing recorded.
    if (auto* tb = qobject_cast<QToolBar*>(w)) {
        tb->addAction(this);
        if (auto* b = qobject_cast<QToolButton*>(tb->widgetForAction(this)))
            addedTo(b, tb);
    } else if (auto* m = qobject_cast<QMenu*>(w)) {
        m->addAction(this);
        addedTo(m);
    } else {
        w->addAction(this);
    }
}

void Action::addedTo(QToolButton* button, QToolBar*)
{
    // Guards against a second connection and a duplicate entry when the same button is reported
    // again.
    if (toolbuttons.contains(button))
        return;
    connect(button, &QObject::destroyed, this, &Action::objectDestroyed);
    toolbuttons.append(button);
    Qt::ToolButtonStyle style = Qt::ToolButtonIconOnly;
    if (d->usesTextLabel)
        style = d->textPosition == BelowIcon ? Qt::ToolButtonTextUnderIcon
                                             : Qt::ToolButtonTextBesideIcon;
    button->setToolButtonStyle(style);
    button->setMinimumSize(24, 24);
}

void Action::addedTo(QMenu* menu)
{
    // A destroyed menu must not stay behind as a dangling pointer: menus are
    // rebuilt whenever the interface is.
    connect(menu, &QObject::destroyed, this, &Action::objectDestroyed, Qt::UniqueConnection);
    // Unlike buttons, a menu is appended even if already listed, so it can appear twice; the
    // unique connection keeps one destroyed link, and objectDestroyed removes every copy.
    menus.append(menu);
}

void Action::objectDestroyed()
{
    // The sender is half destroyed: compare addresses only.
    QObject* gone = sender();
    // removeIf drops all matching entries; a sender in neither list leaves both unchanged.
    toolbuttons.removeIf([gone](QToolButton* b) { return static_cast<QObject*>(b) == gone; });
    menus.removeIf([gone](QMenu* m) { return static_cast<QObject*>(m) == gone; });
}

// ----------------------------------------------------------- ActionGroup

namespace
{
// kind decides which pointer matters. Both are QPointers, so they turn null once their object is
// deleted, and every reader checks them before use.
struct Entry {
    enum Kind { ActionEntry, Separator, GroupEntry };
    Kind kind;
    QPointer<Action> action;
    QPointer<ActionGroup> group;
};
} // namespace

class ActionGroup::Private
{
public:
    QList<Entry> entries;
    QString text;
    QString menuText;
    bool exclusive = false;
    bool dropDown = false;
    bool visible = true;
    // Created lazily by setExclusive and owned through its QObject parent; once made it stays,
    // with its policy switched to None when exclusivity is turned off.
    QActionGroup* exclusiveGroup = nullptr;
};

ActionGroup::ActionGroup(QObject* parent, const char* name) : QObject(parent), d(new Private)
{
    if (name)
        setObjectName(QLatin1String(name));
}

ActionGroup::ActionGroup(QObject* parent, const char* name, bool exclusive)
    : ActionGroup(parent, name)
{
    setExclusive(exclusive);
}

ActionGroup::~ActionGroup()
{
    delete d;
}

void ActionGroup::add(Action* action)
{
    if (!action) {
        qWarning("vexa::ActionGroup::add: no action given to group '%s'", qPrintable(objectName()));
        return;
    }
    // No duplicate check: adding the same action twice lists it twice in actions() and addTo().
    d->entries.append({Entry::ActionEntry, action, nullptr});
    // Only groups that were made exclusive at some point have a QActionGroup; later actions join
    // it here.
    if (d->exclusiveGroup)
        d->exclusiveGroup->addAction(action);
}

void ActionGroup::add(const QString& actionName)
{
    // Resolved through the registry at this moment, so the action must already have been created
    // under that name.
    Action* a = Actions::action(actionName);
    if (!a) {
        qWarning("vexa::ActionGroup::add: no action named '%s'", qPrintable(actionName));
        return;
    }
    add(a);
}

void ActionGroup::add(ActionGroup* actionGroup)
{
    if (!actionGroup)
        return;
    d->entries.append({Entry::GroupEntry, nullptr, actionGroup});
}

void ActionGroup::addSeparator()
{
    d->entries.append({Entry::Separator, nullptr, nullptr});
}

// Two passes, so the order is not that of the entries: entries [A, group(B), C] give [A, C, B].
QList<Action*> ActionGroup::actions() const
{
    QList<Action*> result;
    for (const Entry& e : d->entries)
        if (e.kind == Entry::ActionEntry && e.action)
            result.append(e.action);
    for (const Entry& e : d->entries)
        if (e.kind == Entry::GroupEntry && e.group)
            result += e.group->actions();
    return result;
}

int ActionGroup::count() const
{
    // Builds the whole list on every call.
    return actions().size();
}

QList<ActionGroup*> ActionGroup::groups() const
{
    QList<ActionGroup*> result;
    for (const Entry& e : d->entries)
        if (e.kind == Entry::GroupEntry && e.group)
            result.append(e.group);
    return result;
}

QString ActionGroup::text() const
{
    return d->text;
}

void ActionGroup::setText(const QString& text)
{
    d->text = text;
}

QString ActionGroup::menuText() const
{
    return d->menuText;
}

void ActionGroup::setMenuText(const QString& text)
{
    d->menuText = text;
}

bool ActionGroup::isExclusive() const
{
    return d->exclusive;
}

void ActionGroup::setExclusive(bool exclusive)
{
    d->exclusive = exclusive;
    // A QAction belongs to at most one QActionGroup, so only exclusive groups
    // use one; plain groups leave their actions free to sit in other groups.
    if (exclusive && !d->exclusiveGroup) {
        d->exclusiveGroup = new QActionGroup(this);
        // Actions added before the QActionGroup existed join it now.
        for (const Entry& e : d->entries)
            if (e.kind == Entry::ActionEntry && e.action)
                d->exclusiveGroup->addAction(e.action);
    }
    if (d->exclusiveGroup)
        d->exclusiveGroup->setExclusionPolicy(exclusive ? QActionGroup::ExclusionPolicy::Exclusive
                                                        : QActionGroup::ExclusionPolicy::None);
}

bool ActionGroup::usesDropDown() const
{
    return d->dropDown;
}

void ActionGroup::setUsesDropDown(bool enable)
{
    d->dropDown = enable;
}

bool ActionGroup::isVisible() const
{
    return d->visible;
}

void ActionGroup::setVisible(bool visible)
{
    d->visible = visible;
    // Recurses into child groups, which also updates their own flag; separators are not affected.
    for (const Entry& e : d->entries) {
        if (e.kind == Entry::ActionEntry && e.action)
            e.action->setVisible(visible);
        else if (e.kind == Entry::GroupEntry && e.group)
            e.group->setVisible(visible);
    }
}

void ActionGroup::addTo(QWidget* w)
{
    if (!w)
        return;
    auto* menu = qobject_cast<QMenu*>(w);
    auto* toolBar = qobject_cast<QToolBar*>(w);
    for (const Entry& e : d->entries) {
        switch (e.kind) {
        case Entry::ActionEntry:
            if (e.action)
                e.action->addTo(w);
            break;
        case Entry::Separator:
            // In a plain widget a separator becomes a separator action parented to that widget.
            if (menu)
                menu->addSeparator();
            else if (toolBar)
                toolBar->addSeparator();
            else {
                auto* sep = new QAction(w);
                sep->setSeparator(true);
                w->addAction(sep);
            }
            break;
        case Entry::GroupEntry:
            if (!e.group)
                break;
            // A drop-down only exists in a menu or tool bar; any other widget receives the child
            // group's members inline.
            if (e.group->usesDropDown() && (menu || toolBar)) {
                // A new submenu, owned by w, is built on each call, so calling addTo twice gives
                // two submenus.
                auto* sub = new QMenu(e.group->menuText(), w);
                e.group->addTo(sub);
                QAction* item = sub->menuAction();
                // Visibility is copied once; a later setVisible on the group changes its actions
                // but not this item.
                item->setVisible(e.group->isVisible());
                if (menu) {
                    menu->addMenu(sub);
                } else {
                    toolBar->addAction(item);
                    // InstantPopup makes a click open the submenu, since the item triggers nothing
                    // of its own.
                    if (auto* b = qobject_cast<QToolButton*>(toolBar->widgetForAction(item)))
                        b->setPopupMode(QToolButton::InstantPopup);
                }
            } else {
                e.group->addTo(w);
            }
            break;
        }
    }
}

// --------------------------------------------------------------- Actions

namespace
{
// A standard map (xqwidgets/memoryrule.h).
std::unordered_map<QString, QPointer<Action>>& registry()
{
    // One table per process; an entry turns null when its action is deleted, and the name stays.
    static std::unordered_map<QString, QPointer<Action>> actions;
    return actions;
}
QPointer<QWidget>& mainWindowRef()
{
    // Turns null if the window is destroyed, after which new actions go to the orphan list again.
    static QPointer<QWidget> window;
    return window;
}
// Actions made while no window was known, adopted by setMainWindow().
QList<QPointer<Action>>& orphans()
{
    static QList<QPointer<Action>> list;
    return list;
}
} // namespace

Action* Actions::createAction(const QString& menuText, const QString& name,
                              const QKeySequence& accel, QObject* object, const char* slot)
{
    // Its place in the registry first, before anything is made.
    QPointer<Action>& registered = registry()[name];
    // "&Paste..." loses every "&" and "." and gives "Paste" as the tool-button and tool-tip text.
    static const QRegularExpression mnemonicAndDots(QStringLiteral("[&.]"));
    const QString text = QString(menuText).remove(mnemonicAndDots);
    // The slot string is scanned for "bool" anywhere, not only in its argument list.
    const bool toggle = slot && QByteArray(slot).contains("bool");

    QWidget* window = mainWindow();
    auto* a = new Action(text, menuText, accel, window, name.toLatin1().constData(), toggle);
    if (window)
        window->addAction(a);
    else
        orphans().append(a);

    if (object && slot) {
        // The slot's name without its arguments ("1paste()" gives "paste").
        const QByteArray method = QByteArray(slot + 1).left(qstrlen(slot + 1) - (toggle ? 6 : 2));
        const QByteArray signature =
            QMetaObject::normalizedSignature(slot + 1); // checked now, not at the first use
        // Only a warning: the connection is made anyway, and the call by name finds no method when
        // triggered.
        if (object->metaObject()->indexOfMethod(signature.constData()) < 0)
            qWarning("Actions::createAction: %s has no slot %s", object->metaObject()->className(),
                     signature.constData());
        if (toggle) {
            // The receiver is the context, so the connection ends when it is deleted.
            // DirectConnection runs the slot inside runCommand, so a std::bad_alloc it throws
            // reaches that catch. For "1toggle(bool)", slot + 1 has 12 characters; minus 6 leaves
            // "toggle".
            QObject::connect(a, &QAction::toggled, object, [object, method](bool on) {
                runCommand([&] {
                    QMetaObject::invokeMethod(object, method.constData(), Qt::DirectConnection,
                                              Q_ARG(bool, on));
                });
            });
        } else {
            QObject::connect(a, &QAction::triggered, object, [object, method] {
                runCommand([&] {
                    QMetaObject::invokeMethod(object, method.constData(), Qt::DirectConnection);
                });
            });
        }
    }
    // Filled only once the action is set up; an earlier action under the same name is replaced in
    // the table but not deleted.
    registered = a;
    return a;
}

// Only std::bad_alloc is caught; any other exception leaves here unchanged.
void Actions::runCommand(const std::function<void()>& command)
{
    try {
        command();
    } catch (const std::bad_alloc&) {
        // A command keeps the text whole when it cannot get its memory, and
        // says so when that left it undone; one that ran out of memory all
        // the same ends here, and the user is told once it has returned.
        Message::warnLater(
            [] { return QObject::tr("Not enough memory: the command could not be completed."); });
    }
}

Action* Actions::createAction(const QString& menuText, const QString& name,
                              const QKeySequence& accel, QObject* object, const char* slot,
                              const QString& icon, ActionGroup* group)
{
    Action* a = createAction(menuText, name, accel, object, slot);
    // An empty icon name leaves the action without an icon.
    if (!icon.isEmpty())
        a->setIcon(Utils::iconSet(icon));
    if (group)
        group->add(a);
    return a;
}

Action* Actions::action(const QString& name)
{
    const auto it = registry().find(name);
    // find rather than operator[], so an unknown name adds no entry; a deleted action gives null
    // too.
    return it == registry().end() ? nullptr : it->second.data();
}

QStringList Actions::names()
{
    QStringList names;
    for (const auto& [name, a] : registry())
        if (a)
            names.append(name);
    // The unordered map has no order, so the list is sorted before it is returned.
    names.sort();
    return names;
}

void Actions::setMainWindow(QWidget* window)
{
    mainWindowRef() = window;
    // A null window only clears the reference; orphans wait for a real window.
    if (!window)
        return;
    for (const QPointer<Action>& a : std::as_const(orphans())) {
        // Orphans deleted in the meantime are skipped.
        if (!a)
            continue;
        a->setParent(window);
        window->addAction(a);
    }
    // Emptied so a later call does not add the same actions a second time.
    orphans().clear();
}

QWidget* Actions::mainWindow()
{
    return mainWindowRef();
}

} // namespace vexa
