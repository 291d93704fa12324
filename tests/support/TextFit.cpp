/*
 * Walks every descendant of a window that is visible to it. For a combo box it first measures each
 * item against the box's edit field. Caption then picks, by control type, the caption text, the
 * rectangle of the parent that the text occupies and the width the text needs. The walk reports a
 * control narrower than that width and every visible sibling whose geometry meets the caption's
 * rectangle. All findings go into one list, each entry naming the control and its text.
 */
#include "TextFit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

namespace {

// An unnamed label with the text Port gives QLabel "Port"; an empty text still gives the pair of
// quotes.
QString Name(const QWidget* control, const QString& text) {
    const QString name = control->objectName().isEmpty()
                             ? QString::fromLatin1(control->metaObject()->className())
                             : control->objectName();
    return name + QStringLiteral(" \"") + text + u'"';
}

// The width a push button needs for its caption: the text between the style's margins.
int PushButtonTextWidth(const QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
    return button->fontMetrics().horizontalAdvance(button->text()) + margin;
}

// Where the control's caption stands in its parent: the part of the control its text needs.
QRect CaptionPlace(const QWidget* control, int textWidth) {
    QRect place = control->geometry();
    // The place is narrowed from the left edge, so a sibling beside the text but still inside a
    // wide control's box counts. A 200 px check box needing 80 px gives an 80 px place.
    place.setWidth(std::min(place.width(), textWidth));
    return place;
}

// The caption's place and the width it needs, or an empty place for a control without a caption.
std::pair<QRect, int> Caption(const QWidget* control, QString& text, QStringList& cut) {
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        text = label->text();
        // Returning an empty rectangle makes the caller skip the control entirely.
        if (text.isEmpty() || !label->pixmap().isNull()) return {};
        const QSize hint = label->sizeHint();
        if (label->wordWrap()) {
            // A wrapped label is judged by the height it needs at its present width. The width it
            // reports is its own, so the width check that follows never fires for it.
            if (label->heightForWidth(label->width()) > label->height())
                cut << Name(control, text) + " wraps past its height";
            return {control->geometry(), control->width()};
        }
        return {CaptionPlace(control, hint.width()), hint.width()};
    }
    if (const auto* button = qobject_cast<const QPushButton*>(control)) {
        text = button->text();
        return {control->geometry(), PushButtonTextWidth(button)};
    }
    // The size hint of a check box or radio button covers the indicator as well as the text.
    if (qobject_cast<const QCheckBox*>(control) || qobject_cast<const QRadioButton*>(control)) {
        text = static_cast<const QAbstractButton*>(control)->text();
        const int width = control->sizeHint().width();
        return {CaptionPlace(control, width), width};
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(control)) {
        text = group->title();
        const int width = group->minimumSizeHint().width();
        return {CaptionPlace(control, width), width};
    }
    return {};
}

void CheckComboItems(const QComboBox* box, QStringList& cut) {
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    // Only the style's edit-field sub-rectangle counts, so the arrow part of the box gives items
    // no room.
    const int field =
        box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box).width();
    for (int i = 0; i < box->count(); ++i)
        if (const int width = box->fontMetrics().horizontalAdvance(box->itemText(i)); width > field)
            cut << Name(box, box->itemText(i)) + QStringLiteral(" needs %1 px of %2").arg(width).arg(field);
}

} // namespace

QStringList CutOrCoveredTexts(const QWidget* window) {
    QStringList found;
    for (const QWidget* control : window->findChildren<const QWidget*>()) {
        // This tests visibility relative to the window, so the check works on a window that is not
        // shown and still skips controls under a hidden ancestor.
        if (!control->isVisibleTo(window)) continue;
        // The combo check comes first because Caption returns an empty place for a combo box,
        // which ends this iteration.
        if (const auto* box = qobject_cast<const QComboBox*>(control)) CheckComboItems(box, found);
        QString text;
        const auto [place, needed] = Caption(control, text, found);
        if (place.isEmpty()) continue;
        if (needed > control->width())
            found << Name(control, text) +
                         QStringLiteral(" needs %1 px of %2").arg(needed).arg(control->width());
        // A sibling's geometry and the caption place are both in the parent's coordinates, so they
        // can be intersected directly. Each overlapping sibling adds its own entry.
        for (const QObject* other : control->parentWidget()->children()) {
            const auto* sibling = qobject_cast<const QWidget*>(other);
            if (sibling && sibling != control && sibling->isVisibleTo(window) &&
                sibling->geometry().intersects(place) && !sibling->isAncestorOf(control))
                found << Name(control, text) + QStringLiteral(" under ") + Name(sibling, QString());
        }
    }
    return found;
}
