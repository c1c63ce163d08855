import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kelmora

// One customer of the list, drawn from the list model's roles: the name on
// one line (cut with an ellipsis so that the edit and delete buttons always
// keep their place), then the e-mail, phone and address lines that have a
// value, and the id line for a stored customer. The buttons report through
// editRequested() and deleteRequested().
Card {
    id: card

    required property int index
    // The role "id" cannot be a property name in QML: read through the model.
    required property var model
    readonly property string customerId: model.id
    required property bool hasId
    required property string name
    required property string email
    required property string phone
    required property string address

    signal editRequested(var customer)
    signal deleteRequested(string id, string name, bool hasId)

    objectName: "customerCard_" + index
    Accessible.role: Accessible.ListItem
    // An array literal is a JavaScript array; the qmllint of Qt 6.4 takes it for a QVariantList.
    Accessible.name: [name, email, phone, address].filter(function (t) { return t.length > 0 }).join(", ") // qmllint disable type
    padding: 16

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            spacing: 4

            Label {
                objectName: "nameText"
                text: card.name
                font.pixelSize: 18
                font.bold: true
                maximumLineCount: 1
                elide: Text.ElideRight
                Layout.fillWidth: true
                // Gives way to the buttons, however long the name.
                Layout.minimumWidth: 0
                Layout.preferredWidth: 0
            }
            ToolButton {
                objectName: "editButton"
                Accessible.onPressAction: if (enabled) clicked()
                contentItem: Icon { name: "edit"; color: Theme.primary }
                Accessible.name: "Edit Customer"
                ToolTip.text: "Edit Customer"
                ToolTip.visible: hovered
                onClicked: card.editRequested({ id: card.customerId, hasId: card.hasId, name: card.name,
                                                email: card.email, phone: card.phone,
                                                address: card.address })
            }
            ToolButton {
                objectName: "deleteButton"
                Accessible.onPressAction: if (enabled) clicked()
                contentItem: Icon { name: "delete"; color: Theme.red }
                Accessible.name: "Delete Customer"
                ToolTip.text: "Delete Customer"
                ToolTip.visible: hovered
                onClicked: card.deleteRequested(card.customerId, card.name, card.hasId)
            }
        }

        Label {
            objectName: "emailText"
            visible: card.email.length > 0
            text: "Email: " + card.email
            color: Theme.grey700
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            objectName: "phoneText"
            visible: card.phone.length > 0
            text: "Phone: " + card.phone
            color: Theme.grey700
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            objectName: "addressText"
            visible: card.address.length > 0
            text: "Address: " + card.address
            color: Theme.grey700
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            objectName: "idText"
            visible: card.hasId
            text: "ID: " + card.customerId
            font.pixelSize: 12
            color: Theme.grey600
            wrapMode: Text.WrapAnywhere
            Layout.fillWidth: true
        }
    }
}
