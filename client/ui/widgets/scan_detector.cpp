#include "ui/widgets/scan_detector.h"

#include "core/app_settings.h"

#include <QCoreApplication>
#include <QQuickWindow>

namespace kelmora {

namespace {

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

constexpr Qt::KeyboardModifiers kCommandModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

} // namespace

ScanDetector::ScanDetector(QQuickItem *parent)
    : QQuickItem(parent), m_maximumGapMs(AppSettings::scanGapMs())
{
    m_clock.start();
    m_giveUp.setSingleShot(true);
    // A key that arrives within the gap may be delivered a little later than
    // it was pressed: the held keys wait twice the gap before they go on.
    m_giveUp.setInterval(2 * m_maximumGapMs);
    connect(&m_giveUp, &QTimer::timeout, this, &ScanDetector::release);
}

ScanDetector::~ScanDetector()
{
    if (auto *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void ScanDetector::setActive(bool active)
{
    if (m_active == active)
        return;
    if (!active)
        release();
    m_active = active;
    emit activeChanged();
}

void ScanDetector::setMaximumGapMs(int milliseconds)
{
    milliseconds = std::max(1, milliseconds);
    if (m_maximumGapMs == milliseconds)
        return;
    m_maximumGapMs = milliseconds;
    m_giveUp.setInterval(2 * m_maximumGapMs);
    emit settingsChanged();
}

void ScanDetector::setMinimumLength(int length)
{
    length = std::max(1, length);
    if (m_minimumLength == length)
        return;
    m_minimumLength = length;
    emit settingsChanged();
}

void ScanDetector::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange)
        watch(value.window);
    QQuickItem::itemChange(change, value);
}

void ScanDetector::watch(QQuickWindow *window)
{
    if (m_window == window)
        return;
    release();
    m_window = window;
    // Application-wide: a shortcut is looked up (ShortcutOverride, sent to
    // the focused item) before the key reaches the window.
    if (m_window)
        QCoreApplication::instance()->installEventFilter(this);
    else
        QCoreApplication::instance()->removeEventFilter(this);
}

bool ScanDetector::isInWindow(QObject *object) const
{
    if (object == m_window)
        return true;
    const auto *item = qobject_cast<QQuickItem *>(object);
    return item && item->window() == m_window;
}

bool ScanDetector::eventFilter(QObject *watched, QEvent *event)
{
    if (m_replaying || !m_window)
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // A key that may belong to a scan is not a shortcut: it comes on to
        // the window, which decides.
        if (m_active && isInWindow(watched) && mayBelongToScan(static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        return false;
    }
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        return keyPressed(static_cast<QKeyEvent *>(event));
    case QEvent::KeyRelease:
        return keyReleased(static_cast<QKeyEvent *>(event));
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::FocusOut:
        // The held keys belong where the focus was when they were typed.
        release();
        return false;
    default:
        return false;
    }
}

quint64 ScanDetector::timeOf(const QKeyEvent *event) const
{
    // The platform stamps every key it delivers; an event made by hand
    // without a time is timed on arrival.
    return event->timestamp() != 0 ? event->timestamp() : quint64(m_clock.elapsed());
}

bool ScanDetector::isScanCharacter(const QKeyEvent *event)
{
    if (event->isAutoRepeat() || (event->modifiers() & kCommandModifiers))
        return false;
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (!c.isPrint())
            return false;
    }
    return true;
}

bool ScanDetector::isScanEnd(const QKeyEvent *event)
{
    const int key = event->key();
    return (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab) && !event->isAutoRepeat()
           && !(event->modifiers() & kCommandModifiers);
}

bool ScanDetector::withinGap(const QKeyEvent *event) const
{
    const quint64 time = timeOf(event);
    return !m_held.empty() && time >= m_lastTime && time - m_lastTime <= quint64(m_maximumGapMs);
}

bool ScanDetector::mayBelongToScan(const QKeyEvent *event) const
{
    if (isModifierKey(event->key()))
        return false;
    return isScanCharacter(event) || (isScanEnd(event) && withinGap(event) && m_code.size() >= m_minimumLength);
}

bool ScanDetector::keyPressed(const QKeyEvent *event)
{
    if (!m_active)
        return false;
    // Scanners press Shift for capitals: modifiers alone neither end nor
    // begin anything.
    if (isModifierKey(event->key()))
        return false;

    const quint64 time = timeOf(event);
    const bool withinGap = this->withinGap(event);

    if (isScanCharacter(event)) {
        if (!m_held.empty() && !withinGap)
            release();
        hold(event);
        m_code += event->text();
        m_lastTime = time;
        m_giveUp.start();
        return true;
    }
    if (isScanEnd(event) && withinGap && m_code.size() >= m_minimumLength) {
        const QString code = m_code;
        m_giveUp.stop();
        m_held.clear();
        m_code.clear();
        m_swallowRelease = event->key();
        emit scanned(code);
        return true;
    }
    // Anything else: what was held was typed; it goes first.
    release();
    return false;
}

bool ScanDetector::keyReleased(const QKeyEvent *event)
{
    if (m_swallowRelease != 0 && event->key() == m_swallowRelease) {
        m_swallowRelease = 0;
        return true;
    }
    if (m_held.empty() || isModifierKey(event->key()))
        return false;
    // Kept in order behind its press, which is held too.
    hold(event);
    return true;
}

void ScanDetector::hold(const QKeyEvent *event)
{
    m_held.push_back(HeldKey{event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                             event->nativeVirtualKey(), event->nativeModifiers(), event->text(),
                             event->timestamp()});
}

void ScanDetector::release()
{
    m_giveUp.stop();
    if (m_held.empty())
        return;
    const std::vector<HeldKey> held = std::move(m_held);
    m_held.clear();
    m_code.clear();
    // A key handed on may close the screen (and this item with it).
    const QPointer<ScanDetector> self(this);
    const QPointer<QQuickWindow> window = m_window;
    m_replaying = true;
    for (const HeldKey &key : held) {
        if (!self || !window)
            return;
        QKeyEvent copy(key.type, key.key, key.modifiers, key.nativeScanCode, key.nativeVirtualKey,
                       key.nativeModifiers, key.text);
        copy.setTimestamp(key.timestamp);
        QCoreApplication::sendEvent(window, &copy);
    }
    if (self)
        m_replaying = false;
}

} // namespace kelmora
