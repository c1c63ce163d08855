import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Kelmora

// Offers the document waiting in the print/share service: print it, save the
// PDF where the user picks, or open it in the system's viewer. Failures are
// not shown; the sheet stays so that another way can be tried.
Dialog {
    id: sheet
    objectName: "printShareSheet"
    // Takes the keys while open: Escape closes it.
    focus: true

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(320, parent ? parent.width - 32 : 320)
    modal: true
    background: Rectangle {
        color: sheet.Material.dialogColor
        radius: 4
    }
    title: PrintShare.documentName
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Component.onCompleted: if (PrintShare.active) open()
    onClosed: PrintShare.finish()

    Connections {
        target: PrintShare
        function onDocumentChanged() {
            if (PrintShare.active)
                sheet.open()
            else
                sheet.close()
        }
        // The print dialog runs on its own; its answer comes here.
        function onPrintFinished(printed) {
            if (printed)
                PrintShare.finish()
        }
    }
    // Leaving the page ends the offer too.
    Component.onDestruction: PrintShare.finish()

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        Button {
            objectName: "printAction"
            Accessible.name: text
            Accessible.onPressAction: if (enabled) clicked()
            text: "Print…"
            enabled: PrintShare.canPrint && !PrintShare.choosingPrinter
            flat: true
            Layout.fillWidth: true
            onClicked: PrintShare.print()
        }
        Button {
            objectName: "saveAction"
            Accessible.name: text
            Accessible.onPressAction: if (enabled) clicked()
            text: "Save PDF…"
            flat: true
            Layout.fillWidth: true
            onClicked: saveDialog.open()
        }
        Button {
            objectName: "openAction"
            Accessible.name: text
            Accessible.onPressAction: if (enabled) clicked()
            text: "Open"
            flat: true
            Layout.fillWidth: true
            onClicked: if (PrintShare.openInViewer()) PrintShare.finish()
        }
    }

    standardButtons: Dialog.Close

    // Where no platform dialog exists (offscreen, a bare desktop), Qt Quick's
    // own dialog is used; it needs the Qt.labs.folderlistmodel module.
    FileDialog {
        id: saveDialog
        objectName: "saveDialog"
        fileMode: FileDialog.SaveFile
        nameFilters: ["PDF documents (*.pdf)"]
        defaultSuffix: "pdf"
        currentFile: PrintShare.suggestedFile
        onAccepted: if (PrintShare.saveTo(selectedFile)) PrintShare.finish()
    }
}
