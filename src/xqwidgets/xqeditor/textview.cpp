#include "xqwidgets/xqeditor/textview.h"

#include "xqwidgets/debuglog.h"
#include "xqwidgets/memoryrule.h"
#include "xqwidgets/xqeditor/editorcursor.h"
#include "xqwidgets/xqeditor/editormargins.h"
#include "xqwidgets/xqeditor/highlight.h"
#include "xqwidgets/xqeditor/texteditor.h"
#include "xqwidgets/xqeditor/textline.h"
#include "xqwidgets/xqeditor/textmanager.h"
#include "xqwidgets/xqeditor/textview_p.h"
#include "xqwidgets/xqeditor/viewscrollbar.h"

#include <QApplication>
#include <QGridLayout>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <new>

namespace xqwidgets
{

TextView::TextView(TextEditor* editor) : QWidget(editor), d(new Private)
{
    d->q = this;
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    selected = emptySelection();
    d->editor = editor;
    d->doc = editor->document();
    d->manager = d->doc->manager();
    d->cursor = new EditorCursor(this);
    d->vbar = new ViewScrollBar(Qt::Vertical, editor);
    d->hbar = new ViewScrollBar(Qt::Horizontal, editor);
    setHighlight(TextHighlightManager::highlight(d->manager, QString()));
    updateFontData();
    d->cursorLine = 0;

    setCursor(Qt::IBeamCursor);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Under X, Qt hands composed letters (dead keys, the compose key) and
    // the text of input methods only as input method events, and only to a
    // widget that accepts them.
    setAttribute(Qt::WA_InputMethodEnabled);
    setInputMethodHints(Qt::ImhMultiLine);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* grid = new QGridLayout(editor);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(0);
    d->indicatorMargin = new IndicatorMargin(editor, this);
    d->selectionMargin = new SelectionMargin(editor, this);
    d->lineNumberMargin = new LineNumberMargin(editor, this);
    d->foldingMargin = new FoldingMargin(editor, this);
    d->selectionMargin->hide();
    grid->addWidget(d->indicatorMargin, 0, 0);
    grid->addWidget(d->lineNumberMargin, 0, 1);
    grid->addWidget(d->foldingMargin, 0, 2);
    grid->addWidget(d->selectionMargin, 0, 3);
    grid->addWidget(this, 0, 4);
    grid->addWidget(d->vbar, 0, 5);
    grid->addWidget(d->hbar, 1, 0, 1, 5);
    grid->activate();

    // A candidate window opens at the caret and follows it.
    connect(d->cursor, &EditorCursor::changePosition, this, [this] { updateMicroFocus(); });
    connect(d->hbar, &QScrollBar::valueChanged, this, &TextView::hslide);
    connect(d->vbar, &QScrollBar::valueChanged, this, &TextView::vslide);
    d->recount = std::make_unique<SliceClient>(
        this, [this](const SliceBudget& budget) { return d->recountSlice(budget); });
    // A slice that cannot get its memory: the counts are made afresh at the
    // next sync.
    d->recount->setFailedHandler([this] {
        d->recountFrom = -1;
        d->rowCountsStale = true;
    });
    connect(d->vbar, &QScrollBar::sliderReleased, this, [this] {
        d->geometryChanged = true;
        updateView(true);
    });

    updateMarginsState();
    d->doc->addView(this);
    d->doc->setActiveView(this);
    d->rmbMenu = new QMenu(this);
}

TextView::~TextView()
{
    d->doc->removeView(this);
    delete hl;
    hl = nullptr;
    delete d;
    d = nullptr;
}

TextEditor* TextView::editor() const
{
    return d->editor;
}

TextDocument* TextView::document() const
{
    return d->doc;
}

TextEditorManager* TextView::manager() const
{
    return d->manager;
}

EditorCursor* TextView::cursor() const
{
    return d->cursor;
}

QMenu* TextView::rmbMenu() const
{
    return d->rmbMenu;
}

TextHighlight* TextView::highlight() const
{
    return hl;
}

QScrollBar* TextView::horizontalScrollBar() const
{
    return d->hbar;
}

QScrollBar* TextView::verticalScrollBar() const
{
    return d->vbar;
}

IndicatorMargin* TextView::indicatorMargin() const
{
    return d->indicatorMargin;
}

SelectionMargin* TextView::selectionMargin() const
{
    return d->selectionMargin;
}

LineNumberMargin* TextView::lineNumberMargin() const
{
    return d->lineNumberMargin;
}

FoldingMargin* TextView::foldingMargin() const
{
    return d->foldingMargin;
}

void TextView::updateFontData()
{
    // The same top line stays on top; rows and wrap positions are measured
    // afresh, which every view needs, the hidden ones too.
    const int topKey = d->fontHeight > 0 ? d->yPos / d->fontHeight : 0;
    d->wrappedLinesCache.lines.clear();
    d->longLine = nullptr;
    d->geometryChanged = true;
    d->repaintAll = true;
    d->fontHeight = 0;
    d->fontAscent = 0;
    for (int type = 0; type < 4; ++type) {
        const QFontMetrics fm(d->manager->font(type));
        if (type == 0)
            d->spaceWidth = fm.horizontalAdvance(QLatin1Char(' '));
        d->fontAscent = qMax(d->fontAscent, fm.ascent());
        d->fontHeight = qMax(d->fontHeight, fm.height());
    }
    d->fontHeight = qMax(1, d->fontHeight);
    d->tabsWidth = d->doc->spacesInTab() * d->spaceWidth;
    d->yPos = topKey * d->fontHeight;
}

void TextView::updateMarginsState()
{
    d->indicatorMargin->setVisible(d->manager->isIndicatorMarginVisible());
    d->selectionMargin->setVisible(d->manager->isSelectionMarginVisible());
    d->lineNumberMargin->setVisible(d->manager->isLineNumberMarginVisible());
    d->foldingMargin->setVisible(d->manager->isFoldingMarginVisible());
}

void TextView::repaintMargins()
{
    d->indicatorMargin->update();
    d->selectionMargin->update();
    d->lineNumberMargin->update();
    d->foldingMargin->update();
}

void TextView::setHighlight(TextHighlight* h)
{
    TextHighlight* old = hl;
    hl = h;
    d->anyBackground = false;
    if (hl) {
        for (int id = 0; id < TextHighlight::MaxIds && !d->anyBackground; ++id) {
            const TextAttribute* a = hl->attribute(id);
            d->anyBackground = a && a->usebg;
        }
    }
    // Lines coloured by the old definition must be coloured again, and
    // every row painted with its colours.
    d->repaintAll = true;
    if (d->doc->views().contains(this)) {
        d->doc->updateLines();
        d->doc->updateViews();
    }
    delete old;
}

void TextView::setHighlight(const QString& name)
{
    setHighlight(TextHighlightManager::highlight(d->manager, name));
}

void TextView::setHighlightByFileName(const QString& fileName)
{
    setHighlight(TextHighlightManager::findHighlight(d->manager, fileName));
}

int TextView::lineHeight() const
{
    return d->fontHeight;
}

int TextView::fontHeight() const
{
    return d->fontHeight;
}

int TextView::fontAscent() const
{
    return d->fontAscent;
}

int TextView::linePosition(int key) const
{
    return key * d->fontHeight;
}

int TextView::spaceWidth() const
{
    return d->spaceWidth;
}

void TextView::setSpaceWidth(int w)
{
    d->spaceWidth = w;
}

int TextView::tabsWidth() const
{
    return d->tabsWidth;
}

void TextView::setTabsWidth(int w)
{
    d->tabsWidth = w;
}

// --- DocumentView -------------------------------------------------------------------

QObject* TextView::viewObject()
{
    return this;
}

int TextView::doHighlight(int context, TextLine* line)
{
    return hl->doHighlight(context, line);
}

void TextView::highlight(TextLine* line)
{
    hl->highlight(line);
}

void TextView::cursorPosition(int& line, int& column) const
{
    line = d->cursor->line();
    column = d->cursor->column();
}

void TextView::notifyChange(int changeId)
{
    d->editor->notifyChange(TextEditor::ChangeId(changeId));
}

void TextView::setCaret(int line, int column)
{
    d->cursor->set(line, column, true);
}

void TextView::updateContents()
{
    d->repaintAll = true;
    update();
    repaintMargins();
}

TextHighlight* TextView::highlighting() const
{
    return hl;
}

// --- Events -----------------------------------------------------------------------

bool TextView::event(QEvent* e)
{
    // No event leaves the view with std::bad_alloc: an edit that cannot get
    // its memory is refused whole and said so (TextDocument::edit); a
    // paint, a focus change or a resize that cannot is dropped, and the
    // view lays out and draws everything afresh at its next update.
    try {
        // The caret moved by the mouse takes the text being composed with
        // it: the input method commits it first, as in Qt's own fields.
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)
            commitPreedit();
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
                keyPressEvent(k);
                return true;
            }
        }
        return QWidget::event(e);
    } catch (const std::bad_alloc&) {
        d->geometryChanged = true;
        d->repaintAll = true;
        return true;
    }
}

