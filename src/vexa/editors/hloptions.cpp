/*
 * Lets the user edit syntax-highlighting styles and file masks. HLOptionsBase builds the generated
 * form and connects its widgets to slots that HLOptions reimplements. HLOptions copies every
 * highlight in the manager's registry into owned HLConfigData records keyed by name, lists the
 * names, and lets the user pick a highlight, then one of its items, and change its colours, bold,
 * italic and masks; all edits go to these copies only. lockUpdate stops the slots from reacting
 * while the dialog itself fills or sets widgets. accept() writes every record to the settings at
 * once, puts the masks into the registry and has the manager re-highlight; if memory runs out, it
 * restores everything and the dialog stays open.
 */
#include "vexa/editors/hloptions.h"

#include "ui_hloptionsbase.h"

#include "vexa/message.h"
#include "vexa/settings.h"

#include "xqwidgets/memoryrule.h"
#include "xqwidgets/xqeditor/highlight.h"
#include "xqwidgets/xqeditor/textmanager.h"

#include <QSettings>

#include <memory>
#include <unordered_set>
#include <vector>

using xqwidgets::HLConfigData;
using xqwidgets::TextAttribute;
using xqwidgets::TextHighlight;
using xqwidgets::TextHighlightManager;

// Copies the form's widget pointers into members so that both classes use them by name. The size
// is the form's minimum size hint, grown to at least 460 by 392.
HLOptionsBase::HLOptionsBase(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl), m_form(new Ui::HLOptionsBase)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("HLOptionsBase"));
    setModal(modal);
    m_form->setupUi(this);
    listHl = m_form->listHl;
    TextLabel1 = m_form->TextLabel1;
    lineFileMask = m_form->lineFileMask;
    TextLabel2 = m_form->TextLabel2;
    listItems = m_form->listItems;
    checkBold = m_form->checkBold;
    checkItalic = m_form->checkItalic;
    TextLabel3 = m_form->TextLabel3;
    color = m_form->color;
    TextLabel4 = m_form->TextLabel4;
    bgColor = m_form->bgColor;
    labelAutodetection = m_form->labelAutodetection;
    buttonAutodetection = m_form->buttonAutodetection;
    buttonOk = m_form->buttonOk;
    buttonCancel = m_form->buttonCancel;
    resize(minimumSizeHint().expandedTo(QSize(460, 392)));

    connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(listHl, &QListWidget::currentTextChanged, this, &HLOptionsBase::hlSelected);
    connect(listItems, &QListWidget::currentTextChanged, this, &HLOptionsBase::itemSelected);
    connect(checkBold, &QCheckBox::toggled, this, &HLOptionsBase::itemChanged);
    connect(checkItalic, &QCheckBox::toggled, this, &HLOptionsBase::itemChanged);
    connect(lineFileMask, &QLineEdit::textChanged, this, &HLOptionsBase::maskChanged);
    connect(buttonAutodetection, &QPushButton::clicked, this,
            &HLOptionsBase::configureAutodetection);
    connect(buttonOk, &QPushButton::clicked, this, &QDialog::accept);
    // Sets the translated texts once the connections are in place.
    languageChange();
}

HLOptionsBase::~HLOptionsBase() = default;

void HLOptionsBase::languageChange()
{
    m_form->retranslateUi(this);
}

void HLOptionsBase::hlSelected(const QString&)
{
    qWarning("HLOptionsBase::hlSelected(const QString&): Not implemented yet");
}

void HLOptionsBase::itemSelected(const QString&)
{
    qWarning("HLOptionsBase::itemSelected(const QString&): Not implemented yet");
}

void HLOptionsBase::itemChanged()
{
    qWarning("HLOptionsBase::itemChanged(): Not implemented yet");
}

void HLOptionsBase::maskChanged()
{
    qWarning("HLOptionsBase::maskChanged(): Not implemented yet");
}

void HLOptionsBase::configureAutodetection()
{
    qWarning("HLOptionsBase::configureAutodetection(): Not implemented yet");
}

