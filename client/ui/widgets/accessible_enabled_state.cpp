/*
 * Wraps the accessibility interface Qt makes for a Quick item so that a disabled item is reported
 * as such. Once installed, the factory is asked for an interface per object; it has Qt's factories
 * build theirs, notes its id and returns a wrapper holding that id. Queries on the wrapper are
 * forwarded to the inner interface, and state() alone changes the answer.
 */
#include "ui/widgets/accessible_enabled_state.h"

#include <QAccessible>
#include <QPointer>
#include <QQuickItem>

namespace kelmora {

namespace {

// Qt's interface for the item, with the item's enabled state added. Qt's
// interface stays registered under an id of its own (it goes when the item
// goes); this one takes the item's place in the cache.
class EnabledStateInterface : public QAccessibleInterface
{
public:
    EnabledStateInterface(QQuickItem *item, QAccessible::Id innerId) : m_item(item), m_innerId(innerId) {}

    // Looked up by id on every call instead of keeping a pointer: once the inner interface is
    // deleted the look-up gives null, and the methods below fall back to empty values.
    QAccessibleInterface *inner() const { return QAccessible::accessibleInterface(m_innerId); }

    bool isValid() const override { return m_item && inner() && inner()->isValid(); }
    QObject *object() const override { return m_item; }
    QWindow *window() const override { return inner() ? inner()->window() : nullptr; }
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        return inner() ? inner()->relations(match) : QList<QPair<QAccessibleInterface *, QAccessible::Relation>>();
    }
    QAccessibleInterface *focusChild() const override { return inner() ? inner()->focusChild() : nullptr; }
    QAccessibleInterface *childAt(int x, int y) const override { return inner() ? inner()->childAt(x, y) : nullptr; }
    QAccessibleInterface *parent() const override { return inner() ? inner()->parent() : nullptr; }
    QAccessibleInterface *child(int index) const override { return inner() ? inner()->child(index) : nullptr; }
    int childCount() const override { return inner() ? inner()->childCount() : 0; }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return inner() ? inner()->indexOfChild(child) : -1;
    }
    QString text(QAccessible::Text t) const override { return inner() ? inner()->text(t) : QString(); }
    void setText(QAccessible::Text t, const QString &text) override
    {
        if (auto *i = inner())
            i->setText(t, text);
    }
    QRect rect() const override { return inner() ? inner()->rect() : QRect(); }
    QAccessible::Role role() const override { return inner() ? inner()->role() : QAccessible::NoRole; }
    QAccessible::State state() const override
    {
        QAccessible::State state = inner() ? inner()->state() : QAccessible::State();
        // isEnabled() also counts the parents, so a button inside a disabled form is reported as
        // disabled too. For an enabled item Qt's state passes through as it is.
        if (m_item && !m_item->isEnabled()) {
            state.disabled = true;
            state.focusable = false;
        }
        return state;
    }
    QColor foregroundColor() const override { return inner() ? inner()->foregroundColor() : QColor(); }
    QColor backgroundColor() const override { return inner() ? inner()->backgroundColor() : QColor(); }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The action, value or text interface handed out is the inner one's own, so calls on it
        // don't pass through this class.
        return inner() ? inner()->interface_cast(type) : nullptr;
    }

private:
    QPointer<QQuickItem> m_item;
    QAccessible::Id m_innerId;
};

// Set while enabledStateFactory() asks Qt for the inner interface. That query comes back to the
// same factory, which must then decline, or it would call itself without end.
bool g_making = false;

QAccessibleInterface *enabledStateFactory(const QString &, QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item || g_making)
        return nullptr;
    // Qt's own interface first, made by the factories after this one.
    g_making = true;
    QAccessibleInterface *inner = QAccessible::queryAccessibleInterface(object);
    g_making = false;
    if (!inner)
        return nullptr;
    // The id keeps the inner interface reachable after the wrapper has become the one found for
    // the item.
    const QAccessible::Id innerId = QAccessible::uniqueId(inner);
    // The look-up by id comes first because the interface may already be gone by the time the item
    // is destroyed.
    QObject::connect(item, &QObject::destroyed, [innerId] {
        if (QAccessible::accessibleInterface(innerId))
            QAccessible::deleteAccessibleInterface(innerId);
    });
    return new EnabledStateInterface(item, innerId);
}

} // namespace

void installAccessibleEnabledState()
{
    // A second installation would put one wrapper around another.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(enabledStateFactory);
}

} // namespace kelmora