void TextView::keyPressEvent(QKeyEvent* e)
{
    if (!EditorCursor::movesOnly(e)) {
        // A key's edit that cannot get its memory is refused whole.
        d->doc->edit([&] { d->cursor->keyPressEvent(e); });
        return;
    }
    // A move changes no text, so it is no edit: one that cannot get its
    // memory leaves the caret and the selection where they were and is
    // told as a move.
    const CaretPlace place = caretPlace();
    try {
        d->cursor->keyPressEvent(e);
    } catch (const std::bad_alloc&) {
        tryOrGiveUp([&] { putBack(place); });
        d->geometryChanged = true;
        d->repaintAll = true;
        emit moveRefused();
    }
}

void TextView::focusInEvent(QFocusEvent*)
{
    updateView(true);
    d->cursor->activate();
    emit focusChanged(true);
}

void TextView::focusOutEvent(QFocusEvent*)
{
    // Qt asks the input method to commit before the focus moves to another
    // widget; what is still being composed (the window lost the focus, or
    // the input method kept it) is typed here rather than lost.
    if (!d->preedit.isEmpty()) {
        const QString text = d->preedit;
        setPreedit(QString(), 0, false);
        if (!d->doc->isReadOnly())
            d->doc->edit([&] { d->cursor->typeText(text); });
        QGuiApplication::inputMethod()->reset();
    }
    d->cursor->deactivate();
    emit focusChanged(false);
}

