#pragma once

#include <QObject>
#include <QString>

namespace kelmora::test {

// The app's widget dialogs (the system's print dialog) as a QML test sees
// them: the modal one on top, and the user's Cancel.
//
// In QML (module Kelmora.Test, singleton ModalWidgets):
//   tryCompare(ModalWidgets, "activeClassName", "QPrintDialog")
//   verify(ModalWidgets.rejectActive())
class ModalWidgets : public QObject
{
    Q_OBJECT
    // The class of the modal widget on top ("QPrintDialog"), empty when
    // there is none. Read again at every access.
    Q_PROPERTY(QString activeClassName READ activeClassName)

public:
    using QObject::QObject;

    QString activeClassName() const;
    // Answers the modal dialog on top with Cancel; false when there is none.
    Q_INVOKABLE bool rejectActive();
};

// Registers ModalWidgets in Kelmora.Test.
void registerModalWidgetsType();

} // namespace kelmora::test
