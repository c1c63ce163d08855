#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kelmora {

// Tells a screen that its first frame has been drawn, once: screens start
// their loads from `drawn` rather than while they are being built.
//
//   FirstFrame { onDrawn: screenState.start() }
//
// The signal arrives on the UI thread whatever render loop draws the frame.
class FirstFrame : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool done READ done NOTIFY drawn)

public:
    explicit FirstFrame(QQuickItem *parent = nullptr);
    bool done() const { return m_done; }

signals:
    void drawn();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void watch(QQuickWindow *window);
    void onFrameSwapped();

    QMetaObject::Connection m_connection;
    bool m_done = false;
};

} // namespace kelmora