void TextView::resizeEvent(QResizeEvent*)
{
    resizeBuffer();
    updateView(true);
    d->indicatorMargin->update();
    d->selectionMargin->update();
    d->lineNumberMargin->update();
    d->foldingMargin->update();
}

void TextView::wheelEvent(QWheelEvent* e)
{
    if (!d->doc->getWrap()) {
        QCoreApplication::sendEvent(d->vbar, e);
        return;
    }
    // With word wrap the wheel scrolls rows, so that a wrapped line taller
    // than the view can be read through.
    d->wheelDelta += e->angleDelta().y();
    const int notches = d->wheelDelta / 120;
    d->wheelDelta -= notches * 120;
    if (notches != 0)
        scrollRows(-notches * QApplication::wheelScrollLines());
    e->accept();
}

// --- Input methods ----------------------------------------------------------------

namespace
{

// Characters of the caret's line each side of the caret that input methods
// are shown: enough for any of them to read words around the caret, and no
// copy of a line of megabytes on every query.
constexpr int kAroundCaret = 1000;

} // namespace

void TextView::inputMethodEvent(QInputMethodEvent* e)
{
    TextDocument* doc = d->doc;
    if (doc->isReadOnly()) {
        // Refused as keys are: the document does not change, and nothing
        // composed is shown in it.
        setPreedit(QString(), 0, false);
        e->ignore();
        return;
    }
    const QString commit = e->commitString();
    const qsizetype replaceFrom = e->replacementStart();
    const qsizetype replaceLength = e->replacementLength();
    if (!commit.isEmpty() || replaceLength > 0) {
        // The committed text is typed text, with the selection, overwrite
        // mode and undo steps of typed keys; one refused for memory leaves
        // text and history as they were and is said by the document.
        doc->edit([&] {
            if (replaceFrom == 0 && replaceLength == 0) {
                d->cursor->typeText(commit);
                return;
            }
            // Characters around the caret that the input method takes back
            // (a correction, a conversion), within the caret's line and
            // whole: no half of a character beyond U+FFFF stays behind.
            const int line = d->cursor->line();
            const qsizetype len = doc->textLength(line);
            const qsizetype col = qMin(qsizetype(d->cursor->column()), len);
            const qsizetype start = qBound(qsizetype(0), col + replaceFrom, len);
            const qsizetype end = qBound(start, col + replaceFrom + replaceLength, len);
            const int from = doc->characterColumn(line, int(start), false);
            const int to = doc->characterColumn(line, int(end), true);
            clearSelection();
            d->cursor->typeOver(from, to, commit);
        });
    }
    qsizetype cursor = e->preeditString().size();
    bool cursorShown = true;
    for (const QInputMethodEvent::Attribute& a : e->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            cursor = a.start;
            cursorShown = a.length != 0;
        }
    }
    setPreedit(e->preeditString(), int(cursor), cursorShown);
    e->accept();
}

