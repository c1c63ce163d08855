#pragma once

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kelmora {

// Tells a barcode scan from typing. A keyboard-wedge scanner types the code's
// characters a few milliseconds apart and ends with Enter or Tab; a person
// types 80 ms apart or slower. A burst of at least `minimumLength` printable
// characters, each at most `maximumGapMs` after the one before, followed as
// quickly by Enter or Tab, is a scan: `scanned(code)` is emitted, and neither
// its characters nor its Enter or Tab reach any item.
//
//   ScanDetector { active: screenIsShown; onScanned: (code) => lookUp(code) }
//
// It watches the key events of its window before the focused item gets them
// (an application-wide event filter, installed while it is in a window), and
// keeps a key that may belong to a scan from being taken as a shortcut.
// A printable character is held back while it may begin a scan; when the
// burst turns out not to be one (a gap too long, another key, too few
// characters before Enter, a click) the held keys are handed to the window in
// their order, so the focused field gets them as typed, only later. Auto-
// repeated keys and keys with Ctrl, Alt or Meta are never part of a scan.
// Gaps are read from the events' own times (when the keys were pressed), so a
// busy UI thread neither splits a scan nor joins a person's keystrokes.
class ScanDetector : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    // Defaults to the app's setting (AppSettings::scanGapMs()).
    Q_PROPERTY(int maximumGapMs READ maximumGapMs WRITE setMaximumGapMs NOTIFY settingsChanged)
    Q_PROPERTY(int minimumLength READ minimumLength WRITE setMinimumLength NOTIFY settingsChanged)

public:
    explicit ScanDetector(QQuickItem *parent = nullptr);
    ~ScanDetector() override;

    bool active() const { return m_active; }
    void setActive(bool active);
    int maximumGapMs() const { return m_maximumGapMs; }
    void setMaximumGapMs(int milliseconds);
    int minimumLength() const { return m_minimumLength; }
    void setMinimumLength(int length);

signals:
    void scanned(const QString &code);
    void activeChanged();
    void settingsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    // One key event held back, as it came.
    struct HeldKey
    {
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 nativeScanCode;
        quint32 nativeVirtualKey;
        quint32 nativeModifiers;
        QString text;
        quint64 timestamp;
    };

    bool keyPressed(const QKeyEvent *event);
    bool keyReleased(const QKeyEvent *event);
    quint64 timeOf(const QKeyEvent *event) const;
    bool withinGap(const QKeyEvent *event) const;
    bool mayBelongToScan(const QKeyEvent *event) const;
    bool isInWindow(QObject *object) const;
    static bool isScanCharacter(const QKeyEvent *event);
    static bool isScanEnd(const QKeyEvent *event);
    void hold(const QKeyEvent *event);
    // Hands the held keys to the window, in order, and forgets them.
    void release();
    void watch(QQuickWindow *window);

    QPointer<QQuickWindow> m_window;
    bool m_active = true;
    int m_maximumGapMs;
    int m_minimumLength = 4;

    std::vector<HeldKey> m_held;
    QString m_code;
    quint64 m_lastTime = 0;
    // The key whose release is swallowed: the Enter or Tab that ended a scan.
    int m_swallowRelease = 0;
    bool m_replaying = false;
    QTimer m_giveUp;
    QElapsedTimer m_clock;
};

} // namespace kelmora
