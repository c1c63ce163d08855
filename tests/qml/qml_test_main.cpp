// Runs the QML tests (tests/qml/tst_*.qml) against the app's real QML module
// "Kelmora", in the Material style with the embedded icon font, plus the
// test-only module "Kelmora.Test" (ScriptedServer, RealServer, PdfText,
// TestApp, TimedKeys, AccessibilityProbe, ModalWidgets).

#include "accessibility_probe.h"
#include "modal_widgets.h"
#include "pdf_text.h"
#include "qml_scripted_server.h"
#include "real_server.h"
#include "test_app_context.h"
#include "timed_keys.h"
#include "ui/app/application.h"

#include <QApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(KelmoraPlugin)

class KelmoraQmlTestSetup : public QObject
{
    Q_OBJECT

public slots:
    // Before any engine exists.
    void applicationAvailable()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        if (!kelmora::loadIconFont())
            qWarning("The Material Icons font is not in the resources");
        kelmora::test::registerQmlTestTypes();
        kelmora::test::registerRealServerType();
        kelmora::test::registerPdfTextType();
        kelmora::test::registerTimedKeysType();
        kelmora::test::registerAccessibilityProbeType();
        kelmora::test::registerModalWidgetsType();
    }

    // Once per test file, with the engine that loads it.
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/"));

        // ---- App state hook -------------------------------------------------
        // TestApp (Kelmora.Test) starts the app's session and state registry
        // against a scripted server's base URL, so a test can open a real
        // screen with its real providers; see test_app_context.h.
        kelmora::test::registerAppContextTypes();
        // ---------------------------------------------------------------------
    }
};

// As QUICK_TEST_MAIN_WITH_SETUP, but on a QApplication, as the app runs: the
// system's print dialog is a widget.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    KelmoraQmlTestSetup setup;
    const int result = quick_test_main_with_setup(argc, argv, "kelmora_qml_tests", nullptr, &setup);
    // What the test's window handed to deleteLater as it closed (Qt Quick's
    // textures of the images it showed) is deleted while the application
    // still exists; left to the application's end, it would be dropped
    // undeleted and reported as a leak.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}

#include "qml_test_main.moc"