QString TextView::preeditText() const
{
    return d->preedit;
}

void TextView::setPreedit(const QString& text, int cursor, bool cursorShown)
{
    if (text == d->preedit && cursor == d->preeditCursor && cursorShown == d->preeditCursorShown)
        return;
    const QRect old = d->preeditShown;
    d->preedit = text;
    d->preeditCursor = qBound(0, cursor, int(text.size()));
    d->preeditCursorShown = cursorShown;
    d->preeditShown = text.isEmpty() ? QRect() : preeditRow();
    // The rows under the old and the new text, and the caret they covered.
    update(old | d->preeditShown | caretRect());
    updateMicroFocus(Qt::ImCursorRectangle);
}

void TextView::commitPreedit()
{
    if (d->preedit.isEmpty())
        return;
    QGuiApplication::inputMethod()->commit();
    if (d->preedit.isEmpty())
        return;
    // An input method that keeps its text: it is typed here, and the input
    // method is told to start afresh.
    const QString text = d->preedit;
    setPreedit(QString(), 0, false);
    if (!d->doc->isReadOnly())
        d->doc->edit([&] { d->cursor->typeText(text); });
    QGuiApplication::inputMethod()->reset();
}

void TextView::textReplaced()
{
    if (d->preedit.isEmpty())
        return;
    d->preedit.clear();
    d->preeditShown = QRect();
    // The input method starts afresh; what the view showed of the text is
    // repainted at the next update, which a new text asks for whole. Where
    // telling it cannot get its memory, its next query finds no pre-edit.
    tryOrGiveUp([this] {
        QGuiApplication::inputMethod()->reset();
        updateMicroFocus(Qt::ImCursorRectangle);
    });
}

QRect TextView::preeditRect()
{
    // At the caret, whose rectangle starts at the caret's x.
    const QRect at = caretRect();
    const QFontMetrics fm(d->manager->font(0));
    return QRect(at.x(), at.y(), fm.horizontalAdvance(preeditShown(at.x())) + 2, d->fontHeight);
}

QString TextView::preeditShown(int x) const
{
    // Only what the row can show from x on is measured and drawn: a
    // pre-edit of megabytes (pasted into an input method) would take
    // seconds to lay out whole. No character is narrower than a pixel but
    // the marks stacked on one: four characters a pixel of the row is
    // more than any text fills it with.
    const qsizetype room = 4 * qsizetype(qMax(0, width() - x)) + 16;
    qsizetype n = qMin(d->preedit.size(), room);
    if (n < d->preedit.size() && d->preedit.at(n - 1).isHighSurrogate())
        ++n;
    return d->preedit.left(n);
}

int TextView::preeditCaretX(const QRect& box) const
{
    const QString shown = preeditShown(box.x());
    if (d->preeditCursor > shown.size())
        return qMin(box.x() + box.width(), width()); // beyond the view: at its edge
    return box.x() + QFontMetrics(d->manager->font(0)).horizontalAdvance(shown, d->preeditCursor);
}

QRect TextView::preeditRow()
{
    const QRect box = preeditRect();
    return QRect(box.x(), box.y(), qMax(1, width() - box.x()), box.height());
}

