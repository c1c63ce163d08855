/*
 * Asks the application for its active modal widget on each call, so QML tests get the current
 * class name and can reject the dialog; no widget is remembered between calls.
 */
#include "modal_widgets.h"

#include <QApplication>
#include <QDialog>
#include <QQmlEngine>

namespace kelmora::test {

namespace {

QWidget *activeModal()
{
    // The cast fails under an application without widget support, and both callers then behave as
    // if no modal were open.
    return qobject_cast<QApplication *>(QCoreApplication::instance()) ? QApplication::activeModalWidget()
                                                                      : nullptr;
}

} // namespace

QString ModalWidgets::activeClassName() const
{
    QWidget *widget = activeModal();
    return widget ? QString::fromLatin1(widget->metaObject()->className()) : QString();
}

bool ModalWidgets::rejectActive()
{
    // A modal widget that is not a QDialog also gives false.
    auto *dialog = qobject_cast<QDialog *>(activeModal());
    if (!dialog)
        return false;
    dialog->reject();
    return true;
}

void registerModalWidgetsType()
{
    qmlRegisterSingletonType<ModalWidgets>("Kelmora.Test", 1, 0, "ModalWidgets",
                                           [](QQmlEngine *, QJSEngine *) -> QObject * { return new ModalWidgets(); });
}

} // namespace kelmora::test
