/*
 * Reads Qt's accessibility interfaces into variant maps that QML tests can inspect, and triggers
 * their press action. Every query first turns the given object into an interface through
 * interfaceOf(); entryOf() then copies its properties, once for info() and for each node in
 * tree(). Constructing a probe activates accessibility for the whole process, so one has to exist
 * before the queries are made.
 */
#include "accessibility_probe.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqml.h>

#include <functional>

namespace kelmora::test {

namespace {

// Roles of what a user acts on.
bool isInteractive(QAccessible::Role role)
{
    // A role that isn't listed counts as not interactive, so a new kind of control has to be added
    // here to be reported as one.
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::ListItem:
    case QAccessible::MenuItem:
    case QAccessible::PageTab:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::Link:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Cell:
        return true;
    default:
        return false;
    }
}

// The interface must not be null. Its object may be: an interface without a QObject behind it gets
// an empty objectName and className.
QVariantMap entryOf(QAccessibleInterface *iface)
{
    const QAccessible::State state = iface->state();
    QStringList actions;
    if (QAccessibleActionInterface *action = iface->actionInterface())
        actions = action->actionNames();
    QVariantMap entry{
        {QStringLiteral("name"), iface->text(QAccessible::Name)},
        {QStringLiteral("role"), int(iface->role())},
        {QStringLiteral("interactive"), isInteractive(iface->role())},
        {QStringLiteral("disabled"), bool(state.disabled)},
        {QStringLiteral("invisible"), bool(state.invisible)},
        {QStringLiteral("actions"), actions},
        {QStringLiteral("item"), QVariant::fromValue(iface->object())},
        {QStringLiteral("objectName"), iface->object() ? iface->object()->objectName() : QString()},
        {QStringLiteral("className"), iface->object() ? QString::fromLatin1(iface->object()->metaObject()->className())
                                                      : QString()},
    };
    return entry;
}

// A window's content item is replaced by the window itself, so passing either gives the same tree.
// Null gives null, which the callers turn into an empty result or false.
QAccessibleInterface *interfaceOf(QObject *object)
{
    if (auto *item = qobject_cast<QQuickItem *>(object); item && item->window() && object == item->window()->contentItem())
        object = item->window();
    return object ? QAccessible::queryAccessibleInterface(object) : nullptr;
}

} // namespace

AccessibilityProbe::AccessibilityProbe(QObject *parent) : QObject(parent)
{
    QAccessible::setActive(true);
}

QVariantList AccessibilityProbe::tree(QObject *root) const
{
    QVariantList out;
    QAccessibleInterface *top = interfaceOf(root);
    if (!top)
        return out;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *iface, int depth) {
        // An invalid interface is left out together with its children. The depth limit ends the
        // recursion should the tree loop back on itself; the root has depth 0, so entries go down
        // to depth 64.
        if (!iface || !iface->isValid() || depth > 64)
            return;
        QVariantMap entry = entryOf(iface);
        entry.insert(QStringLiteral("depth"), depth);
        out.append(entry);
        for (int i = 0; i < iface->childCount(); ++i)
            walk(iface->child(i), depth + 1);
    };
    walk(top, 0);
    return out;
}

QVariantMap AccessibilityProbe::info(QObject *object) const
{
    QAccessibleInterface *iface = interfaceOf(object);
    return iface ? entryOf(iface) : QVariantMap();
}

bool AccessibilityProbe::press(QObject *object) const
{
    QAccessibleInterface *iface = interfaceOf(object);
    QAccessibleActionInterface *action = iface ? iface->actionInterface() : nullptr;
    // The action is looked up by name before it is triggered, so true means that press was offered
    // and requested, not that the control reacted to it.
    if (!action || !action->actionNames().contains(QAccessibleActionInterface::pressAction()))
        return false;
    action->doAction(QAccessibleActionInterface::pressAction());
    return true;
}

void registerAccessibilityProbeType()
{
    // Has to run before QML that imports Kelmora.Test is loaded.
    qmlRegisterType<AccessibilityProbe>("Kelmora.Test", 1, 0, "AccessibilityProbe");
}

} // namespace kelmora::test