void TextView::paintPreedit(QPainter& p)
{
    // Drawn into the row at the caret, underlined, with the input method's
    // own caret, the rest of the row moved aside for it, as Qt's text
    // fields show it.
    const QRect box = preeditRect();
    d->preeditShown = preeditRow();
    const QColor background = d->manager->currentLineColor.isValid()
                                  ? d->manager->currentLineColor
                                  : d->manager->normalBackgroundColor;
    const int rest = width() - box.x();
    const QPoint at = docPosToScreen(d->cursor->pos());
    const VisibleLine* row = visibleLine(at.y() / d->fontHeight);
    if (row && rest > 0) {
        // The row as painted, from the caret on, a text width further right.
        const qreal dpr = devicePixelRatioF();
        QPixmap shown(QSize(width(), d->fontHeight) * dpr);
        shown.setDevicePixelRatio(dpr);
        shown.fill(background);
        {
            QPainter rp(&shown);
            rp.translate(0, -box.y());
            rp.setClipRect(QRect(0, box.y(), width(), d->fontHeight));
            paintLine(rp, *row, box.y());
        }
        p.save();
        p.setClipRect(rect());
        p.drawPixmap(QRectF(box.x() + box.width(), box.y(), rest, d->fontHeight), shown,
                     QRectF(box.x() * dpr, 0, rest * dpr, d->fontHeight * dpr));
        p.restore();
    }
    const TextAttribute* a = hl ? hl->attribute(0) : nullptr;
    const QColor ink = a ? a->color : QColor(Qt::black);
    QFont font = d->manager->font(0);
    const int caretX = preeditCaretX(box);
    font.setUnderline(true);
    p.save();
    p.setClipRect(rect());
    p.fillRect(box, background);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(box.x(), box.y() + d->fontAscent - 1, preeditShown(box.x()));
    if (d->preeditCursorShown)
        p.fillRect(QRect(caretX, box.y(), 1, box.height() - 1), ink);
    p.restore();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    auto* self = const_cast<TextView*>(this);
    TextDocument* doc = d->doc;
    switch (query) {
    case Qt::ImEnabled:
        return !doc->isReadOnly();
    case Qt::ImHints:
        return int(inputMethodHints());
    case Qt::ImFont:
        return d->manager->font(0);
    case Qt::ImCursorRectangle: {
        // The caret within the text being composed, where a candidate
        // window belongs.
        const QRect box = self->preeditRect();
        return QRect(preeditCaretX(box), box.y(), 1, box.height());
    }
    case Qt::ImSurroundingText:
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
    case Qt::ImCurrentSelection:
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor:
        break;
    default:
        return QWidget::inputMethodQuery(query);
    }

    // The caret's line, at most kAroundCaret characters each side of the
    // caret, cut between whole characters; positions are within that text.
    const int line = d->cursor->line();
    const TextLine* l = doc->lineOf(line);
    const int len = int(l->size());
    const int col = qMin(d->cursor->column(), len);
    const int from = doc->characterColumn(line, qMax(0, col - kAroundCaret), false);
    const int to = doc->characterColumn(line, qMin(len, col + kAroundCaret), true);
    const int cursor = col - from;
    int anchor = cursor;
    if (hasSelection()) {
        QPoint a, b;
        orderedPoints(selected, a, b);
        const QPoint other = a == d->cursor->pos() ? b : a;
        if (other.y() < line)
            anchor = 0;
        else if (other.y() > line)
            anchor = to - from;
        else
            anchor = qBound(0, other.x() - from, to - from);
    }
    switch (query) {
    case Qt::ImCursorPosition:
        return cursor;
    case Qt::ImAnchorPosition:
        return anchor;
    case Qt::ImSurroundingText:
        return l->mid(from, to - from);
    case Qt::ImTextBeforeCursor:
        return l->mid(from, col - from);
    case Qt::ImTextAfterCursor:
        return l->mid(col, to - col);
    default: // Qt::ImCurrentSelection, as far as it lies within that text
        return l->mid(from + qMin(cursor, anchor), qAbs(anchor - cursor));
    }
}

} // namespace xqwidgets
