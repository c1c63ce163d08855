import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kelmora

// The lines marked "qmllint disable unqualified" use this file's ids inside
// its components (delegates, a view's header or footer, dialogs). That is
// sound QML, but the qmllint of Qt 6.4 sees those ids only under
// "pragma ComponentBehavior: Bound", which Qt 6.4 itself cannot run for a
// view's header and footer, a Loader's component or a calendar's delegate.

// The short list of saved sales that the back end refused when they were
// sent later: when, how much, and the back end's message. "Discard" drops
// one from this till for good, after a second tap on "Discard sale".
Dialog {
    id: dialog
    objectName: "refusedSalesDialog"

    property WaitingSalesProvider waitingSales
    // The key whose discard waits for its confirmation.
    property string confirmingKey: ""

    title: "Refused sales"
    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 520, 520)
    height: Math.min(parent ? parent.height - 96 : 480, 480)
    padding: 16
    onClosed: confirmingKey = ""

    // The ids below are inside the rows' own component, which the qmllint
    // of Qt 6.4 counts as part of this deferred item.
    contentItem: ColumnLayout { // qmllint disable deferred-property-id
        spacing: 8
        Label {
            Layout.fillWidth: true
            text: "These sales were saved on this till, but the back end refused them. They were not recorded. Check each one and discard it once it has been dealt with."
            wrapMode: Text.WordWrap
            opacity: 0.8
        }
        Label {
            objectName: "noRefusedSales"
            visible: !dialog.waitingSales || dialog.waitingSales.refusedCount === 0
            text: "No refused sales."
        }
        ListView {
            objectName: "refusedSalesList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            model: dialog.waitingSales ? dialog.waitingSales.refusedSales : []
            delegate: Pane {
                id: entry
                required property var modelData
                width: ListView.view.width
                padding: 8
                Material.elevation: 1
                RowLayout {
                    anchors.fill: parent
                    spacing: 8
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: entry.modelData.date + "  " + entry.modelData.total
                            font.bold: true
                        }
                        Label {
                            objectName: "refusalMessage"
                            Layout.fillWidth: true
                            text: entry.modelData.message
                            color: Theme.error
                            wrapMode: Text.WordWrap
                        }
                    }
                    Button {
                        objectName: "discardRefusedButton"
                        readonly property bool confirming: dialog.confirmingKey === entry.modelData.key // qmllint disable unqualified
                        text: confirming ? "Discard sale" : "Discard"
                        font.capitalization: Font.MixedCase
                        highlighted: confirming
                        Material.accent: Theme.error
                        onClicked: {
                            if (confirming) {
                                dialog.confirmingKey = "" // qmllint disable unqualified
                                dialog.waitingSales.discardRefused(entry.modelData.key)
                            } else {
                                dialog.confirmingKey = entry.modelData.key
                            }
                        }
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            text: "Close"
            flat: true
            // The role enum comes from a type Qt 6.4 does not describe to qmllint.
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
        }
    }
}
