import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kelmora

// One line of the cart: quantity badge, product name, unit price, and the
// minus, plus and delete buttons.
ItemDelegate {
    id: entry

    property int quantity
    property string name
    property string priceText

    signal decreaseRequested()
    signal increaseRequested()
    signal deleteRequested()

    padding: 8
    hoverEnabled: false
    background: Rectangle {
        radius: 8
        color: Theme.white
    }

    contentItem: RowLayout {
        spacing: 8

        Rectangle {
            objectName: "quantityBadge"
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            radius: 18
            color: Theme.primary
            Label {
                objectName: "quantityText"
                anchors.centerIn: parent
                text: entry.quantity
                color: Theme.onPrimary
                font.bold: true
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                objectName: "lineName"
                Layout.fillWidth: true
                text: entry.name
                font.bold: true
                elide: Label.ElideRight
            }
            Label {
                objectName: "linePrice"
                text: entry.priceText
                color: Theme.grey700
                font.pixelSize: 13
            }
        }

        ToolButton {
            objectName: "decreaseButton"
            contentItem: Icon { name: "remove_circle_outline"; color: Theme.red }
            Accessible.name: "Decrease quantity"
            onClicked: entry.decreaseRequested()
        }
        ToolButton {
            objectName: "increaseButton"
            contentItem: Icon { name: "add_circle_outline"; color: Theme.green }
            Accessible.name: "Increase quantity"
            onClicked: entry.increaseRequested()
        }
        ToolButton {
            objectName: "deleteButton"
            contentItem: Icon { name: "delete"; color: Theme.grey600 }
            Accessible.name: "Remove from cart"
            onClicked: entry.deleteRequested()
        }
    }
}