namespace vexa
{

namespace
{

// Frees a record and each attribute it owns; null is accepted. Every slot is set to null after its
// delete, so nothing in the record points at freed memory.
void deleteRecord(HLConfigData* data)
{
    if (!data)
        return;
    for (TextAttribute*& a : data->attributes) {
        delete a;
        a = nullptr;
    }
    delete data;
}

// Makes `row` the current row of `list` and reports it even when it was
// current already (a list filled from empty may have made it current itself).
void selectFirstRow(QListWidget* list, HLOptionsBase* dialog, bool items)
{
    // setCurrentRow emits currentTextChanged, which reaches the slot. When row 0 is already
    // current, no signal comes, so the slot is called directly. `items` picks itemSelected or
    // hlSelected.
    if (list->count() == 0)
        return;
    if (list->currentRow() != 0) {
        list->setCurrentRow(0);
        return;
    }
    const QString text = list->item(0)->text();
    if (items)
        dialog->itemSelected(text);
    else
        dialog->hlSelected(text);
}

} // namespace

HLOptions::HLOptions(xqwidgets::TextEditorManager* manager, QWidget* parent, const char* name,
                     bool modal, Qt::WindowFlags fl)
    : HLOptionsBase(parent, name, modal, fl), manager(manager)
{
    // Held until the list is filled and sorted, so the rows added below select nothing.
    lockUpdate = true;
    labelAutodetection->hide();
    buttonAutodetection->hide();

    const xqwidgets::HighlightDict* dict = TextHighlightManager::highlights(manager);
    for (const xqwidgets::HighlightData* entry : dict->entries()) {
        // Its place in the map first, which may not get its memory.
        const auto [it, added] = hlDataDict.emplace(entry->name, nullptr);
        auto* data = new HLConfigData;
        data->name = entry->name;
        data->fileMasks = entry->mask;
        // The highlight object made by the manager is freed when this iteration ends, once its
        // attributes are copied.
        const std::unique_ptr<TextHighlight> h(
            TextHighlightManager::highlight(manager, entry->name));
        for (int i = 0; i < TextHighlight::MaxIds; ++i) {
            const TextAttribute* a = h->attribute(i);
            // A missing id stays null; the loops below stop at the first null, so the items end
            // there.
            data->attributes[i] = a ? new TextAttribute(*a) : nullptr;
        }
        // A later entry of the same name is the one the registry finds.
        if (!added)
            deleteRecord(it->second);
        it->second = data;
        if (added)
            listHl->addItem(data->name);
    }

    connect(color, &ColorCombo::activated, this, &HLOptions::itemChanged);
    connect(bgColor, &ColorCombo::activated, this, &HLOptions::itemChanged);

    listHl->sortItems(Qt::AscendingOrder);
    lockUpdate = false;
    // Called after unlocking, so the first highlight's items are shown at once.
    selectFirstRow(listHl, this, false);
}

HLOptions::~HLOptions()
{
    for (const auto& [name, data] : hlDataDict)
        deleteRecord(data);
}

void HLOptions::setItemControlsEnabled(bool enabled)
{
    color->setEnabled(enabled);
    bgColor->setEnabled(enabled);
    checkBold->setEnabled(enabled);
    checkItalic->setEnabled(enabled);
}

void HLOptions::hlSelected(const QString& name)
{
    // Also guards against the listItems signals that clear() and addItem() emit below.
    if (lockUpdate)
        return;
    lockUpdate = true;
    listItems->clear();
    const auto found = hlDataDict.find(name);
    currentHlData = found == hlDataDict.end() ? nullptr : found->second;
    if (currentHlData) {
        for (const TextAttribute* a : currentHlData->attributes) {
            if (!a)
                break;
            listItems->addItem(a->itemName);
        }
    }
    // An unknown name leaves an empty item list and an empty mask.
    lineFileMask->setText(currentHlData ? currentHlData->fileMasks : QString());
    currentAttribute = nullptr;
    // Controls stay off until an item is picked; selecting the first row below enables them.
    setItemControlsEnabled(false);
    lockUpdate = false;
    selectFirstRow(listItems, this, true);
}

void HLOptions::itemSelected(const QString& itemName)
{
    if (lockUpdate)
        return;
    lockUpdate = true;
    currentAttribute = nullptr;
    if (currentHlData) {
        // The first attribute with the name wins, the same one that accept() writes for namesakes.
        for (TextAttribute* a : currentHlData->attributes) {
            if (!a)
                break;
            if (a->itemName == itemName) {
                currentAttribute = a;
                break;
            }
        }
    }
    setItemControlsEnabled(currentAttribute != nullptr);
    // These setters emit signals, but lockUpdate keeps itemChanged from writing the shown values
    // back.
    if (currentAttribute) {
        color->setColor(currentAttribute->color);
        bgColor->setColor(currentAttribute->bgcolor);
        // fontType bit 2 is bold and bit 1 is italic. For example, 3 checks both boxes.
        checkBold->setChecked(currentAttribute->fontType & 2);
        checkItalic->setChecked(currentAttribute->fontType & 1);
    }
    lockUpdate = false;
}

void HLOptions::itemChanged()
{
    if (lockUpdate || !currentAttribute)
        return;
    // While the text colour combo shows "none" its color() is whatever it
    // showed before, possibly another item's colour: the item keeps its own.
    if (color->hasColor())
        currentAttribute->color = color->color();
    // No background colour is kept as an invalid QColor, which accept() writes as an empty string.
    currentAttribute->bgcolor = bgColor->hasColor() ? bgColor->color() : QColor();
    // Example: bold only gives 2; bold and italic give 3.
    currentAttribute->fontType =
        (checkBold->isChecked() ? 2 : 0) + (checkItalic->isChecked() ? 1 : 0);
}

void HLOptions::maskChanged()
{
    if (lockUpdate || !currentHlData)
        return;
    // Only the record changes; the registry gets the mask in accept().
    currentHlData->fileMasks = lineFileMask->text();
}

void HLOptions::configureAutodetection() {}

void HLOptions::accept()
{
    xqwidgets::HighlightDict* dict = TextHighlightManager::highlights(manager);
    // The component reads the overrides through the manager's settings
    // object; writing through the same object makes them visible at once.
    std::unique_ptr<QSettings> own;
    // Without a manager, a default QSettings owned here is used; it is made inside the try block
    // because it allocates.
    QSettings* settings = manager ? manager->globalConfig() : nullptr;
    // The registry's file masks as they are and as the dialog has them.
    struct Mask {
        xqwidgets::HighlightData* entry;
        QString former;
        QString chosen;
    };
    // Each registry entry's mask before and after, so a failed write can put back the former ones.
    std::vector<Mask> masks;
    auto putMasks = [&masks](bool chosen) {
        for (const Mask& m : masks)
            m.entry->mask = chosen ? m.chosen : m.former;
    };
    // Every override is one record with the masks: stored, written and
    // shown by the editors whole, or, when memory runs out on the way, all
    // as they were, and the dialog stays open.
    try {
        if (!settings) {
            own = std::make_unique<QSettings>();
            settings = own.get();
        }
        const QString root = QStringLiteral("/xqeditor/hl/");
        std::vector<std::pair<QString, QVariant>> record;
        for (const auto& [name, data] : hlDataDict) {
            // Example: a highlight "C" gets the key /xqeditor/hl/C wildcards, and its item
            // "Comment" gets /xqeditor/hl/C/Comment/style, /color and /bgcolor.
            record.emplace_back(root + data->name + QStringLiteral(" wildcards"), data->fileMasks);
            if (xqwidgets::HighlightData* entry = dict->find(data->name))
                masks.push_back({entry, entry->mask, data->fileMasks});
            // Items of one name share their keys; the dialog edits the first
            // of them, so a later namesake must not overwrite it.
            std::unordered_set<QString> written;
            for (const TextAttribute* a : data->attributes) {
                if (!a)
                    break;
                if (!written.insert(a->itemName).second)
                    continue;
                const QString key = root + data->name + QLatin1Char('/') + a->itemName;
                QString style;
                // Italic is written as 'i' before bold 'b', so fontType 3 gives "ib" and 0 gives
                // an empty style.
                if (a->fontType & 1)
                    style += QLatin1Char('i');
                if (a->fontType & 2)
                    style += QLatin1Char('b');
                record.emplace_back(key + QStringLiteral("/style"), style);
                // An item without a text colour stays without one (not black).
                record.emplace_back(key + QStringLiteral("/color"),
                                    a->color.isValid() ? a->color.name() : QString());
                record.emplace_back(key + QStringLiteral("/bgcolor"),
                                    a->bgcolor.isValid() ? a->bgcolor.name() : QString());
            }
        }
        // The callback runs after the keys are stored. It then puts the chosen masks into the
        // registry, syncs and re-highlights the open editors.
        Settings::writeWhole(settings, record, [&] {
            putMasks(true);
            settings->sync();
            if (manager)
                manager->updateHighlight();
        });
    } catch (const std::bad_alloc&) {
        // The registry gets its former masks back, since the callback may have set the chosen ones
        // before the failure.
        putMasks(false);
        // The keys are as they were: the file and the editors follow them.
        xqwidgets::tryOrGiveUp([&] {
            if (settings)
                settings->sync();
            if (manager)
                manager->updateHighlight();
        });
        // The warning is only attempted: there may not be enough memory to show it.
        xqwidgets::tryOrGiveUp([&] {
            Message::warning(tr("Error"),
                             tr("Not enough memory: the highlighting options were not stored. "
                                "They are as they were before."),
                             tr("Ok"));
        });
        // Returning without QDialog::accept() leaves the dialog open with the user's edits.
        return;
    }
    // The local settings object, if one was made, is destroyed here; QSettings writes any pending
    // changes as it is destroyed.
    own.reset();
    QDialog::accept();
}

} // namespace vexa
