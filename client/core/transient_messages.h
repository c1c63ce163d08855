#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <deque>

namespace kelmora {

// Short messages at the bottom of the screen. Messages that arrive while one is
// shown wait their turn. Two looks: the default look for 4 seconds, or a
// coloured background (green success, red failure, orange reset) for 2 seconds.
// One queue for the app; the TransientMessageBar component shows it.
class TransientMessages : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool showing READ showing NOTIFY currentChanged)
    Q_PROPERTY(QString text READ text NOTIFY currentChanged)
    Q_PROPERTY(QColor background READ background NOTIFY currentChanged)
    Q_PROPERTY(bool coloured READ coloured NOTIFY currentChanged)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY currentChanged)

public:
    enum class Look { Default, Success, Failure, Reset };
    Q_ENUM(Look)

    static TransientMessages *instance();
    static TransientMessages *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE void show(const QString &text, kelmora::TransientMessages::Look look = Look::Default);
    void showDefault(const QString &text) { show(text, Look::Default); }
    void showSuccess(const QString &text) { show(text, Look::Success); }
    void showFailure(const QString &text) { show(text, Look::Failure); }
    void showReset(const QString &text) { show(text, Look::Reset); }

    // Ends the current message now (the bar's close gesture); the next one follows.
    Q_INVOKABLE void dismissCurrent();
    // Drops everything (tests, and a fresh app frame).
    Q_INVOKABLE void clear();

    bool showing() const { return m_showing; }
    QString text() const { return m_current.text; }
    QColor background() const;
    bool coloured() const { return m_current.look != Look::Default; }
    int pendingCount() const { return int(m_pending.size()); }

    // Every message ever shown, in order (the current one included): lets a
    // test read what the user was told without racing the timers.
    Q_INVOKABLE QStringList history() const { return m_history; }
    static int durationMs(Look look) { return look == Look::Default ? 4000 : 2000; }

signals:
    void currentChanged();
    void messageShown(const QString &text, kelmora::TransientMessages::Look look);

private:
    explicit TransientMessages(QObject *parent = nullptr);
    void showNext();

    struct Message
    {
        QString text;
        Look look = Look::Default;
    };
    Message m_current;
    std::deque<Message> m_pending;
    bool m_showing = false;
    QTimer m_timer;
    QStringList m_history;
};

} // namespace kelmora
